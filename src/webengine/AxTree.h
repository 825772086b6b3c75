#pragma once
// The page's accessibility tree as the engine tells it (the full tree of the
// top document and a layout snapshot for where each node is), read into
// nodes a screen reader can be given. What the engine sends is input like
// any other: a node of the wrong shape is left out, texts and the node count
// are bounded, and the tree is always a tree (a parent comes before its
// children, each node once).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webengine/WkeApi.h"

namespace qbwke {

constexpr size_t kMaxAxNodes = 20000;
constexpr size_t kMaxAxText = 4000;  // characters of a name, value or description

struct AxNode {
    int id = 0;            // the engine's node id
    int parent = -1;       // index in the tree; -1 for the page itself (node 0)
    int domNode = 0;       // the engine's DOM node behind it (0: none)
    std::wstring role, name, value, description;
    int level = 0;
    unsigned states = 0;   // WKE_AX_STATE_*
    double range[3] = {};  // value, minimum, maximum, with WKE_AX_STATE_RANGE
    bool laidOut = false;
    double box[4] = {};    // x, y, width, height in the document's CSS pixels
};

struct AxTree {
    std::vector<AxNode> nodes;  // tree order
    const AxNode* Find(int id) const;
};

// Reads the answers of Accessibility.getFullAXTree and
// DOMSnapshot.captureSnapshot; false when the first is not a tree of the
// expected shape (the layout snapshot is optional: nodes without it have
// no place).
bool ReadAxTree(const nlohmann::json& fullTree, const nlohmann::json& snapshot, AxTree& out);

// The isolated world's watcher: reports (as {"k":"ax"}) a little after the
// page's content, focus or a field's text changed, once for a burst.
std::string AxWatchScript();

// The function run on a node for its default action, for focusing it and
// for selecting a field's text before a new text is typed over it.
extern const char kAxClickFunction[];
extern const char kAxSelectContentFunction[];

} // namespace qbwke
