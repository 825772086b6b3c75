// The title bar's tab strip: inserting, selecting and closing tabs, the
// widths they get as the strip fills, the slide into place, dragging to
// reorder, the events it reports and its attributes.
#include <gtest/gtest.h>

#include "TabStripFixture.h"

using namespace qbui;
using namespace tabtest;

namespace {

// Puts the order of the tabs into one string, so that a single comparison shows both a wrong place
// and a missing tab.
std::wstring Titles(SCustomTabCtrl* strip)
{
    std::wstring out;
    for (int i = 0; i < strip->GetItemCount(); ++i) {
        if (i) out += L",";
        out += strip->GetItem(i)->GetWindowText();
    }
    return out;
}

// Every tab's index is its place in the strip, and orders are 0..n-1 without gaps.
void ExpectConsistent(SCustomTabCtrl* strip)
{
    std::vector<bool> orders(strip->GetItemCount());
    for (int i = 0; i < strip->GetItemCount(); ++i) {
        SCustomTab* tab = strip->GetItem(i);
        ASSERT_NE(nullptr, tab);
        EXPECT_EQ(i, tab->GetIndex());
        // These two must be ASSERTs: an order out of range would index past the end of the vector
        // below. With n tabs, n different orders within 0..n-1 leave no gap.
        ASSERT_GE(tab->GetOrder(), 0);
        ASSERT_LT(tab->GetOrder(), strip->GetItemCount());
        EXPECT_FALSE(orders[tab->GetOrder()]) << "order " << tab->GetOrder() << " twice";
        orders[tab->GetOrder()] = true;
    }
}

int TabWidth(SCustomTab* tab)
{
    RECT r = tab->GetWindowRect();
    return r.right - r.left;
}

// Holds what each test works on. The members are destroyed in reverse, so the host goes before the
// application it runs on. The strip belongs to the host's window tree; the pointer here only
// borrows it. An ASSERT that fails in a helper leaves just that helper, not the test that called
// it.
struct TabStrip : ::testing::Test {
    // Builds the host with the strip's attributes; tabs are opened by the tests.
    void Open(const std::string& attrs = kMainStripAttrs, const std::string& children = "", int hostWidth = 1204)
    {
        app.AddLayout(L"strip", StripLayout(attrs, children, hostWidth));
        host = std::make_unique<StripHost>(L"LAYOUT:strip");
        ASSERT_NE(nullptr, host->Create(nullptr));
        strip = host->Strip();
        ASSERT_NE(nullptr, strip);
    }
    // Waits for the slides to end and drops the five insertion events, so that a test starts with
    // tabs in their slots and sees only the events it causes. Nothing is selected yet.
    void OpenFive()
    {
        for (const wchar_t* t : {L"A", L"B", L"C", L"D", L"E"}) ASSERT_TRUE(strip->InsertItem(t, -1));
        ASSERT_TRUE(Settle(strip));
        host->Take();
    }
    // The name is the one that the closeBtnStyle of the layouts gives the button. A tab that may
    // not be closed has none, and the result is null.
    SWindow* CloseButton(SCustomTab* tab) { return tab->FindChildByNameQuiet(L"tabCloseBtn", 1); }

    StripApp app;
    std::unique_ptr<StripHost> host;
    SCustomTabCtrl* strip = nullptr;
};

} // namespace

// Index -1 appends, so the i-th event must carry index i and the tab now found at that place. The
// title also serves as the tab's tooltip.
TEST_F(TabStrip, FiveTabsAreInsertedInOrderEachAnnouncedWithItsIndex)
{
    Open();
    for (const wchar_t* t : {L"A", L"B", L"C", L"D", L"E"}) ASSERT_TRUE(strip->InsertItem(t, -1));
    EXPECT_EQ(L"A,B,C,D,E", Titles(strip));
    ExpectConsistent(strip);
    auto seen = host->Take();
    ASSERT_EQ(5u, seen.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(EVT_CUSTOMTAB_NEW, seen[i].id);
        EXPECT_EQ(L"on_customtab_new", seen[i].name);
        EXPECT_EQ(i, seen[i].a);
        EXPECT_EQ(strip->GetItem(i), seen[i].tab);
        EXPECT_EQ(strip, seen[i].sender);
    }
    EXPECT_EQ(-1, strip->GetCurSel()) << "inserting selects nothing by itself";
    EXPECT_EQ(L"C", strip->GetItem(2)->GetToolTipText());
}

TEST_F(TabStrip, InsertingOutsideTheRangeAppendsAndInsertingInsideShiftsTheLaterTabs)
{
    Open();
    strip->InsertItem(L"A", -1);
    // With one tab present, 7 is out of range and -5 is no place either, so both append: A,B,C. X
    // at 1 then gives A,X,B,C, and Y at 0 gives Y,A,X,B,C.
    strip->InsertItem(L"B", 7);
    strip->InsertItem(L"C", -5);
    strip->InsertItem(L"X", 1);
    strip->InsertItem(L"Y", 0);
    EXPECT_EQ(L"Y,A,X,B,C", Titles(strip));
    ExpectConsistent(strip);
    // Orders follow the calls: A 0, B 1, C 2, X 3, Y 4. Later insertions move the indexes but
    // leave the orders as they were.
    EXPECT_EQ(4, strip->GetItem(0)->GetOrder()) << "order is the rank by insertion";
    EXPECT_EQ(3, strip->GetItem(2)->GetOrder());
}

TEST_F(TabStrip, TheHomeTabTakesIndexZeroAndHasNoCloseButton)
{
    Open();
    strip->InsertItem(L"A", -1);
    strip->InsertItem(L"B", -1);
    host->Take();
    // Inserted last but placed first: A and B move from 0 and 1 to 1 and 2, and the event reports
    // index 0.
    ASSERT_TRUE(strip->InsertHomeItem(L"首页"));
    EXPECT_EQ(L"首页,A,B", Titles(strip));
    ExpectConsistent(strip);
    SCustomTab* home = strip->GetHomeItem();
    ASSERT_EQ(home, strip->GetItem(0));
    EXPECT_FALSE(home->AllowClose());
    EXPECT_EQ(nullptr, CloseButton(home));
    EXPECT_NE(nullptr, CloseButton(strip->GetItem(1)));
    auto seen = host->Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0, seen[0].a);
    // An ordinary tab asked for index 0 goes after the home tab.
    strip->InsertItem(L"C", 0);
    EXPECT_EQ(L"首页,C,A,B", Titles(strip));
    EXPECT_EQ(1, host->Take().at(0).a);
    ASSERT_TRUE(Settle(strip));
    RECT r = home->GetWindowRect();
    // The strip's pos starts at 16, and the home tab sits at its very left.
    EXPECT_EQ(16, r.left);
    EXPECT_EQ(76, r.right - r.left) << "home width from its own template";
    EXPECT_EQ(16 + 76, strip->GetItem(1)->GetWindowRect().left);
}

TEST_F(TabStrip, ATabOpenedWhereItStartsGetsItsCloseButtonAtItsRightEdge)
{
    // After the home tab of a strip already laid out, a new tab starts where it
    // ends, so no move lays out its children: the close button must be placed anyway.
    Open();
    ASSERT_TRUE(strip->InsertHomeItem(L"首页"));
    ASSERT_TRUE(Settle(strip));
    ASSERT_TRUE(strip->InsertItem(L"A", -1));
    ASSERT_TRUE(Settle(strip));
    SCustomTab* tab = strip->GetItem(1);
    SWindow* close = CloseButton(tab);
    ASSERT_NE(nullptr, close);
    RECT t = tab->GetWindowRect(), c = close->GetWindowRect();
    EXPECT_EQ(20, c.right - c.left);
    EXPECT_EQ(20, c.bottom - c.top);
    // The offset of -1,0 in closeBtnStyle moves the button left by its own width, so it is the
    // right edge that stands 6 from the tab's edge, not the left one.
    EXPECT_EQ(t.right - 6, c.right) << "pos -6 from the tab's right edge";
    EXPECT_EQ(t.top + 6, c.top);
}

TEST_F(TabStrip, SelectingMovesTheCheckedStateAndReportsOldAndNewIndex)
{
    Open();
    OpenFive();
    // The rows run in order on one strip, each starting from the selection the row before left.
    // With five tabs, 5 and -2 are no valid index and change nothing, while -1 is valid and clears
    // the selection. expectOld is read only where changes is true.
    struct Case {
        int index;
        bool changes;
        int expectOld;
    } cases[] = {
        {2, true, -1}, {2, false, 0}, {5, false, 0}, {-2, false, 0}, {4, true, 2}, {-1, true, 4}, {-1, false, 0}, {0, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        int before = strip->GetCurSel();
        strip->SetCurSel(c.index);
        auto seen = host->Take();
        if (!c.changes) {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(before, strip->GetCurSel());
            continue;
        }
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(EVT_CUSTOMTAB_SELCHANGED, seen[0].id);
        EXPECT_EQ(L"on_customtab_sel_changed", seen[0].name);
        EXPECT_EQ(c.expectOld, seen[0].a);
        EXPECT_EQ(c.index, seen[0].b);
        EXPECT_EQ(c.index, strip->GetCurSel());
        // For index -1 this expects every tab to be unchecked.
        for (int i = 0; i < strip->GetItemCount(); ++i) EXPECT_EQ(i == c.index, strip->GetItem(i)->IsChecked()) << i;
    }
}

TEST_F(TabStrip, SelectReturnsWhatTheHandlerMadeOfTheEvent)
{
    Open();
    OpenFive();
    // The result tells whether the event was handled, not whether the selection moved: this call
    // does select tab 1.
    EXPECT_FALSE(strip->SetCurSel(1)) << "nobody handled it";
    host->OnEvent(L"tab_head", EventCustomTabSelChanged::kId, [](EventArgs&) {});
    EXPECT_TRUE(strip->SetCurSel(2));
    // An unchanged selection raises no event, so the handler that is now in place makes no
    // difference.
    EXPECT_FALSE(strip->SetCurSel(2)) << "unchanged";
}

TEST_F(TabStrip, ClickingATabSelectsIt)
{
    Open();
    OpenFive();
    ASSERT_NE(nullptr, strip->GetItem(3));
    // Goes through the host's mouse messages, so the test also covers finding the tab under the
    // pointer.
    Click(*host, Centre(strip->GetItem(3)->GetWindowRect()));
    EXPECT_EQ(3, strip->GetCurSel());
    auto seen = host->Take();
    // Only the first event is checked, as a click may raise others after the selection change.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(EVT_CUSTOMTAB_SELCHANGED, seen[0].id);
    EXPECT_EQ(3, seen[0].b);
}

TEST_F(TabStrip, ClosingAMiddleTabRenumbersTheLaterTabsAndKeepsTheSelection)
{
    Open();
    OpenFive();
    strip->SetCurSel(3);
    host->Take();
    SCustomTab* b = strip->GetItem(1);
    // The close event comes while the tab is still in its place.
    int indexDuringEvent = -2;
    host->OnEvent(L"tab_head", EventCustomTabClose::kId, [&](EventArgs& e) {
        auto& c = static_cast<EventCustomTabClose&>(e);
        indexDuringEvent = strip->GetItem(c.index) == c.tab ? c.index : -1;
    });
    SWindow* closeButton = CloseButton(b);
    ASSERT_NE(nullptr, closeButton);
    Click(*host, Centre(closeButton->GetWindowRect()));

    EXPECT_EQ(1, indexDuringEvent);
    EXPECT_EQ(L"A,C,D,E", Titles(strip));
    ExpectConsistent(strip);
    // Closing B moves D from index 3 to 2. The selection follows the tab rather than the number,
    // and that renumbering is not reported as a selection change.
    EXPECT_EQ(2, strip->GetCurSel()) << "D stays selected under its new index";
    EXPECT_EQ(L"D", strip->GetSelectedItem()->GetWindowText());
    auto seen = host->Take();
    ASSERT_EQ(1u, seen.size()) << "no selection event from a close";
    EXPECT_EQ(L"on_customtab_close", seen[0].name);
    EXPECT_EQ(EVT_CUSTOMTAB_CLOSE, seen[0].id);
    // The index B had before it was removed.
    EXPECT_EQ(1, seen[0].a);
}

TEST_F(TabStrip, AMiddleClickClosesAnOrdinaryTabPressedAndReleasedOnIt)
{
    Open();
    OpenFive();
    ASSERT_TRUE(strip->InsertHomeItem(L"home"));
    ASSERT_EQ(L"home,A,B,C,D,E", Titles(strip));
    ASSERT_TRUE(Settle(strip));
    host->Take();
    // Presses the middle button on one tab and releases it on another or the same one. The move
    // between the two lets the strip see the pointer leave the pressed tab.
    auto middle = [&](SCustomTab* down, SCustomTab* up) {
        host->SendMessage(WM_MOUSEMOVE, 0, PointParam(Centre(down->GetWindowRect())));
        host->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, PointParam(Centre(down->GetWindowRect())));
        host->SendMessage(WM_MOUSEMOVE, MK_MBUTTON, PointParam(Centre(up->GetWindowRect())));
        host->SendMessage(WM_MBUTTONUP, 0, PointParam(Centre(up->GetWindowRect())));
    };
    // Index 2 is B, since the home tab holds 0 and A holds 1.
    middle(strip->GetItem(2), strip->GetItem(2));
    EXPECT_EQ(L"home,A,C,D,E", Titles(strip));
    auto seen = host->Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(EVT_CUSTOMTAB_CLOSE, seen[0].id);
    EXPECT_EQ(2, seen[0].a);
    ExpectConsistent(strip);
    ASSERT_TRUE(Settle(strip));
    // Released on another tab, or on the home tab, which never closes: nothing.
    middle(strip->GetItem(1), strip->GetItem(3));
    // Closing B left A at 1 and D at 3, so the press on A above ended on D.
    middle(strip->GetItem(0), strip->GetItem(0));
    EXPECT_EQ(L"home,A,C,D,E", Titles(strip));
    EXPECT_TRUE(host->Take().empty());
}

TEST_F(TabStrip, ClosingTheSelectedTabLeavesNoSelection)
{
    Open();
    OpenFive();
    // The counterpart of closing another tab: here the selected tab itself goes, and no neighbour
    // takes its place.
    strip->SetCurSel(2);
    host->Take();
    SCustomTab* c = strip->GetItem(2);
    Click(*host, Centre(CloseButton(c)->GetWindowRect()));
    EXPECT_EQ(L"A,B,D,E", Titles(strip));
    EXPECT_EQ(-1, strip->GetCurSel());
    EXPECT_EQ(nullptr, strip->GetSelectedItem());
    for (int i = 0; i < strip->GetItemCount(); ++i) EXPECT_FALSE(strip->GetItem(i)->IsChecked());
    ExpectConsistent(strip);
    // Selection works again afterwards, reported from "none".
    host->Take();
    strip->SetCurSel(0);
    auto seen = host->Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(-1, seen[0].a);
}

// Traced for E: the outer call raises the first event, its handler closes E again, and that nested
// call raises the second event and removes the tab. The outer call then finds E gone, must not
// touch it again, and still returns true.
TEST_F(TabStrip, ClosingFromTheCloseEventItselfDoesNotCloseTwice)
{
    Open();
    OpenFive();
    int closes = 0;
    host->OnEvent(L"tab_head", EventCustomTabClose::kId, [&](EventArgs& e) {
        // Without the check for the first call, each nested close would raise another event and
        // the handler would never come to an end.
        if (++closes == 1) strip->CloseItem(static_cast<EventCustomTabClose&>(e).tab);
    });
    EXPECT_TRUE(strip->CloseItem(strip->GetItem(4)));
    EXPECT_EQ(L"A,B,C,D", Titles(strip));
    EXPECT_EQ(2, closes) << "the nested close reports, then finds the tab gone";
    EXPECT_FALSE(strip->CloseItem(nullptr));
}

TEST_F(TabStrip, AfterClosingTheTabsSlideIntoTheGap)
{
    Open();
    OpenFive();
    // Read before the close, because afterwards index 1 is C and B no longer exists.
    RECT bSlot = strip->GetItem(1)->GetWindowRect();
    strip->CloseItem(strip->GetItem(1));
    ASSERT_TRUE(Settle(strip));
    RECT c = strip->GetItem(1)->GetWindowRect();
    EXPECT_EQ(bSlot.left, c.left);
    EXPECT_EQ(bSlot.right, c.right);
}

// Widths with the main window's values: home tab 76, new-tab button hidden,
// desired 160, the strip growing up to 930.
TEST_F(TabStrip, TheStripGrowsWithItsTabsUntilTheLimitThenTheTabsShrink)
{
    Open();
    strip->InsertHomeItem(L"首页");
    ASSERT_TRUE(Settle(strip));
    RECT r = strip->GetWindowRect();
    EXPECT_EQ(78, r.right - r.left) << "home tab alone";
    // The strip is 2 wider than its tabs: one tab gives 2 + 76 + 160 = 238, five give 878. Six
    // would need 1038, over the limit of 930, so the tabs share 930 - 76 = 854: 854 / 6 = 142, 854
    // / 7 = 122, 854 / 12 = 71, each rounded down.
    struct Row {
        int tabs, stripWidth, tabWidth;
    } rows[] = {{1, 238, 160}, {2, 398, 160}, {4, 718, 160}, {5, 878, 160}, {6, 930, 142}, {7, 930, 122}, {12, 930, 71}};
    // The rows add to the same strip, so their tab counts must rise from row to row.
    int opened = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tabs);
        while (opened < row.tabs) strip->InsertItem(L"tab", -1), ++opened;
        ASSERT_TRUE(Settle(strip));
        r = strip->GetWindowRect();
        EXPECT_EQ(row.stripWidth, r.right - r.left);
        // Starts at 1 because the home tab keeps its own width, checked below, however narrow the
        // others become.
        for (int i = 1; i < strip->GetItemCount(); ++i) EXPECT_EQ(row.tabWidth, TabWidth(strip->GetItem(i))) << i;
        EXPECT_EQ(76, TabWidth(strip->GetItem(0)));
        // Tabs sit side by side from the strip's left edge.
        int x = r.left;
        for (int i = 0; i < strip->GetItemCount(); ++i) {
            EXPECT_EQ(x, strip->GetItem(i)->GetWindowRect().left) << i;
            x = strip->GetItem(i)->GetWindowRect().right;
        }
    }
}

// Shrink to fit in strips of fixed width: tab width = desired until the tabs
// need all of the room left by the home tab and the new-tab button.
TEST_F(TabStrip, TabWidthsForFixedStripWidths)
{
    // Divisions round down: 479 / 3 gives 159, and (400 - 76 - 40) / 3 = 284 / 3 gives 94. In the
    // last row 100 - 76 - 40 is -16, which must end as a width of 0.
    struct Row {
        const char* pos;  // strip width by its pos
        bool home;
        bool newButton;
        int ordinary;
        int expect;
    } rows[] = {
        {"16,5,@500,@33", false, false, 3, 160},  // 480 < 500
        {"16,5,@480,@33", false, false, 3, 160},  // 480 = 480: the tabs share it
        {"16,5,@479,@33", false, false, 3, 159},
        {"16,5,@400,@33", false, false, 3, 133},
        {"16,5,@400,@33", true, false, 3, 108},   // (400 - 76) / 3
        {"16,5,@400,@33", true, true, 3, 94},     // (400 - 76 - 40) / 3
        {"16,5,@400,@33", false, true, 1, 160},
        {"16,5,@100,@33", true, true, 2, 0},      // no room at all: zero, not negative
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pos) + " home=" + std::to_string(row.home) + " new=" + std::to_string(row.newButton) +
                     " n=" + std::to_string(row.ordinary));
        std::string children = std::string(R"(<tabStyle skin="skin_custom_tab_normal"/>)") +
                               R"(<tabHomeStyle size="76,33" skin="skin_custom_tab_home"/>)" +
                               R"(<newBtnStyle size="40,30" skin="skin_custom_tab_new" show=")" + (row.newButton ? "1" : "0") + "\"/>";
        // Without enableAutoResizeWidth the strip keeps the width its pos gives it, which is what
        // makes these rows differ from the growing strip above.
        std::string layout = StripLayout("tabDesiredSize=\"160\"", children);
        size_t p = layout.find("16,5,500,@33");
        // Relies on the exact pos text in StripLayout(). If that text changes, find() returns npos
        // and replace() throws.
        layout.replace(p, strlen("16,5,500,@33"), row.pos);
        // All the rows add to one application, so each needs a layout name of its own: the row's
        // place in the array gives fixed0, fixed1 and so on.
        std::wstring name = L"fixed" + std::to_wstring(&row - rows);
        app.AddLayout(name, layout);
        StripHost rowHost((L"LAYOUT:" + name).c_str());
        ASSERT_NE(nullptr, rowHost.Create(nullptr));
        SCustomTabCtrl* s = rowHost.Strip();
        if (row.home) s->InsertHomeItem(L"h");
        for (int i = 0; i < row.ordinary; ++i) s->InsertItem(L"t", -1);
        ASSERT_TRUE(Settle(s));
        for (int i = row.home ? 1 : 0; i < s->GetItemCount(); ++i) EXPECT_EQ(row.expect, TabWidth(s->GetItem(i))) << i;
        // Left out for the row without room, where the tabs have no width to place the button
        // after.
        if (row.newButton && row.expect > 0) {
            RECT nb = s->GetNewButton()->GetWindowRect();
            EXPECT_EQ(s->GetItem(s->GetItemCount() - 1)->GetWindowRect().right, nb.left) << "new-tab button after the last tab";
            EXPECT_EQ(40, nb.right - nb.left);
        }
        rowHost.DestroyWindow();
    }
}

TEST_F(TabStrip, VerticalStripsStackTabsAndShrinkTheirHeight)
{
    std::string children = R"(<tabStyle skin="skin_custom_tab_normal"/>)";
    std::string layout = StripLayout(R"(tabAlign="vertical" tabDesiredSize="30")", children);
    layout.replace(layout.find("16,5,500,@33"), strlen("16,5,500,@33"), "10,0,@120,@100");
    // The caption is normally a band 38 high; for a strip 100 high it is stretched over the whole
    // root.
    layout.replace(layout.find("0,0,-0,38"), strlen("0,0,-0,38"), "0,0,-0,-0");
    app.AddLayout(L"vertical", layout);
    StripHost vhost(L"LAYOUT:vertical");
    ASSERT_NE(nullptr, vhost.Create(nullptr));
    SCustomTabCtrl* s = vhost.Strip();
    ASSERT_TRUE(s->IsVertical());
    // Three tabs need 90 of the strip's 100, so they keep their desired height of 30.
    for (int i = 0; i < 3; ++i) s->InsertItem(L"t", -1);
    ASSERT_TRUE(Settle(s));
    EXPECT_EQ(30, s->GetItem(0)->GetWindowRect().bottom - s->GetItem(0)->GetWindowRect().top);
    EXPECT_EQ(s->GetItem(0)->GetWindowRect().bottom, s->GetItem(1)->GetWindowRect().top);
    s->InsertItem(L"t", -1);  // 4 × 30 ≥ 100
    ASSERT_TRUE(Settle(s));
    for (int i = 0; i < 4; ++i) {
        RECT r = s->GetItem(i)->GetWindowRect();
        // Four tabs would need 120, so they share the height: 100 / 4 = 25. The width is the
        // strip's own 120 and does not depend on the number of tabs.
        EXPECT_EQ(25, r.bottom - r.top) << i;
        EXPECT_EQ(120, r.right - r.left) << i;
    }
    vhost.DestroyWindow();
}

TEST_F(TabStrip, ANewTabSlidesInFromTheRightOfItsNeighbourAndEndsInItsSlot)
{
    Open();
    strip->InsertItem(L"A", -1);
    ASSERT_TRUE(Settle(strip));
    RECT a = strip->GetItem(0)->GetWindowRect();
    strip->InsertItem(L"B", -1);
    SCustomTab* b = strip->GetItem(1);
    RECT start = b->GetWindowRect();
    // It starts at its neighbour's right edge, which with the grown strip is its slot.
    EXPECT_EQ(a.right, start.left);
    // B has its full width from the start and is already in its slot, so there is nothing to
    // slide.
    EXPECT_EQ(160, start.right - start.left);
    EXPECT_FALSE(b->IsAnimating());

    // Read before the insertion, because the strip grows with the new tab and its right edge
    // moves.
    int rightEdge = strip->GetClientRect().right;
    strip->InsertItem(L"C", 0);  // C pushes A and B along; C comes in from the strip's old right edge
    SCustomTab* c = strip->GetItem(0);
    RECT cStart = c->GetWindowRect();
    EXPECT_EQ(rightEdge, cStart.left);
    EXPECT_EQ(rightEdge + 160, cStart.right);
    EXPECT_TRUE(c->IsAnimating());
    EXPECT_TRUE(strip->GetItem(1)->IsAnimating());
    // The checks below need a moment in mid-slide, so the slide must last longer than this.
    Pump(80);
    RECT mid = c->GetWindowRect();
    EXPECT_LT(mid.left, cStart.left) << "moving left";
    EXPECT_GT(mid.left, strip->GetWindowRect().left) << "not there yet";
    ASSERT_TRUE(Settle(strip));
    // After the slide the three tabs fill slots of 160 side by side, at the full height of the
    // strip.
    int x = strip->GetWindowRect().left;
    for (int i = 0; i < 3; ++i) {
        RECT r = strip->GetItem(i)->GetWindowRect();
        EXPECT_EQ(x, r.left) << i;
        EXPECT_EQ(x + 160, r.right) << i;
        EXPECT_EQ(strip->GetWindowRect().top, r.top);
        EXPECT_EQ(strip->GetWindowRect().bottom, r.bottom);
        x = r.right;
    }
}

TEST_F(TabStrip, DraggingATabPastItsNeighboursCentreSwapsThemAndTheReleaseSettlesBoth)
{
    Open(R"(tabDesiredSize="160" enableDrag="1")");
    OpenFive();
    SCustomTab* b = strip->GetItem(1);
    SCustomTab* c = strip->GetItem(2);
    // The slots are kept as they were before the drag; all later positions are measured against
    // them, because the tabs themselves move.
    RECT bSlot = b->GetWindowRect(), cSlot = c->GetWindowRect();
    POINT p = Centre(bSlot);
    host->SendMessage(WM_MOUSEMOVE, 0, PointParam(p));
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    // Short of C's centre: B follows the pointer, nothing swaps.
    POINT q{p.x + 60, p.y};
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(q));
    EXPECT_EQ(bSlot.left + 60, b->GetWindowRect().left);
    EXPECT_EQ(L"A,B,C,D,E", Titles(strip));
    // Past C's centre: C jumps into B's old slot at once.
    POINT r{Centre(cSlot).x + 5, p.y};
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(r));
    EXPECT_EQ(L"A,C,B,D,E", Titles(strip));
    ExpectConsistent(strip);
    EXPECT_EQ(bSlot.left, c->GetWindowRect().left);
    EXPECT_FALSE(c->IsAnimating());
    // The dragged tab keeps its distance to the pointer even after the swap: its left edge has
    // moved by just as much as the pointer has since the press.
    EXPECT_EQ(bSlot.left + (r.x - p.x), b->GetWindowRect().left) << "B still under the pointer";
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(r));
    EXPECT_EQ(2, strip->GetCurSel()) << "the release selects the dragged tab";
    ASSERT_TRUE(Settle(strip));
    // Only the release puts B into a slot: until then it stood where the pointer had taken it, 5
    // too far to the right.
    EXPECT_EQ(cSlot.left, b->GetWindowRect().left);
    EXPECT_EQ(bSlot.left, c->GetWindowRect().left);
    // Back again to the left, past A.
    SCustomTab* a = strip->GetItem(0);
    p = Centre(c->GetWindowRect());
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    // Reaching 2 inside A's right edge is enough for the swap to the left.
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(POINT{a->GetWindowRect().right - 2, p.y}));
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(POINT{a->GetWindowRect().right - 2, p.y}));
    EXPECT_EQ(L"C,A,B,D,E", Titles(strip));
    ExpectConsistent(strip);
}

TEST_F(TabStrip, WithDragDisabledPressingAndMovingLeavesTheTabAndTheReleaseSelects)
{
    Open();  // the main window's values: enableDrag="0"
    OpenFive();
    SCustomTab* b = strip->GetItem(1);
    RECT bSlot = b->GetWindowRect();
    POINT p = Centre(bSlot);
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    // B is 160 wide and so reaches 80 to each side of its centre: 200 lies over C. The second move
    // brings the pointer back onto B, so that the release happens on the tab that was pressed.
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(POINT{p.x + 200, p.y}));
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(POINT{p.x + 20, p.y}));
    RECT now = b->GetWindowRect();
    // The whole rectangle is compared, so neither a shift nor a change of size would pass.
    EXPECT_TRUE(EqualRect(&bSlot, &now));
    EXPECT_EQ(L"A,B,C,D,E", Titles(strip));
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(POINT{p.x + 20, p.y}));
    EXPECT_EQ(1, strip->GetCurSel());
}

TEST_F(TabStrip, TheHomeTabIsNeitherDraggedNorDisplaced)
{
    // Dragging is switched on here; otherwise the home tab would stay in place for that reason
    // alone.
    Open(R"(tabDesiredSize="160" enableDrag="1")");
    strip->InsertHomeItem(L"首页");
    strip->InsertItem(L"A", -1);
    strip->InsertItem(L"B", -1);
    ASSERT_TRUE(Settle(strip));
    SCustomTab* home = strip->GetHomeItem();
    RECT homeSlot = home->GetWindowRect();
    // Dragging A to the far left, over the home tab.
    POINT p = Centre(strip->GetItem(1)->GetWindowRect());
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    // Ends inside the home tab, 3 from its right edge, where an ordinary neighbour would have
    // given way.
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(POINT{homeSlot.right - 3, p.y}));
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(POINT{homeSlot.right - 3, p.y}));
    EXPECT_EQ(L"首页,A,B", Titles(strip));
    // Dragging the home tab itself.
    p = Centre(homeSlot);
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, PointParam(POINT{p.x + 300, p.y}));
    RECT homeNow = home->GetWindowRect();
    // Checked while the button is still down: the home tab must not even follow the pointer.
    EXPECT_TRUE(EqualRect(&homeSlot, &homeNow));
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(POINT{p.x + 300, p.y}));
    ASSERT_TRUE(Settle(strip));
    EXPECT_EQ(home, strip->GetItem(0));
    ExpectConsistent(strip);
}

TEST_F(TabStrip, ADoubleClickIsReportedByTheTabWithItsOrderAndIndex)
{
    Open();
    OpenFive();
    strip->InsertItem(L"F", 0);  // F: order 5, index 0; A: order 0, index 1
    ASSERT_TRUE(Settle(strip));
    host->Take();
    int stripSaw = 0;
    // Counts the event and returns false, which leaves it unhandled, so this subscriber does not
    // stop the event on its way.
    strip->SubscribeEvent(EventCustomTabDbClick::kId, [&](EventArgs&) { return ++stripSaw, false; });
    SCustomTab* f = strip->GetItem(0);
    POINT pt = Centre(f->GetWindowRect());
    // The order in which Windows sends a double click: the second press arrives as
    // WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN.
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(pt));
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(pt));
    host->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam(pt));
    host->SendMessage(WM_LBUTTONUP, 0, PointParam(pt));
    auto seen = host->Take();
    int dbclicks = 0;
    for (const auto& s : seen) {
        // The first click also selects F, so the record holds a selection change that is passed
        // over here.
        if (s.id != EVT_CUSTOMTAB_DBCLICK) continue;
        ++dbclicks;
        EXPECT_EQ(L"on_customtab_dbclick", s.name);
        // The sender is the tab, unlike the insertion event, whose sender is the strip.
        EXPECT_EQ(f, s.sender);
        EXPECT_EQ(5, s.a);
        EXPECT_EQ(0, s.b);
    }
    EXPECT_EQ(1, dbclicks);
    EXPECT_EQ(0, stripSaw) << "the strip's own subscribers do not see it";
    EXPECT_EQ(0, strip->GetCurSel());
}

TEST_F(TabStrip, EventIdsAndNames)
{
    SCustomTab* none = nullptr;
    struct Row {
        std::unique_ptr<EventArgs> e;
        int id;
        const wchar_t* name;
    };
    // Filled by push_back because a row owns its event and cannot be copied, as a braced list of
    // rows would require.
    std::vector<Row> rows;
    // The ids and names are written out rather than taken from the constants, so a change to any
    // of them fails here.
    rows.push_back({std::make_unique<EventCustomTabNew>(none, 0), 10000440, L"on_customtab_new"});
    rows.push_back({std::make_unique<EventCustomTabClose>(none, 0), 10000441, L"on_customtab_close"});
    rows.push_back({std::make_unique<EventCustomTabSelChanged>(-1, 0), 10000442, L"on_customtab_sel_changed"});
    rows.push_back({std::make_unique<EventCustomTabDbClick>(0, 0), 10000443, L"on_customtab_dbclick"});
    for (const auto& r : rows) {
        EXPECT_EQ(r.id, r.e->GetID());
        EXPECT_STREQ(r.name, r.e->name);
    }
}

TEST_F(TabStrip, TheMainWindowSeesTheEventsByTheStripsName)
{
    Open();
    std::vector<std::wstring> log;
    host->OnEvent(L"tab_head", EventCustomTabNew::kId, [&](EventArgs& e) {
        // Logged before the selection is made, because SetCurSel() runs the other handler before
        // it returns; the other way round, "sel" would come before "new".
        log.push_back(L"new " + std::to_wstring(static_cast<EventCustomTabNew&>(e).index));
        strip->SetCurSel(static_cast<EventCustomTabNew&>(e).index);
    });
    host->OnEvent(L"tab_head", EventCustomTabSelChanged::kId, [&](EventArgs& e) {
        auto& s = static_cast<EventCustomTabSelChanged&>(e);
        log.push_back(L"sel " + std::to_wstring(s.oldIndex) + L">" + std::to_wstring(s.newIndex));
    });
    strip->InsertHomeItem(L"首页");
    strip->InsertItem(L"A", -1);
    // Selecting from within the insertion event works, so a tab is already in the strip under its
    // index when it is announced.
    std::vector<std::wstring> expect{L"new 0", L"sel -1>0", L"new 1", L"sel 0>1"};
    EXPECT_EQ(expect, log);
}

TEST_F(TabStrip, TabsFromTheLayoutGetTheirTemplateAndCloseButtonsAndSelectOnClick)
{
    // The tabs stand before closeBtnStyle and newBtnStyle on purpose of the test: they must get
    // their close buttons whatever the order of the elements. The unknown element bogus is passed
    // over, which leaves three tabs.
    std::string children = R"(
      <tabStyle textInset="3,0,27,0" skin="skin_custom_tab_normal" colorText="#333333"/>
      <tabs>
        <customTab text="one"/>
        <customTab text="two" allowClose="0"/>
        <customTab text="three" textInset="0x4,0,0,0"/>
        <bogus/>
      </tabs>
      <closeBtnStyle name="tabCloseBtn" pos="-6,6" offset="-1,0" skin="skin_custom_tab_close"/>
      <newBtnStyle size="40,30" skin="skin_custom_tab_new"/>)";
    Open(R"(tabDesiredSize="120")", children);
    ASSERT_EQ(3, strip->GetItemCount());
    EXPECT_EQ(L"one,two,three", Titles(strip));
    ExpectConsistent(strip);
    EXPECT_NE(nullptr, CloseButton(strip->GetItem(0)));
    EXPECT_EQ(nullptr, CloseButton(strip->GetItem(1)));
    EXPECT_EQ(3, strip->GetItem(0)->TextInset().left);
    EXPECT_EQ(27, strip->GetItem(0)->TextInset().right);
    // 0x4 is read as hexadecimal. The tab's own value replaces the template's 3,0,27,0 as a whole,
    // so the right inset becomes 0 rather than staying 27.
    EXPECT_EQ(4, strip->GetItem(2)->TextInset().left) << "the tab's own node after the template";
    EXPECT_EQ(0, strip->GetItem(2)->TextInset().right);
    ASSERT_TRUE(Settle(strip));
    EXPECT_EQ(120, TabWidth(strip->GetItem(1)));
    Click(*host, Centre(strip->GetItem(1)->GetWindowRect()));
    EXPECT_EQ(1, strip->GetCurSel());
    // The close button sits at the tab's right, 6 from the edge.
    RECT tab = strip->GetItem(0)->GetWindowRect(), close = CloseButton(strip->GetItem(0))->GetWindowRect();
    EXPECT_EQ(tab.right - 6, close.right);
    EXPECT_EQ(tab.top + 6, close.top);
    // The new-tab button appends an untitled tab.
    host->Take();
    // This layout's newBtnStyle has no show attribute, unlike the default children, and the button
    // is there to be clicked.
    Click(*host, Centre(strip->GetNewButton()->GetWindowRect()));
    ASSERT_EQ(4, strip->GetItemCount());
    EXPECT_EQ(L"", strip->GetItem(3)->GetWindowText());
    EXPECT_NE(nullptr, CloseButton(strip->GetItem(3)));
}

TEST_F(TabStrip, AttributeValuesThatCannotBeReadFailAndKeepTheDefaults)
{
    // No attributes on the strip and an empty tabStyle, so what is read back below can only be the
    // built-in defaults.
    Open("", R"(<tabStyle/>)");
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT expect;
    } cases[] = {
        {L"tabDesiredSize", L"abc", E_FAIL},  {L"tabDesiredSize", L"", E_FAIL},       {L"tabDesiredSize", L"-5", E_FAIL},
        {L"autoResizeWidth", L"12px", E_FAIL}, {L"enableDrag", L"yes", E_FAIL},       {L"enableAutoResizeWidth", L"0x", E_FAIL},
        {L"tabAlign", L"Vertical", E_FAIL},   {L"tabAlign", L"", E_FAIL},            {L"TABALIGN", L"diagonal", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.name) + L"=" + c.value);
        EXPECT_EQ(c.expect, strip->SetAttribute(c.name, c.value));
    }
    EXPECT_EQ(200, strip->TabDesiredSize());
    EXPECT_EQ(500, strip->AutoResizeWidth());
    EXPECT_TRUE(strip->IsDragEnabled());
    EXPECT_FALSE(strip->IsAutoResizeEnabled());
    EXPECT_FALSE(strip->IsVertical());

    // Good values, any case of the name, hexadecimal too.
    EXPECT_EQ(S_OK, strip->SetAttribute(L"TabDesiredSize", L"0xA0"));
    EXPECT_EQ(160, strip->TabDesiredSize());
    EXPECT_EQ(S_OK, strip->SetAttribute(L"ENABLEDRAG", L"0"));
    EXPECT_FALSE(strip->IsDragEnabled());
    EXPECT_EQ(S_OK, strip->SetAttribute(L"tabAlign", L"vertical"));
    EXPECT_TRUE(strip->IsVertical());
    // Other attributes go to the toolkit.
    EXPECT_EQ(S_OK, strip->SetAttribute(L"tip", L"tabs"));
    EXPECT_EQ(E_FAIL, strip->SetAttribute(L"colorBkgnd", L"blue"));

    strip->InsertItem(L"A", -1);
    SCustomTab* tab = strip->GetItem(0);
    // A textInset with a number of values other than four gives E_INVALIDARG; four values of which
    // one cannot be read give E_FAIL.
    struct TabCase {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT expect;
    } tabCases[] = {
        {L"textInset", L"1,2,3", E_INVALIDARG}, {L"textInset", L"1,2,3,4,5", E_INVALIDARG}, {L"textInset", L"", E_INVALIDARG},
        {L"textInset", L"1,x,3,4", E_FAIL},     {L"allowClose", L"maybe", E_FAIL},
    };
    for (const auto& c : tabCases) {
        SCOPED_TRACE(std::wstring(c.name) + L"=" + c.value);
        EXPECT_EQ(c.expect, tab->SetAttribute(c.name, c.value));
    }
    // Still 0 after "1,x,3,4": a value that fails part of the way leaves nothing of itself behind.
    EXPECT_EQ(0, tab->TextInset().left);
    EXPECT_TRUE(tab->AllowClose());
    EXPECT_EQ(S_OK, tab->SetAttribute(L"TEXTINSET", L" 1, 2 ,3,0x4"));
    EXPECT_EQ(4, tab->TextInset().bottom);
}

TEST_F(TabStrip, ALayoutWithUnreadableValuesStillBuildsWithTheDefaults)
{
    // The same kinds of bad values as above, but met while the layout is being built: they must
    // not keep the window from being created.
    Open(R"(tabDesiredSize="wide" enableDrag="?" tabAlign="sideways" autoResizeWidth="-1" enableAutoResizeWidth="on")",
         R"(<tabStyle textInset="1,2" skin="skin_custom_tab_normal"/>)");
    EXPECT_EQ(200, strip->TabDesiredSize());
    EXPECT_EQ(500, strip->AutoResizeWidth());
    EXPECT_TRUE(strip->IsDragEnabled());
    EXPECT_FALSE(strip->IsVertical());
    EXPECT_FALSE(strip->IsAutoResizeEnabled());
    strip->InsertItem(L"A", -1);
    ASSERT_TRUE(Settle(strip));
    // The default desired size is not just stored but used: the single tab is 200 wide.
    EXPECT_EQ(200, TabWidth(strip->GetItem(0)));
    EXPECT_EQ(0, strip->GetItem(0)->TextInset().left);
}

TEST_F(TabStrip, TheGrownStripKeepsItsWidthWhenTheWindowIsResized)
{
    Open();
    strip->InsertHomeItem(L"首页");
    for (int i = 0; i < 3; ++i) strip->InsertItem(L"t", -1);
    ASSERT_TRUE(Settle(strip));
    RECT before = strip->GetWindowRect();
    // 78 is the strip with the home tab alone, and each further tab adds 160, which makes 558.
    EXPECT_EQ(78 + 3 * 160, before.right - before.left);
    SetWindowPos(host->GetHwnd(), nullptr, 0, 0, 1300, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(Settle(strip));
    RECT after = strip->GetWindowRect();
    // The layout's pos still holds the strip's original width, so a layout pass that went back to
    // it would lose the growth.
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(160, TabWidth(strip->GetItem(3)));
}

TEST_F(TabStrip, DestroyingTheWindowLetsGoOfTheTimeline)
{
    Open();
    OpenFive();
    // Inserting at the front pushes the other five along, so the window is destroyed in the middle
    // of a slide.
    strip->InsertItem(L"F", 0);
    EXPECT_TRUE(strip->IsAnimating());
    host->DestroyWindow();
    Pump(50);  // frames after the window is gone must not reach the strip
    // The second round of frames comes after the host object itself is gone, not just its window.
    host.reset();
    Pump(20);
}

TEST_F(TabStrip, SizesAreScaledWithTheWindow)
{
    app.AddLayout(L"scaled", StripLayout(kMainStripAttrs));
    // The variable holds for the whole process, so it is set just around the creation of this
    // window and put back at once, before any check can end the test.
    SetEnvironmentVariableW(L"QB_UI_SCALE", L"150");
    StripHost scaled(L"LAYOUT:scaled");
    HWND hwnd = scaled.Create(nullptr);
    SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
    ASSERT_NE(nullptr, hwnd);
    SCustomTabCtrl* s = scaled.Strip();
    s->InsertHomeItem(L"首页");
    s->InsertItem(L"A", -1);
    ASSERT_TRUE(Settle(s));
    // Half as much again as the layout's sizes: 76 becomes 114 and 160 becomes 240. The 2 the
    // strip has beyond its tabs stays 2.
    EXPECT_EQ(114, TabWidth(s->GetItem(0)));
    EXPECT_EQ(240, TabWidth(s->GetItem(1)));
    RECT r = s->GetWindowRect();
    EXPECT_EQ(2 + 114 + 240, r.right - r.left);
    scaled.DestroyWindow();
}

TEST_F(TabStrip, MovingTheStripToAnotherWindowMovesItsTimeline)
{
    Open();
    app.AddLayout(L"second", StripLayout(kMainStripAttrs));
    StripHost second(L"LAYOUT:second");
    ASSERT_NE(nullptr, second.Create(nullptr));
    SWindow* caption = strip->GetParent();
    SWindow* otherCaption = second.Strip()->GetParent();
    // Ownership passes through moved into the second window's tree. The object stays the same, so
    // the strip pointer can still be used below.
    std::unique_ptr<SWindow> moved = caption->RemoveChild(strip);
    ASSERT_TRUE(moved);
    otherCaption->InsertChild(std::move(moved));
    host->DestroyWindow();  // the first window's timeline is gone
    strip->InsertItem(L"A", -1);
    // Goes in front of A, which has to slide aside; appending would leave nothing to animate.
    strip->InsertItem(L"B", 0);
    EXPECT_TRUE(strip->IsAnimating());
    EXPECT_TRUE(Settle(strip)) << "frames come from the second window";
    // The strip belongs to this window now and ends with it, so the fixture's pointer must not be
    // used after this.
    second.DestroyWindow();
}
