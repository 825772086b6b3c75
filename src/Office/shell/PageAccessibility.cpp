/*
 * Turns the engine's accessibility tree of a page into the flat item list offered to screen
 * readers, and passes a reader's requests back to the engine. PageItems goes through the nodes
 * once in array order, looks each role up in kRoles, and either makes an item, lets the children
 * stand in the node's place, or skips the subtree. This works only because a parent comes before
 * its children in the array. Items refer to their parent by position in the list and carry the
 * engine's node id as key, which the PageAccessibility actions hand back to the engine together
 * with the view.
 */
#include "Office/shell/PageAccessibility.h"

#include <oleacc.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

#include "Office/shell/WkeBinding.h"

namespace {

// How a node enters the item list. GroupIfNamed is settled per node in PageItems, which turns it
// into Item or Transparent before acting on it.
enum class Kind {
    Item,         // an object of its own
    Leaf,         // an object of its own whose inner nodes are not read
    Transparent,  // its children stand in its place
    GroupIfNamed  // a grouping when it has a name, else transparent
};

// One engine role and its counterpart for readers. The rows with role 0 are all Transparent, so
// that 0 never reaches an item.
struct RoleMap {
    const wchar_t* engine;
    LONG role;
    Kind kind;
};

// The engine's roles (ARIA names and its own) and what readers are told.
const RoleMap kRoles[] = {
    {L"link", ROLE_SYSTEM_LINK, Kind::Item},
    {L"button", ROLE_SYSTEM_PUSHBUTTON, Kind::Leaf},
    {L"PopUpButton", ROLE_SYSTEM_PUSHBUTTON, Kind::Leaf},
    {L"ToggleButton", ROLE_SYSTEM_PUSHBUTTON, Kind::Leaf},
    {L"DisclosureTriangle", ROLE_SYSTEM_PUSHBUTTON, Kind::Leaf},
    {L"checkbox", ROLE_SYSTEM_CHECKBUTTON, Kind::Leaf},
    {L"switch", ROLE_SYSTEM_CHECKBUTTON, Kind::Leaf},
    {L"menuitemcheckbox", ROLE_SYSTEM_CHECKBUTTON, Kind::Leaf},
    {L"radio", ROLE_SYSTEM_RADIOBUTTON, Kind::Leaf},
    {L"menuitemradio", ROLE_SYSTEM_RADIOBUTTON, Kind::Leaf},
    {L"StaticText", ROLE_SYSTEM_STATICTEXT, Kind::Leaf},
    {L"LabelText", ROLE_SYSTEM_STATICTEXT, Kind::Transparent},
    {L"heading", ROLE_SYSTEM_STATICTEXT, Kind::Leaf},
    {L"textbox", ROLE_SYSTEM_TEXT, Kind::Leaf},
    {L"searchbox", ROLE_SYSTEM_TEXT, Kind::Leaf},
    {L"TextField", ROLE_SYSTEM_TEXT, Kind::Leaf},
    {L"list", ROLE_SYSTEM_LIST, Kind::Item},
    {L"listbox", ROLE_SYSTEM_LIST, Kind::Item},
    {L"DescriptionList", ROLE_SYSTEM_LIST, Kind::Item},
    {L"listitem", ROLE_SYSTEM_LISTITEM, Kind::Item},
    {L"option", ROLE_SYSTEM_LISTITEM, Kind::Leaf},
    {L"image", ROLE_SYSTEM_GRAPHIC, Kind::Leaf},
    {L"img", ROLE_SYSTEM_GRAPHIC, Kind::Leaf},
    {L"graphics-document", ROLE_SYSTEM_GRAPHIC, Kind::Leaf},
    {L"graphics-symbol", ROLE_SYSTEM_GRAPHIC, Kind::Leaf},
    {L"Canvas", ROLE_SYSTEM_GRAPHIC, Kind::Leaf},
    {L"table", ROLE_SYSTEM_TABLE, Kind::Item},
    {L"grid", ROLE_SYSTEM_TABLE, Kind::Item},
    {L"treegrid", ROLE_SYSTEM_TABLE, Kind::Item},
    {L"LayoutTable", ROLE_SYSTEM_TABLE, Kind::Item},
    {L"row", ROLE_SYSTEM_ROW, Kind::Item},
    {L"LayoutTableRow", ROLE_SYSTEM_ROW, Kind::Item},
    {L"cell", ROLE_SYSTEM_CELL, Kind::Item},
    {L"gridcell", ROLE_SYSTEM_CELL, Kind::Item},
    {L"LayoutTableCell", ROLE_SYSTEM_CELL, Kind::Item},
    {L"columnheader", ROLE_SYSTEM_COLUMNHEADER, Kind::Item},
    {L"rowheader", ROLE_SYSTEM_ROWHEADER, Kind::Item},
    {L"rowgroup", 0, Kind::Transparent},
    {L"combobox", ROLE_SYSTEM_COMBOBOX, Kind::Leaf},
    {L"ComboBoxSelect", ROLE_SYSTEM_COMBOBOX, Kind::Leaf},
    {L"ComboBoxMenuButton", ROLE_SYSTEM_COMBOBOX, Kind::Leaf},
    {L"progressbar", ROLE_SYSTEM_PROGRESSBAR, Kind::Leaf},
    {L"meter", ROLE_SYSTEM_PROGRESSBAR, Kind::Leaf},
    {L"slider", ROLE_SYSTEM_SLIDER, Kind::Leaf},
    {L"spinbutton", ROLE_SYSTEM_SPINBUTTON, Kind::Leaf},
    {L"scrollbar", ROLE_SYSTEM_SCROLLBAR, Kind::Leaf},
    {L"tab", ROLE_SYSTEM_PAGETAB, Kind::Leaf},
    {L"tablist", ROLE_SYSTEM_PAGETABLIST, Kind::Item},
    {L"tabpanel", ROLE_SYSTEM_PROPERTYPAGE, Kind::Item},
    {L"menu", ROLE_SYSTEM_MENUPOPUP, Kind::Item},
    {L"menubar", ROLE_SYSTEM_MENUBAR, Kind::Item},
    {L"menuitem", ROLE_SYSTEM_MENUITEM, Kind::Leaf},
    {L"tree", ROLE_SYSTEM_OUTLINE, Kind::Item},
    {L"treeitem", ROLE_SYSTEM_OUTLINEITEM, Kind::Item},
    {L"toolbar", ROLE_SYSTEM_TOOLBAR, Kind::Item},
    {L"dialog", ROLE_SYSTEM_DIALOG, Kind::Item},
    {L"alertdialog", ROLE_SYSTEM_DIALOG, Kind::Item},
    {L"alert", ROLE_SYSTEM_ALERT, Kind::Item},
    {L"status", ROLE_SYSTEM_STATUSBAR, Kind::Item},
    {L"separator", ROLE_SYSTEM_SEPARATOR, Kind::Leaf},
    {L"tooltip", ROLE_SYSTEM_TOOLTIP, Kind::Item},
    {L"document", ROLE_SYSTEM_DOCUMENT, Kind::Item},
    // Boxes and landmarks: a grouping only when the page named them.
    {L"group", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"region", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"form", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"article", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"section", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"main", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"navigation", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"banner", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"contentinfo", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"complementary", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"search", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"figure", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"generic", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"blockquote", ROLE_SYSTEM_GROUPING, Kind::GroupIfNamed},
    {L"paragraph", 0, Kind::Transparent},
    {L"none", 0, Kind::Transparent},
    {L"presentation", 0, Kind::Transparent},
    {L"LineBreak", 0, Kind::Transparent},
    {L"ListMarker", 0, Kind::Transparent},
    {L"Iframe", 0, Kind::Transparent},
    {L"IframePresentational", 0, Kind::Transparent},
};

// Compares exactly, including case, so "link" matches and "Link" does not. A null or unlisted role
// gives null, which PageItems treats as a grouping if the node is named and as transparent
// otherwise.
const RoleMap* MapRole(const wchar_t* engine)
{
    for (const RoleMap& r : kRoles)
        if (engine && std::wcscmp(r.engine, engine) == 0) return &r;
    return nullptr;
}

// Roles whose name, when the page gave none, is the text inside.
bool NamedByContent(LONG role)
{
    switch (role) {
    case ROLE_SYSTEM_LINK:
    case ROLE_SYSTEM_PUSHBUTTON:
    case ROLE_SYSTEM_LISTITEM:
    case ROLE_SYSTEM_CELL:
    case ROLE_SYSTEM_COLUMNHEADER:
    case ROLE_SYSTEM_ROWHEADER:
    case ROLE_SYSTEM_PAGETAB:
    case ROLE_SYSTEM_MENUITEM:
    case ROLE_SYSTEM_OUTLINEITEM:
    case ROLE_SYSTEM_STATICTEXT:
    case ROLE_SYSTEM_CHECKBUTTON:
    case ROLE_SYSTEM_RADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// Length in characters from which AppendTexts takes no further text, so that a cell or link
// holding a large subtree does not gather all of it.
constexpr size_t kMaxContentName = 1000;

// The page's own texts below node `index`, joined by spaces.
void AppendTexts(const wkeAXTree& tree, const std::vector<std::vector<int>>& children, int index, std::wstring& out)
{
    // Goes depth first, so the texts come in document order. A named StaticText is taken whole and
    // not entered; any other node is searched for texts further down. The recursion ends because
    // PageItems lists a child only under a node with a smaller index.
    for (int child : children[static_cast<size_t>(index)]) {
        if (out.size() >= kMaxContentName) return;
        const wkeAXNode& n = tree.nodes[child];
        if (n.role && std::wcscmp(n.role, L"StaticText") == 0 && n.name && *n.name) {
            if (!out.empty() && out.back() != L' ') out += L' ';
            out += n.name;
        } else {
            AppendTexts(tree, children, child, out);
        }
    }
    if (out.size() > kMaxContentName) out.resize(kMaxContentName);
}

// Carries the engine's state bits over one by one, then adds what the role itself implies. An
// engine bit missing from the table is dropped, except that the editable bit decides whether a
// text field is read-only.
DWORD StatesOf(const wkeAXNode& node, LONG role)
{
    static const struct {
        unsigned engine;
        DWORD reader;
    } kStates[] = {
        {WKE_AX_STATE_FOCUSABLE, STATE_SYSTEM_FOCUSABLE}, {WKE_AX_STATE_FOCUSED, STATE_SYSTEM_FOCUSED},
        {WKE_AX_STATE_CHECKED, STATE_SYSTEM_CHECKED},     {WKE_AX_STATE_MIXED, STATE_SYSTEM_MIXED},
        {WKE_AX_STATE_DISABLED, STATE_SYSTEM_UNAVAILABLE}, {WKE_AX_STATE_READONLY, STATE_SYSTEM_READONLY},
        {WKE_AX_STATE_SELECTED, STATE_SYSTEM_SELECTED},   {WKE_AX_STATE_SELECTABLE, STATE_SYSTEM_SELECTABLE},
        {WKE_AX_STATE_EXPANDED, STATE_SYSTEM_EXPANDED},   {WKE_AX_STATE_COLLAPSED, STATE_SYSTEM_COLLAPSED},
        {WKE_AX_STATE_BUSY, STATE_SYSTEM_BUSY},           {WKE_AX_STATE_HASPOPUP, STATE_SYSTEM_HASPOPUP},
        {WKE_AX_STATE_LINKED, STATE_SYSTEM_LINKED},
    };
    DWORD state = 0;
    for (const auto& s : kStates)
        if (node.states & s.engine) state |= s.reader;
    // These states follow from the role even when the engine did not report them: a link is
    // linked, and texts, pictures and progress bars cannot be edited.
    switch (role) {
    case ROLE_SYSTEM_LINK:
        state |= STATE_SYSTEM_LINKED;
        break;
    case ROLE_SYSTEM_STATICTEXT:
    case ROLE_SYSTEM_GRAPHIC:
    case ROLE_SYSTEM_PROGRESSBAR:
        state |= STATE_SYSTEM_READONLY;
        break;
    case ROLE_SYSTEM_TEXT:
        // Read-only is told from the absence of the editable bit, so a text field without it is
        // read-only even if the engine set no read-only state.
        if (!(node.states & WKE_AX_STATE_EDITABLE)) state |= STATE_SYSTEM_READONLY;
        break;
    default:
        break;
    }
    return state;
}

// A range told as a percentage unless the page gave its own words.
std::wstring ValueOf(const wkeAXNode& node, LONG role)
{
    std::wstring value = node.value ? node.value : L"";
    // Only a progress bar with a real range goes on to the percentage. Requiring the maximum to be
    // above the minimum also keeps the division below from dividing by zero.
    if (role != ROLE_SYSTEM_PROGRESSBAR || !(node.states & WKE_AX_STATE_RANGE) || node.rangeMax <= node.rangeMin)
        return value;
    wchar_t* end = nullptr;
    // Tells a bare number from the page's own words. With a range value of 3, the value "3" parses
    // fully and equals it, so it becomes a percentage; "3 of 10" leaves text after the number and
    // is returned unchanged. An empty value has no words to keep and goes on to the percentage.
    const double told = value.empty() ? NAN : std::wcstod(value.c_str(), &end);
    if (!value.empty() && (told != node.rangeValue || (end && *end))) return value;
    // For a range of 10 to 60 and a value of 35 this is 25 * 100 / 50, told as "50%". A value of
    // 70 gives 120 and is held to "100%" below.
    double percent = (node.rangeValue - node.rangeMin) * 100.0 / (node.rangeMax - node.rangeMin);
    // A NaN in the range gets past the comparison of the limits above, since comparisons with NaN
    // are false; it is caught here.
    if (!std::isfinite(percent)) return value;
    wchar_t text[32];
    std::swprintf(text, 32, L"%.0f%%", percent < 0 ? 0.0 : percent > 100 ? 100.0 : percent);
    return text;
}

} // namespace

// Node 0 stands for the element itself and makes no item, which is why both loops start at 1. In
// the result a parent always precedes its children, and a parent of -1 means the element.
std::vector<qbui::AccessibleItem> PageItems(const wkeAXTree& tree)
{
    std::vector<qbui::AccessibleItem> items;
    if (tree.count <= 0 || !tree.nodes) return items;
    const size_t count = static_cast<size_t>(tree.count);
    std::vector<std::vector<int>> children(count);
    for (size_t i = 1; i < count; ++i) {
        const int parent = tree.nodes[i].parent;
        // A parent index that is negative or not smaller than the node's own is left out, so the
        // child lists cannot form a cycle.
        if (parent >= 0 && static_cast<size_t>(parent) < i) children[static_cast<size_t>(parent)].push_back(static_cast<int>(i));
    }
    // The item each node's children go under (-1: the element), and whether
    // they are read at all.
    std::vector<int> holder(count, -1);
    std::vector<bool> hidden(count, false);
    for (size_t i = 1; i < count; ++i) {
        const wkeAXNode& node = tree.nodes[i];
        const int parent = node.parent;
        // A node with such a parent is dropped together with its subtree, because hidden passes
        // down to its descendants. Reading holder and hidden of the parent is sound only when the
        // parent was handled earlier.
        if (parent < 0 || static_cast<size_t>(parent) >= i) {
            hidden[i] = true;
            continue;
        }
        const size_t up = static_cast<size_t>(parent);
        // Starts with the parent's holder, so a node that makes no item hands its children on to
        // the nearest item above. In a list item holding a paragraph holding a link, the link goes
        // directly under the list item.
        holder[i] = holder[up];
        if (hidden[up]) {
            hidden[i] = true;
            continue;
        }
        const RoleMap* map = MapRole(node.role);
        const bool named = node.name && *node.name;
        Kind kind = map ? map->kind : Kind::GroupIfNamed;
        if (kind == Kind::GroupIfNamed) kind = named ? Kind::Item : Kind::Transparent;
        // Unlisted roles that got this far have a name and are told as a grouping.
        const LONG role = map && map->role ? map->role : ROLE_SYSTEM_GROUPING;
        // A text with neither name nor children has nothing to read and is left out. An unnamed
        // heading with children stays, as its name can come from the texts inside.
        if (kind == Kind::Transparent || (role == ROLE_SYSTEM_STATICTEXT && !named && !children[i].size())) continue;

        qbui::AccessibleItem item;
        item.key = node.id;
        item.parent = holder[up];
        item.role = role;
        item.name = named ? node.name : L"";
        // The page's own name wins. Otherwise an unnamed list item holding the text "Files" and a
        // link with the text "Open" is named "Files Open".
        if (item.name.empty() && NamedByContent(role)) AppendTexts(tree, children, static_cast<int>(i), item.name);
        item.value = ValueOf(node, role);
        item.description = node.description ? node.description : L"";
        // Headings are told as static text, a role that has no level, so the level goes at the
        // front of the description, followed by a space and the page's own description if there is
        // one.
        if (node.level > 0 && node.role && std::wcscmp(node.role, L"heading") == 0) {
            wchar_t level[24];
            std::swprintf(level, 24, L"%d \u7ea7\u6807\u9898", node.level);  // "2 级标题"
            item.description = item.description.empty() ? std::wstring(level) : level + (L" " + item.description);
        }
        item.state = StatesOf(node, role);
        // The engine gives a corner and a size while RECT wants the far edges: x 10 and width 80
        // give left 10 and right 90. A node without an area leaves the place unset.
        if (node.bounds.w > 0 && node.bounds.h > 0)
            item.place = RECT{node.bounds.x, node.bounds.y, node.bounds.x + node.bounds.w, node.bounds.y + node.bounds.h};
        // Must come before the push_back below: the current size is the index this item is about
        // to get.
        holder[i] = static_cast<int>(items.size());
        // A control read as one: what is inside it is its name and value already.
        if (kind == Kind::Leaf) hidden[i] = true;
        items.push_back(std::move(item));
    }
    return items;
}

// Builds the whole list anew from the given tree; nothing is merged with the items of an earlier
// one.
void PageAccessibility::Update(const wkeAXTree& tree) { Replace(PageItems(tree)); }

// The key is the engine's node id from PageItems. The result is false without a view, when the
// loaded engine does not offer the function, or when the engine's call itself reports failure; the
// two actions below follow the same pattern.
bool PageAccessibility::DoDefaultAction(int key)
{
    return view_ && Wke().wkeAXDoDefaultAction && Wke().wkeAXDoDefaultAction(view_, key);
}

bool PageAccessibility::TakeFocus(int key) { return view_ && Wke().wkeAXFocus && Wke().wkeAXFocus(view_, key); }

bool PageAccessibility::SetValue(int key, const std::wstring& text)
{
    return view_ && Wke().wkeAXSetValue && Wke().wkeAXSetValue(view_, key, text.c_str());
}
