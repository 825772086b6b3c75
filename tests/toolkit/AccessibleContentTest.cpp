// Content that is not made of elements (a web page) read as the children of
// its element: items with names, roles, states and places, actions handed to
// the content, events when the items change, and objects that outlive their
// items.
#include <gtest/gtest.h>

#include <oleacc.h>

#include "ToolkitTestSupport.h"
#include "foundation/Win32Handles.h"
#include "support/AccessibleWalk.h"
#include "support/WinEventLog.h"
#include "toolkit/AccessibleContent.h"
#include "toolkit/HostWnd.h"

#include <string>
#include <vector>

using namespace qbui;

namespace {

// Drives content that has no elements of its own through MSAA on a real window. The fixture puts a
// box into a host, fills the box's content through Replace, and the tests read the result back
// through IAccessible. Two ways of naming an item meet here: parents are indexes into the list
// given to Replace, while actions, focus and values come back to the content by key. Later Replace
// calls hand over a whole new list, and the tests check what follows from the difference: events,
// focus and objects cut off from their items.
const char* kLayout = R"(<host title="content test">
  <root colorBkgnd="#FFFFFFFF" width="300" height="200"/>
</host>)";

struct FakeContent : AccessibleContent {
    using AccessibleContent::AccessibleContent;
    // push_back returns nothing, so the comma operator is what yields true here. The call is
    // recorded first, then reported as done, which the reader sees as S_OK.
    bool DoDefaultAction(int key) override { return actions.push_back(key), true; }
    bool TakeFocus(int key) override { return focused.push_back(key), true; }
    bool SetValue(int key, const std::wstring& text) override { return values.push_back({key, text}), true; }
    std::vector<int> actions, focused;
    std::vector<std::pair<int, std::wstring>> values;
};

// An element that shows content of its own.
struct ContentBox : SWindow {
    // Built with the box as its element and owned by it, so the two live and end together.
    FakeContent content{this};
    AccessibleContent* GetAccessibleContent() override { return &content; }
};

// The parent is a position in the list, not a key, and -1 puts the item directly under the
// element. The place is in the box's own coordinates.
AccessibleItem Item(int key, int parent, LONG role, const wchar_t* name, RECT place, DWORD state = 0)
{
    AccessibleItem item;
    item.key = key;
    item.parent = parent;
    item.role = role;
    item.name = name;
    item.place = place;
    item.state = state;
    return item;
}

// A list with two entries and a button below it, the second entry off the box's bottom.
std::vector<AccessibleItem> Page()
{
    // The button's parent 1 is the position of the entry with key 11. Inserting or removing
    // anything ahead of a parent therefore means renumbering the items under it.
    return {Item(10, -1, ROLE_SYSTEM_LIST, L"软件", RECT{0, 0, 200, 120}),
            Item(11, 0, ROLE_SYSTEM_LISTITEM, L"便签", RECT{0, 0, 200, 60}, STATE_SYSTEM_FOCUSABLE),
            Item(12, 0, ROLE_SYSTEM_LISTITEM, L"画板", RECT{0, 160, 200, 220}),
            Item(13, 1, ROLE_SYSTEM_PUSHBUTTON, L"安装", RECT{140, 20, 190, 40}, STATE_SYSTEM_FOCUSABLE),
            Item(20, -1, ROLE_SYSTEM_TEXT, L"搜索", RECT{0, 125, 200, 145}, STATE_SYSTEM_FOCUSABLE)};
}

struct ContentReader : ::testing::Test {
    void SetUp() override
    {
        // At 100 percent the layout's numbers are pixels, so places can be compared exactly.
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        app.AddLayout(L"content", kLayout);
        ASSERT_NE(nullptr, host.Create(nullptr));
        // The host's tree takes ownership; box is a plain pointer that is good only while the tree
        // holds the element.
        box = static_cast<ContentBox*>(host.GetRoot()->InsertChild(std::make_unique<ContentBox>()));
        box->SetAttribute(L"pos", L"20,30,@200,@150");
        box->SetAttribute(L"accRole", L"document");
        box->SetAttribute(L"accName", L"页面");
        box->SetAttribute(L"focusable", L"1");
        host.RequestLayout();
        host.ShowWindow(SW_SHOWNORMAL);
        SetForegroundWindow(host.m_hWnd);
        SetFocus(host.m_hWnd);
        host.UpdateNow();
        box->content.Replace(Page());
        // Expected screen places are worked out from a box corner at 20,30. If the layout put the
        // box elsewhere, the setup stops here instead of letting later comparisons fail
        // confusingly.
        const RECT placed = box->GetWindowRect();
        ASSERT_EQ(20, placed.left);
        ASSERT_EQ(30, placed.top);
        ASSERT_EQ(S_OK, AccessibleObjectFromWindow(host.m_hWnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                   reinterpret_cast<void**>(&client)));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so client may still be null and
        // the window may not exist.
        if (client) client->Release();
        if (host.IsWindow()) host.DestroyWindow();
    }

    // Walks the whole tree anew on each call, so it sees the items of the latest Replace. The
    // first match wins, and an unknown name gives an empty pointer, which callers check when it
    // matters.
    qb::ComPtr<IAccessible> Find(const std::wstring& name)
    {
        for (auto& node : qbtest::WalkAccessibleTree(host.m_hWnd, true))
            if (node.name == name) return node.object;
        return {};
    }

    // Declared before host, so it is constructed first and destroyed last.
    tktest::TestApp app;
    SHostWnd host{L"LAYOUT:content"};
    ContentBox* box = nullptr;
    IAccessible* client = nullptr;
};

} // namespace

TEST_F(ContentReader, ItemsStandAsTheElementsChildrenWithTheirPlacesOnScreen)
{
    // A node's children are indexes into this same vector, hence the lookups of the form tree[...]
    // below.
    std::vector<qbtest::AccessibleNode> tree = qbtest::WalkAccessibleTree(host.m_hWnd, true);
    std::string shape = qbtest::Describe(tree);
    const qbtest::AccessibleNode* page = qbtest::FindNode(tree, L"页面", ROLE_SYSTEM_DOCUMENT);
    ASSERT_NE(nullptr, page) << shape;
    // The two items with parent -1, keys 10 and 20; the other three hang below the list.
    ASSERT_EQ(2u, page->children.size()) << shape;
    const qbtest::AccessibleNode& list = tree[page->children[0]];
    EXPECT_EQ(L"软件", list.name);
    ASSERT_EQ(2u, list.children.size()) << shape;
    const qbtest::AccessibleNode& first = tree[list.children[0]];
    EXPECT_EQ(L"便签", first.name);
    ASSERT_EQ(1u, first.children.size());
    EXPECT_EQ(L"安装", tree[first.children[0]].name);
    EXPECT_EQ(ROLE_SYSTEM_PUSHBUTTON, tree[first.children[0]].role);
    EXPECT_EQ(L"搜索", tree[page->children[1]].name);

    // Places: the box's own coordinates, on the screen; beyond the box it is offscreen.
    POINT origin{20, 30};
    ClientToScreen(host.m_hWnd, &origin);
    LONG x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(S_OK, tree[first.children[0]].object->accLocation(&x, &y, &w, &h, qbtest::ChildSelf()));
    EXPECT_EQ(origin.x + 140, x);
    EXPECT_EQ(origin.y + 20, y);
    // The button spans 140 to 190 and 20 to 40, so accLocation gives a width of 50 and a height of
    // 20, not a right and bottom edge.
    EXPECT_EQ(50, w);
    EXPECT_EQ(20, h);
    EXPECT_FALSE(first.state & STATE_SYSTEM_OFFSCREEN);
    // The entry starts at 160 while the box is only 150 high, so no part of it shows.
    EXPECT_TRUE(tree[list.children[1]].state & STATE_SYSTEM_OFFSCREEN);

    // Parents lead back to the element and from there to the client area.
    qb::ComPtr<IDispatch> up;
    ASSERT_EQ(S_OK, first.object->get_accParent(up.put()));
    qb::ComPtr<IAccessible> parent;
    ASSERT_EQ(S_OK, up->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(parent.put())));
    EXPECT_EQ(L"软件", qbtest::NameOf(parent.get()));
    qb::ComPtr<IDispatch> top;
    // The list is a top item, so its parent is the element's own object, not another item.
    ASSERT_EQ(S_OK, list.object->get_accParent(top.put()));
    qb::ComPtr<IAccessible> element;
    ASSERT_EQ(S_OK, top->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(element.put())));
    EXPECT_EQ(L"页面", qbtest::NameOf(element.get()));

    // A point on the button finds the button.
    VARIANT hit;
    // The point is 150,25 inside the box, which also lies in the list and its first entry; the
    // deepest item has to win.
    ASSERT_EQ(S_OK, client->accHitTest(origin.x + 150, origin.y + 25, &hit));
    ASSERT_EQ(VT_DISPATCH, hit.vt);
    qb::ComPtr<IAccessible> found;
    ASSERT_EQ(S_OK, hit.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(found.put())));
    // The VARIANT carries its own reference, released by hand once QueryInterface has given found
    // another.
    hit.pdispVal->Release();
    EXPECT_EQ(L"安装", qbtest::NameOf(found.get()));
}

TEST_F(ContentReader, ActionsFocusAndValuesGoToTheContent)
{
    qb::ComPtr<IAccessible> button = Find(L"安装");
    ASSERT_TRUE(button);
    BSTR action = nullptr;
    ASSERT_EQ(S_OK, button->get_accDefaultAction(qbtest::ChildSelf(), &action));
    EXPECT_STREQ(L"按下", action);
    SysFreeString(action);
    EXPECT_EQ(S_OK, button->accDoDefaultAction(qbtest::ChildSelf()));
    // The content receives the key 13, not the button's position 3.
    EXPECT_EQ(std::vector<int>{13}, box->content.actions);

    // A list has no default action; a field takes focus and a value.
    qb::ComPtr<IAccessible> list = Find(L"软件");
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, list->accDoDefaultAction(qbtest::ChildSelf()));
    qb::ComPtr<IAccessible> field = Find(L"搜索");
    EXPECT_EQ(S_OK, field->accSelect(SELFLAG_TAKEFOCUS, qbtest::ChildSelf()));
    EXPECT_EQ(std::vector<int>{20}, box->content.focused);
    EXPECT_EQ(box, host.GetFocusElement()) << "the element holding the content takes the window's focus";
    BSTR text = SysAllocString(L"便签");
    // The string stays the caller's, so it is freed after the call.
    EXPECT_EQ(S_OK, field->put_accValue(qbtest::ChildSelf(), text));
    SysFreeString(text);
    ASSERT_EQ(1u, box->content.values.size());
    EXPECT_EQ(L"便签", box->content.values[0].second);

    // The content's focus is the reader's focus while the element has the window's.
    std::vector<AccessibleItem> items = Page();
    // Position 4 is the search field, key 20. Only its state differs from the list already shown.
    items[4].state |= STATE_SYSTEM_FOCUSED;
    box->content.Replace(items);
    VARIANT focus;
    ASSERT_EQ(S_OK, client->get_accFocus(&focus));
    ASSERT_EQ(VT_DISPATCH, focus.vt);
    qb::ComPtr<IAccessible> focused;
    ASSERT_EQ(S_OK, focus.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(focused.put())));
    focus.pdispVal->Release();
    EXPECT_EQ(L"搜索", qbtest::NameOf(focused.get()));
    EXPECT_TRUE(qbtest::StateOf(focused.get()) & STATE_SYSTEM_FOCUSED);
}

TEST_F(ContentReader, ChangesAreToldAndGoneItemsAnswerDisconnected)
{
    // Taken before the change, so the test holds an object whose item then goes away.
    qb::ComPtr<IAccessible> drawing = Find(L"画板");
    ASSERT_TRUE(drawing);
    // Starts after the fixture's own Replace, so the first page's arrival is not in the log. The
    // range also covers hide, reorder and name changes.
    qbtest::WinEventLog events(host.m_hWnd, EVENT_OBJECT_SHOW, EVENT_OBJECT_VALUECHANGE);

    std::vector<AccessibleItem> items = Page();
    // The key stays 11, so this counts as the same item with a new name, not one gone and one
    // added. Both edits by position must come before the erase, which moves the field from 4 to 3.
    items[1].name = L"便签 下载中 35%";  // renamed
    items[4].value = L"abc";            // a new value
    items.erase(items.begin() + 2);     // the drawing board goes (the button's parent index stays 1)
    items.push_back(Item(30, -1, ROLE_SYSTEM_STATICTEXT, L"完成", RECT{0, 146, 100, 150}));
    box->content.Replace(items);
    tktest::Pump(100);

    EXPECT_EQ(L"便签 下载中 35%", events.LastNameOf(EVENT_OBJECT_NAMECHANGE));
    EXPECT_EQ(L"搜索", events.LastNameOf(EVENT_OBJECT_VALUECHANGE));
    EXPECT_EQ(L"完成", events.LastNameOf(EVENT_OBJECT_SHOW));
    EXPECT_EQ(1u, events.Count(EVENT_OBJECT_HIDE));
    EXPECT_GE(events.Count(EVENT_OBJECT_REORDER), 2u) << "the list and the element have other children";
    LONG count = 0;
    EXPECT_EQ(CO_E_OBJNOTCONNECTED, drawing->get_accChildCount(&count));

    // A page that rebuilt itself is one reorder, not a flood.
    events.entries.clear();
    std::vector<AccessibleItem> many;
    // None of the keys 1000 to 1099 was there before, so all the old items go and a hundred new
    // ones come.
    for (int i = 0; i < 100; ++i) many.push_back(Item(1000 + i, -1, ROLE_SYSTEM_STATICTEXT, L"行", RECT{0, i, 10, i + 1}));
    box->content.Replace(many);
    tktest::Pump(100);
    EXPECT_EQ(1u, events.entries.size());
    EXPECT_EQ(1u, events.Count(EVENT_OBJECT_REORDER));
}

TEST_F(ContentReader, ItemsOutOfTreeOrderOrRepeatedAreLeftOut)
{
    // Page fills positions 0 to 4, so the items added below stand at 5 to 9.
    std::vector<AccessibleItem> items = Page();
    items.push_back(Item(40, 7, ROLE_SYSTEM_STATICTEXT, L"父在后", RECT{}));   // its parent comes later
    // Position 5 is the item just above, so a parent index counts the list as given, left-out
    // items included.
    items.push_back(Item(41, 5, ROLE_SYSTEM_STATICTEXT, L"父被略", RECT{}));   // under the one left out
    // The entry that had key 11 first is kept; the later one is dropped.
    items.push_back(Item(11, -1, ROLE_SYSTEM_STATICTEXT, L"重复", RECT{}));    // a key given twice
    items.push_back(Item(0, -1, ROLE_SYSTEM_STATICTEXT, L"无键", RECT{}));     // no key
    items.push_back(Item(42, 99, ROLE_SYSTEM_STATICTEXT, L"远方", RECT{}));    // past the end
    box->content.Replace(items);
    EXPECT_EQ(Page().size(), box->content.Items().size());
    std::string shape = qbtest::Describe(qbtest::WalkAccessibleTree(host.m_hWnd, true));
    for (const char* name : {"父在后", "父被略", "重复", "无键", "远方"})
        EXPECT_EQ(std::string::npos, shape.find(name)) << shape;
}
