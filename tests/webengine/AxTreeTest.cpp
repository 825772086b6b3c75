// Reading the engine's accessibility tree and layout snapshot: the nodes a
// reader is given, their states and places, and answers of the wrong shape.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "webengine/AxTree.h"

using nlohmann::json;
using qbwke::AxTree;
using qbwke::ReadAxTree;

namespace {

// As the engine answered for a small page (trimmed): an ignored body box, a
// heading, a field, a progress bar and inline text boxes.
const char* kFullTree = R"({"nodes": [
  {"nodeId": "2", "ignored": false, "role": {"type": "internalRole", "value": "RootWebArea"},
   "name": {"type": "computedString", "value": "T"}, "childIds": ["4"], "backendDOMNodeId": 2,
   "properties": [{"name": "focusable", "value": {"type": "booleanOrUndefined", "value": true}}]},
  {"nodeId": "4", "ignored": true, "role": {"type": "role", "value": "none"}, "parentId": "2",
   "childIds": ["8", "13", "16", "9"], "backendDOMNodeId": 4},
  {"nodeId": "8", "ignored": false, "role": {"type": "role", "value": "heading"}, "parentId": "4",
   "name": {"type": "computedString", "value": "软件"}, "childIds": ["39"], "backendDOMNodeId": 8,
   "properties": [{"name": "level", "value": {"type": "integer", "value": 2}}]},
  {"nodeId": "39", "ignored": false, "role": {"type": "internalRole", "value": "StaticText"}, "parentId": "8",
   "name": {"type": "computedString", "value": "软件"}, "childIds": ["-1000000002"], "backendDOMNodeId": 39},
  {"nodeId": "-1000000002", "ignored": false, "role": {"type": "internalRole", "value": "InlineTextBox"},
   "parentId": "39", "name": {"type": "computedString", "value": "软件"}, "childIds": []},
  {"nodeId": "13", "ignored": false, "role": {"type": "role", "value": "textbox"}, "parentId": "4",
   "name": {"type": "computedString", "value": ""}, "value": {"type": "string", "value": "abc"},
   "childIds": [], "backendDOMNodeId": 13,
   "properties": [{"name": "focusable", "value": {"type": "booleanOrUndefined", "value": true}},
                  {"name": "focused", "value": {"type": "booleanOrUndefined", "value": true}},
                  {"name": "editable", "value": {"type": "token", "value": "plaintext"}},
                  {"name": "readonly", "value": {"type": "boolean", "value": false}}]},
  {"nodeId": "16", "ignored": false, "role": {"type": "role", "value": "progressbar"}, "parentId": "4",
   "value": {"type": "number", "value": 35}, "childIds": [], "backendDOMNodeId": 16,
   "properties": [{"name": "valuemin", "value": {"type": "number", "value": 0}},
                  {"name": "valuemax", "value": {"type": "number", "value": 100}},
                  {"name": "valuetext", "value": {"type": "string", "value": ""}}]},
  {"nodeId": "9", "ignored": false, "role": {"type": "role", "value": "checkbox"}, "parentId": "4",
   "childIds": [], "backendDOMNodeId": 9,
   "properties": [{"name": "checked", "value": {"type": "tristate", "value": "mixed"}},
                  {"name": "disabled", "value": {"type": "boolean", "value": true}}]}
]})";

// Where the DOM nodes are laid out: node index -> DOM node id, and boxes by layout index.
const char* kSnapshot = R"({"documents": [{"scrollOffsetX": 0, "scrollOffsetY": 500,
  "nodes": {"backendNodeId": [2, 4, 8, 39, 13, 16]},
  "layout": {"nodeIndex": [0, 2, 3, 4, 5], "bounds": [[0, 0, 800, 600], [8, 8, 769, 28], [8, 8, 48, 28],
                                                      [8, 40, 100, 20], [8, 70, 160, "x"]]}}]})";

} // namespace

// Two canned engine answers go in: the tree gives roles, names and states, the snapshot gives
// boxes. Of its eight nodes six come out, since "4" is ignored and "-1000000002" is an inline text
// box.
TEST(AxTree, NodesComeInTreeOrderWithIgnoredAndInlineNodesLeftOut)
{
    AxTree tree;
    ASSERT_TRUE(ReadAxTree(json::parse(kFullTree), json::parse(kSnapshot), tree));
    // The whole list is compared, not only its length, because the checks below pick nodes by
    // index. Parents come before their children: the StaticText inside the heading stands ahead of
    // the textbox, which is the heading's sibling.
    std::vector<std::wstring> roles;
    for (const auto& n : tree.nodes) roles.push_back(n.role);
    EXPECT_EQ((std::vector<std::wstring>{L"RootWebArea", L"heading", L"StaticText", L"textbox", L"progressbar",
                                         L"checkbox"}),
              roles);
    // The ignored box gives its children to the page.
    EXPECT_EQ(-1, tree.nodes[0].parent);
    // The heading names "4" as its parent, but that node is left out, so the link climbs to "2",
    // which sits at index 0.
    EXPECT_EQ(0, tree.nodes[1].parent);
    // A parent is an index into tree.nodes, not an engine node id: the StaticText names "8" as its
    // parent and gets 1, the heading's place in the list.
    EXPECT_EQ(1, tree.nodes[2].parent);
    EXPECT_EQ(0, tree.nodes[3].parent);

    const auto& heading = tree.nodes[1];
    EXPECT_EQ(8, heading.id);
    EXPECT_EQ(L"软件", heading.name);
    EXPECT_EQ(2, heading.level);
    // The box is found in steps: DOM node 8 is entry 2 of backendNodeId, 2 is entry 1 of
    // nodeIndex, and entry 1 of bounds is [8, 8, 769, 28]. The top stays 8 although the snapshot
    // reports a vertical scroll of 500, so the offset is not taken off here.
    EXPECT_TRUE(heading.laidOut);
    EXPECT_EQ(8, heading.box[1]);
    EXPECT_EQ(28, heading.box[3]);

    const auto& field = tree.nodes[3];
    EXPECT_EQ(L"abc", field.value);
    // Equality on the full mask also proves what is absent: readonly is present but false and must
    // set no bit. For editable, the token "plaintext" is enough to set its state.
    EXPECT_EQ(unsigned(WKE_AX_STATE_FOCUSABLE | WKE_AX_STATE_FOCUSED | WKE_AX_STATE_EDITABLE), field.states);
    EXPECT_EQ(13, field.domNode);

    const auto& bar = tree.nodes[4];
    // The range state tells a reader that the range numbers mean something. Slot 0 holds the
    // current value and slot 2 the maximum, taken from the valuemax property.
    EXPECT_TRUE(bar.states & WKE_AX_STATE_RANGE);
    EXPECT_EQ(35, bar.range[0]);
    EXPECT_EQ(100, bar.range[2]);
    // The value arrived as the number 35 and is given as text too, so the same member serves
    // fields and bars.
    EXPECT_EQ(L"35", bar.value);
    // DOM node 16 is entry 5 of backendNodeId and so has the last bounds entry, whose height is
    // the string "x". The three good numbers before it are not used on their own.
    EXPECT_FALSE(bar.laidOut) << "a box with a bad member places nothing";

    const auto& box = tree.nodes[5];
    // A checked value of "mixed" sets the mixed state alone; the exact mask would fail if the
    // checked bit came with it.
    EXPECT_EQ(unsigned(WKE_AX_STATE_MIXED | WKE_AX_STATE_DISABLED), box.states);
    EXPECT_FALSE(box.laidOut) << "no layout for it";
}

// Two outcomes are told apart: an answer with no usable node makes the call return false, while a
// tree with some bad parts succeeds without them. A list whose only node is ignored belongs to the
// first kind.
TEST(AxTree, AnswersOfTheWrongShapeAreRefusedOrCostOnlyTheirNode)
{
    AxTree tree;
    // Not a tree at all.
    for (const char* bad : {"null", "[]", R"({"nodes": 3})", R"({"nodes": []})",
                            R"({"nodes": [{"nodeId": "1", "ignored": true, "childIds": []}]})",
                            R"({"nodes": [{"nodeId": 5}]})"})
        EXPECT_FALSE(ReadAxTree(json::parse(bad), json(), tree)) << bad;

    // A cycle, a child named twice, a child that does not exist, ids that are
    // no node ids, members of the wrong type: each node once, the rest left out.
    const char* odd = R"({"nodes": [
      {"nodeId": "1", "role": {"value": "RootWebArea"}, "childIds": ["2", "2", "77", 5, "3"]},
      {"nodeId": "2", "parentId": "1", "role": {"value": "link"}, "name": {"value": 12},
       "childIds": ["1", "2"], "properties": "none", "backendDOMNodeId": "7"},
      {"nodeId": "3x", "parentId": "1", "role": {"value": "button"}}
    ]})";
    // From the root's children, the second "2" is a repeat, "77" has no node, 5 is not a string
    // and "3" does not match "3x". Node "2" then points back at the root and at itself, so two
    // nodes remain. The unusable snapshot does not make the call fail: layout is optional.
    ASSERT_TRUE(ReadAxTree(json::parse(odd), json::parse(R"({"documents": "x"})"), tree));
    ASSERT_EQ(2u, tree.nodes.size());
    EXPECT_EQ(L"link", tree.nodes[1].role);
    EXPECT_EQ(L"12", tree.nodes[1].name) << "a number reads as its text";
    // The DOM node id came as the string "7", which is not converted, so the field keeps 0.
    EXPECT_EQ(0, tree.nodes[1].domNode);
}

// Input beyond a limit is cut, not refused: the call still succeeds with as much as the bounds
// allow.
TEST(AxTree, HugeTreesAndTextsAreBounded)
{
    json nodes = json::array();
    json children = json::array();
    const size_t count = qbwke::kMaxAxNodes + 50;
    // Child i has the id i + 2, because "1" is taken by the root. The loop below that builds the
    // nodes must use the same sum, or the children would name nodes that do not exist.
    for (size_t i = 0; i < count; ++i) children.push_back(std::to_string(i + 2));
    nodes.push_back({{"nodeId", "1"}, {"role", {{"value", "RootWebArea"}}}, {"childIds", children}});
    for (size_t i = 0; i < count; ++i)
        nodes.push_back({{"nodeId", std::to_string(i + 2)}, {"parentId", "1"}, {"role", {{"value", "StaticText"}}},
                         {"name", {{"value", i == 0 ? std::string(20000, 'a') : "x"}}}});
    AxTree tree;
    ASSERT_TRUE(ReadAxTree(json{{"nodes", nodes}}, json(), tree));
    // The root counts towards the bound, so one fewer than kMaxAxNodes of its children are kept.
    EXPECT_EQ(qbwke::kMaxAxNodes, tree.nodes.size());
    // Index 1 is the first child, the only one with the 20000-letter name. The letters are ASCII,
    // so bytes and wide characters agree in number and the cut length can be compared directly.
    EXPECT_EQ(qbwke::kMaxAxText, tree.nodes[1].name.size());
}
