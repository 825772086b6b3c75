/*
 * Turns the engine's accessibility answer and layout snapshot into a flat vector of nodes, and
 * supplies the script that reports when the page has changed. ReadAxTree indexes the raw nodes by
 * id, picks a root and lets Reader walk down from it, writing each given node before its children.
 * Reader borrows pointers into both JSON inputs, so they must stay alive and unchanged during the
 * walk. Texts, numbers, depth and node count are checked along the way, and a bad piece costs that
 * piece or its branch rather than the whole reading.
 */
#include "webengine/AxTree.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Text.h"
#include "webengine/PopupWorld.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {

using nlohmann::json;

namespace {

// The engine names nodes by decimal texts; inline text boxes (negative) and
// anything else are not nodes a reader is given.
bool ReadNodeId(const json& value, int& out)
{
    // On any refusal `out` stays untouched, so Reader's node keeps id 0.
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    // Ten characters are enough for 2147483647 and keep strtoll far from overflow; the range check
    // below then refuses values such as "9999999999".
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    long long id = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || id <= 0 || id > 0x7FFFFFFF) return false;
    out = static_cast<int>(id);
    return true;
}

// Limits a text to kMaxAxText wide characters.
std::wstring BoundedText(const std::string& utf8)
{
    // The bytes are cut before the conversion so that a huge text is not converted in full. A
    // UTF-8 character takes at most 4 bytes, so 4000 characters fit in the 16000 bytes kept; plain
    // ASCII may still give 16000 characters, which the second cut shortens.
    std::wstring text = qb::Utf8ToWide(utf8.size() > kMaxAxText * 4 ? utf8.substr(0, kMaxAxText * 4) : utf8);
    if (text.size() > kMaxAxText) text.resize(kMaxAxText);
    return text;
}

// The `value` member of an engine value ({"type": ..., "value": ...}).
const json& Inner(const json& wrapped) { return Field(wrapped, "value"); }

// Gives strings and finite numbers as text; booleans, objects and a missing value give an empty
// text.
std::wstring TextOf(const json& wrapped)
{
    const json& v = Inner(wrapped);
    if (v.is_string()) return BoundedText(v.get_ref<const std::string&>());
    if (v.is_number()) {
        double d = v.get<double>();
        if (!std::isfinite(d)) return {};
        wchar_t text[32];
        // Whole numbers are written out in full: 1234567 stays "1234567", where %g would give
        // "1.23457e+06". Below 1e15 that is at most 15 digits and a sign, well inside the buffer.
        // Fractions such as 0.25 go through %g.
        swprintf(text, 32, d == std::floor(d) && std::fabs(d) < 1e15 ? L"%.0f" : L"%g", d);
        return text;
    }
    return {};
}

// Accepts the boolean and the text "true", since a state with three values arrives as text;
// "mixed" is not true here.
bool IsTrue(const json& v) { return (v.is_boolean() && v.get<bool>()) || (v.is_string() && v == "true"); }

// Adds state bits, level, range limits and value text to the node. Bits are set and not cleared,
// and a property with an unknown name is passed over.
void ReadProperties(const json& properties, AxNode& node)
{
    if (!properties.is_array()) return;
    for (const json& p : properties) {
        const std::string name = TextField(p, "name");
        // Two layers come off here: the property's `value` is itself a typed wrapper, and Inner
        // takes the plain value out of it.
        const json& v = Inner(Field(p, "value"));
        if (name == "focusable" && IsTrue(v)) node.states |= WKE_AX_STATE_FOCUSABLE;
        else if (name == "focused" && IsTrue(v)) node.states |= WKE_AX_STATE_FOCUSED;
        else if ((name == "checked" || name == "pressed") && IsTrue(v)) node.states |= WKE_AX_STATE_CHECKED;
        else if ((name == "checked" || name == "pressed") && v == "mixed") node.states |= WKE_AX_STATE_MIXED;
        else if (name == "disabled" && IsTrue(v)) node.states |= WKE_AX_STATE_DISABLED;
        else if (name == "readonly" && IsTrue(v)) node.states |= WKE_AX_STATE_READONLY;
        else if (name == "selected") node.states |= WKE_AX_STATE_SELECTABLE | (IsTrue(v) ? unsigned(WKE_AX_STATE_SELECTED) : 0u);
        else if (name == "editable" && v.is_string()) node.states |= WKE_AX_STATE_EDITABLE;
        else if (name == "expanded") node.states |= IsTrue(v) ? WKE_AX_STATE_EXPANDED : WKE_AX_STATE_COLLAPSED;
        else if (name == "multiline" && IsTrue(v)) node.states |= WKE_AX_STATE_MULTILINE;
        else if (name == "required" && IsTrue(v)) node.states |= WKE_AX_STATE_REQUIRED;
        else if (name == "busy" && IsTrue(v)) node.states |= WKE_AX_STATE_BUSY;
        else if (name == "hasPopup" && v.is_string() && v != "false") node.states |= WKE_AX_STATE_HASPOPUP;
        else if (name == "url" && v.is_string() && !v.get_ref<const std::string&>().empty())
            node.states |= WKE_AX_STATE_LINKED;
        else if (name == "level" && v.is_number_integer()) {
            long long level = v.get<long long>();
            if (level > 0 && level < 100) node.level = static_cast<int>(level);
        } else if ((name == "valuemin" || name == "valuemax") && v.is_number()) {
            double d = v.get<double>();
            // Slot 0 of the range is left for the current value, which Reader::Add fills in.
            if (std::isfinite(d)) node.range[name == "valuemin" ? 1 : 2] = d;
        } else if (name == "valuetext" && v.is_string() && !v.get_ref<const std::string&>().empty()) {
            // Set before Add looks at the node's own value, so the spoken form wins: a slider at 3
            // with the text "Medium" gets the value "Medium", while range[0] still holds 3.
            node.value = BoundedText(v.get_ref<const std::string&>());
        }
    }
}

// Where each DOM node of the top document is laid out, by the engine's DOM node id.
std::unordered_map<int, const json*> LayoutBoxes(const json& snapshot)
{
    // The map points into `snapshot` instead of copying the boxes, so it must not outlive that
    // JSON.
    std::unordered_map<int, const json*> boxes;
    const json& documents = Field(snapshot, "documents");
    if (!documents.is_array() || documents.empty()) return boxes;
    const json& document = documents[0];
    const json& domIds = Field(Field(document, "nodes"), "backendNodeId");
    const json& layout = Field(document, "layout");
    const json& indexes = Field(layout, "nodeIndex");
    const json& bounds = Field(layout, "bounds");
    // `nodeIndex` and `bounds` are parallel arrays; with different lengths a box could not be
    // matched to its node, so no boxes are used at all.
    if (!domIds.is_array() || !indexes.is_array() || !bounds.is_array() || indexes.size() != bounds.size()) return boxes;
    for (size_t i = 0; i < indexes.size(); ++i) {
        const json& index = indexes[i];
        // Each entry is a position in the document's node arrays, not an id. With nodeIndex [0, 4]
        // and backendNodeId[4] = 17, DOM node 17 gets bounds[1].
        if (!index.is_number_unsigned() || index.get<size_t>() >= domIds.size()) continue;
        const json& dom = domIds[index.get<size_t>()];
        // If a DOM id comes up twice, emplace keeps the first box.
        if (dom.is_number_integer()) boxes.emplace(dom.get<int>(), &bounds[i]);
    }
    return boxes;
}

// Takes exactly four finite numbers within 1e7 either way, with width and height not negative;
// zero sizes pass. A refusal can leave `out` partly written, so callers must go by the result.
bool ReadBox(const json* box, double out[4])
{
    if (!box || !box->is_array() || box->size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (!(*box)[i].is_number()) return false;
        out[i] = (*box)[i].get<double>();
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > 1e7) return false;
    }
    return out[2] >= 0 && out[3] >= 0;
}

bool IsRangeRole(const std::wstring& role)
{
    return role == L"progressbar" || role == L"slider" || role == L"spinbutton" || role == L"meter" ||
           role == L"scrollbar";
}

// The state of one reading: the raw nodes by id, the boxes by DOM node, the ids already visited
// and the tree being filled.
struct Reader {
    std::unordered_map<std::string, const json*> byId;
    std::unordered_map<int, const json*> boxes;
    std::unordered_set<std::string> seen;
    AxTree& out;

    // Adds the node (or, for one a reader is not given, its children) below `parent`.
    void Add(const std::string& id, int parent, int depth)
    {
        // Marking the id as seen before going down ends cycles and keeps a node named by two
        // parents under the first one. The depth limit bounds the recursion, and it counts levels
        // of skipped nodes too.
        if (out.nodes.size() >= kMaxAxNodes || depth > 512 || !seen.insert(id).second) return;
        auto found = byId.find(id);
        if (found == byId.end()) return;
        const json& raw = *found->second;
        const std::string role = TextField(Field(raw, "role"), "value");
        // Returns before the children are read, so the whole branch below a text box is dropped.
        if (role == "InlineTextBox") return;
        AxNode node;
        const bool given = !IsTrue(Field(raw, "ignored")) && ReadNodeId(Field(raw, "nodeId"), node.id);
        // For a node that is not given, `self` stays the parent's index, so its children move up
        // to the nearest given ancestor.
        int self = parent;
        if (given) {
            node.parent = parent;
            node.role = BoundedText(role);
            node.name = TextOf(Field(raw, "name"));
            node.description = TextOf(Field(raw, "description"));
            ReadProperties(Field(raw, "properties"), node);
            // Used when no value text was found among the properties.
            if (node.value.empty()) node.value = TextOf(Field(raw, "value"));
            const json& value = Inner(Field(raw, "value"));
            // The number is read again from the raw value because node.value may hold a spoken
            // text by now.
            if (IsRangeRole(node.role) && value.is_number() && std::isfinite(value.get<double>())) {
                node.states |= WKE_AX_STATE_RANGE;
                node.range[0] = value.get<double>();
            }
            const json& dom = Field(raw, "backendDOMNodeId");
            if (dom.is_number_integer()) {
                node.domNode = dom.get<int>();
                auto box = boxes.find(node.domNode);
                // A node without a usable box is still given, just not marked as laid out.
                node.laidOut = box != boxes.end() && ReadBox(box->second, node.box);
            }
            // The index is taken before the push, so it is this node's own position, and children
            // added later refer to a smaller index than theirs.
            self = static_cast<int>(out.nodes.size());
            out.nodes.push_back(std::move(node));
        }
        const json& children = Field(raw, "childIds");
        if (!children.is_array()) return;
        for (const json& child : children)
            if (child.is_string()) Add(child.get<std::string>(), self, depth + 1);
    }
};

} // namespace

// Searches from the start, so the cost grows with the tree. The pointer is into `nodes` and ends
// with any change to that vector; an unknown id gives null.
const AxNode* AxTree::Find(int id) const
{
    for (const AxNode& node : nodes)
        if (node.id == id) return &node;
    return nullptr;
}

bool ReadAxTree(const json& fullTree, const json& snapshot, AxTree& out)
{
    // Cleared first, so nothing of an earlier reading survives a failure.
    out.nodes.clear();
    const json& nodes = Field(fullTree, "nodes");
    if (!nodes.is_array() || nodes.empty()) return false;
    Reader reader{{}, LayoutBoxes(snapshot), {}, out};
    std::string root;
    for (const json& node : nodes) {
        const json& id = Field(node, "nodeId");
        if (!id.is_string()) continue;
        reader.byId.emplace(id.get<std::string>(), &node);
        // The first node with a text id and no text `parentId` becomes the root. The loop goes on
        // to the end because children are looked up by id and may be listed in any order.
        if (root.empty() && !Field(node, "parentId").is_string()) root = id.get<std::string>();
    }
    if (root.empty()) return false;
    reader.Add(root, -1, 0);
    // The page itself is node 0; an ignored root is not a page.
    return !out.nodes.empty() && out.nodes[0].parent == -1 && out.nodes[0].id != 0;
}

std::string AxWatchScript()
{
    // The first change starts a 40 ms timer and later ones are absorbed until it fires, so steady
    // activity still gets reported. `input` is listened for because typing into a field need not
    // change the DOM, and the listeners capture because `load` does not bubble. The last call
    // reports once at the start.
    static const char kBody[] = R"JS(
(function (binding) {
  if (window !== window.top || globalThis.__qbAxWatch) return;
  globalThis.__qbAxWatch = true;
  var due = 0;
  function tell() {
    if (due) return;
    due = setTimeout(function () {
      due = 0;
      var f = globalThis[binding];
      if (typeof f === "function") f('{"k":"ax"}');
    }, 40);
  }
  new MutationObserver(tell).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  ["focusin", "focusout", "input", "change", "load", "transitionend", "animationend"].forEach(function (t) {
    window.addEventListener(t, tell, true);
  });
  tell();
})(%BINDING%)
)JS";
    std::string script = kBody;
    // 9 is the length of "%BINDING%"; renaming the placeholder means changing both. dump() adds
    // the quotes and escapes, so the name arrives as a script string.
    script.replace(script.find("%BINDING%"), 9, json(kPopupBinding).dump());
    return script;
}

// What a person's click does: the element takes focus where it can, then the click.
const char kAxClickFunction[] = R"JS(function () {
  var e = this.nodeType === 1 ? this : this.parentElement;
  if (!e) return false;
  if (e.scrollIntoView) e.scrollIntoView({block: "nearest", inline: "nearest"});
  if (e.focus) e.focus({preventScroll: true});
  e.click();
  return true;
})JS";

// Selects the field's text for what is typed next; `clear` deletes it instead.
const char kAxSelectContentFunction[] = R"JS(function (clear) {
  var e = this.nodeType === 1 ? this : this.parentElement;
  if (!e) return false;
  e.focus();
  if (typeof e.select === "function") {
    e.select();
  } else {
    var r = document.createRange();
    r.selectNodeContents(e);
    var s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  }
  if (clear) document.execCommand("delete");
  return !clear;
})JS";

} // namespace qbwke
