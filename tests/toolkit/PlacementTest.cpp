// "pos"/"offset" placement and box layouts, at two window sizes.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/HostWnd.h"

using namespace qbui;

namespace {

// Lays out elements in a host window, resizes it and compares the rectangles with arithmetic on
// the window size. Resize changes the real window, Rect looks an element up by name, and
// ExpectRect checks the four edges. Two sizes are used so that a position tied to the wrong edge
// cannot pass by chance. Expected values are pixels, which relies on the scale of 100 set before a
// host is created.
struct Placement : ::testing::Test {
    void SetUp() override
    {
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        ASSERT_TRUE(app.LoadUiDef("<uidef><skin><imglist name=\"skin_btn\" src=\"PNG:btn4v\" states=\"4\" vertical=\"1\"/></skin></uidef>"));
    }
    void Resize(SHostWnd& host, int w, int h)
    {
        // SWP_NOMOVE makes the two zeros irrelevant. SetWindowPos delivers the size messages
        // before it returns, so rectangles can be read straight away.
        SetWindowPos(host.m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    static RECT Rect(SHostWnd& host, const wchar_t* name)
    {
        SWindow* w = host.FindChildByName(name);
        // A missing element yields a rectangle that matches none of the expected ones, so the test
        // fails instead of crashing on null.
        return w ? w->GetWindowRect() : RECT{-1, -1, -1, -1};
    }
    tktest::TestApp app;
};

void ExpectRect(const RECT& r, LONG l, LONG t, LONG rr, LONG b, const char* what)
{
    EXPECT_EQ(l, r.left) << what;
    EXPECT_EQ(t, r.top) << what;
    EXPECT_EQ(rr, r.right) << what;
    EXPECT_EQ(b, r.bottom) << what;
}

} // namespace

TEST_F(Placement, PosAndOffsetFollowTheWindowSize)
{
    // A negative coordinate counts back from the parent's far edge, and -0 is that edge itself.
    // The offset is a multiple of the element's own size. At width 400, "close" starts from 400 -
    // 7 = 393 and moves left by its 20 pixel frame, giving 373 to 393.
    app.AddLayout(L"pos", R"(<host><root width="400" height="300">
      <caption name="cap" pos="0,0,-0,38">
        <imgbtn name="close" skin="skin_btn" pos="-7,7" offset="-1,0"/>
        <imgbtn name="max" skin="skin_btn" pos="-37,7" offset="-1,0"/>
        <window name="strip" pos="16,5,100,@33"/>
        <window name="user" pos="-119,7" offset="-1,0" width="100" height="24">
          <text name="nick" pos="-0,0" offset="-1,0" width="57" height="24"/>
        </window>
      </caption>
      <window name="below" pos="0,[0,-0,-0"/>
      <window name="half" pos="%50,%50,-0,-0"/>
      <window name="centred" pos="%50,%50" offset="-0.5,-0.5" width="40" height="20"/>
    </root></host>)");
    SHostWnd host(L"LAYOUT:pos");
    ASSERT_NE(nullptr, host.Create(nullptr));
    struct Size {
        int w, h;
    } sizes[] = {{400, 300}, {640, 480}};
    for (const auto& s : sizes) {
        Resize(host, s.w, s.h);
        ExpectRect(Rect(host, L"cap"), 0, 0, s.w, 38, "caption spans the width");
        ExpectRect(Rect(host, L"close"), s.w - 7 - 20, 7, s.w - 7, 17, "right-aligned by offset, skin frame size");
        ExpectRect(Rect(host, L"max"), s.w - 37 - 20, 7, s.w - 37, 17, "max");
        // The top is 5, and a height of 33 puts the bottom at 38.
        ExpectRect(Rect(host, L"strip"), 16, 5, 100, 38, "@ gives a height");
        ExpectRect(Rect(host, L"user"), s.w - 119 - 100, 7, s.w - 119, 31, "user area");
        // At width 400 the parent ends at 281, so the text runs from 224 to 281.
        ExpectRect(Rect(host, L"nick"), s.w - 119 - 57, 7, s.w - 119, 31, "inside its parent's right edge");
        ExpectRect(Rect(host, L"below"), 0, 38, s.w, s.h, "[ follows the previous sibling");
        ExpectRect(Rect(host, L"half"), s.w / 2, s.h / 2, s.w, s.h, "percent");
        // At 640 by 480 the middle is 320,240; half of 40 by 20 is taken off, so the element
        // starts at 300,230.
        ExpectRect(Rect(host, L"centred"), s.w / 2 - 20, s.h / 2 - 10, s.w / 2 + 20, s.h / 2 + 10, "half offsets centre");
    }
    // Placement attributes set at run time take effect at once.
    SWindow* strip = host.FindChildByName(L"strip");
    // The window is still 640 wide from the last pass, so the right edge is 620; the bottom is 6 +
    // 10 = 16. No resize follows, so the attribute itself must cause the layout.
    ASSERT_EQ(S_OK, strip->SetAttribute(L"pos", L"20,6,-20,@10"));
    ExpectRect(strip->GetWindowRect(), 20, 6, 640 - 20, 16, "run-time pos");
    host.DestroyWindow();
}

TEST_F(Placement, BoxLayoutsShareWhatIsLeftAndScroll)
{
    app.AddLayout(L"box", R"(<host><root width="300" height="200">
      <vbox name="col" padding="10,10,10,10" childpadding="5">
        <window name="top" height="30"/>
        <window name="fill"/>
        <hbox name="row" height="40" margin="2,0,2,0">
          <window name="left" width="50"/>
          <window name="right"/>
        </hbox>
        <window name="float" float="1" pos="5,5" width="10" height="10"/>
      </vbox>
    </root></host>)");
    SHostWnd host(L"LAYOUT:box");
    ASSERT_NE(nullptr, host.Create(nullptr));
    struct Size {
        int w, h;
    } sizes[] = {{300, 200}, {500, 400}};
    for (const auto& s : sizes) {
        Resize(host, s.w, s.h);
        // The column's padding takes 10 at the top and 10 at the bottom.
        int inner = s.h - 20;
        // Three children share the column with two gaps of 5, and the floating one takes no space.
        // At height 200 this is 180 - 30 - 40 - 10 = 100.
        int fill = inner - 30 - 40 - 2 * 5;
        ExpectRect(Rect(host, L"top"), 10, 10, s.w - 10, 40, "fixed height");
        ExpectRect(Rect(host, L"fill"), 10, 45, s.w - 10, 45 + fill, "takes the rest");
        // The left edge is 10 of padding plus 2 of margin. At height 200 the row spans 150 to 190.
        ExpectRect(Rect(host, L"row"), 12, 50 + fill, s.w - 12, 90 + fill, "margin narrows it");
        ExpectRect(Rect(host, L"left"), 12, 50 + fill, 62, 90 + fill, "fixed width");
        ExpectRect(Rect(host, L"right"), 62, 50 + fill, s.w - 12, 90 + fill, "rest of the row");
        // Measured from inside the padding: 10 + 5 = 15.
        ExpectRect(Rect(host, L"float"), 15, 15, 25, 25, "float placed by pos");
    }
    host.DestroyWindow();
}

TEST_F(Placement, ScrollingListMovesItsChildren)
{
    app.AddLayout(L"list", R"(<host><root width="200" height="100">
      <vbox name="list" vscrollbar="1">
        <window name="a" height="80"/><window name="b" height="80"/><window name="c" height="80"/>
      </vbox>
    </root></host>)");
    SHostWnd host(L"LAYOUT:list");
    ASSERT_NE(nullptr, host.Create(nullptr));
    Resize(host, 200, 100);
    auto* list = host.FindChildByName2<SBoxLayout>(L"list");
    ASSERT_NE(nullptr, list);
    // Three children of 80 make 240, less the 100 visible.
    EXPECT_EQ(140, list->GetScrollRange());
    // A wheel notch down over the list scrolls it.
    POINT screen{50, 50};
    // The wheel message carries screen coordinates, unlike the other mouse messages.
    ClientToScreen(host.m_hWnd, &screen);
    // The distance is the high word of the first parameter, and a negative value scrolls down.
    host.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(40, list->GetScrollPos());
    EXPECT_EQ(-40, Rect(host, L"a").top);
    // Far past the end, so the position is cut to 140. The last child, at 160 to 240, then ends at
    // 100, flush with the list.
    list->SetScrollPos(1000);
    EXPECT_EQ(140, list->GetScrollPos());
    EXPECT_EQ(100, Rect(host, L"c").bottom);
    // Taller window: everything fits, nothing to scroll.
    Resize(host, 200, 300);
    // The old position of 140 must fall back to 0 too, or the children would stay shifted out of
    // view.
    EXPECT_EQ(0, list->GetScrollRange());
    EXPECT_EQ(0, Rect(host, L"a").top);
    host.DestroyWindow();
}
