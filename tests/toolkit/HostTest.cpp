// Host windows: clicks and keys reach handlers by name, modal windows return
// their result, the loop ends with the main window, the timeline runs, and
// frames are painted from skins and text.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "support/ScreenCapture.h"
#include "toolkit/HostWnd.h"
#include "toolkit/MessageLoop.h"

#include <commctrl.h>

#include <cmath>
#include <map>

using namespace qbui;

namespace {

const char* kLayout = R"(<host title="host test" resizable="1" margin="4,4,4,4" minsize="120,80">
  <root colorBkgnd="#FF336699" width="240" height="160">
    <caption name="cap" pos="0,0,-0,30">
      <imgbtn name="btn_a" skin="skin_btn" pos="10,5"/>
      <imgbtn name="btn_b" skin="skin_btn" pos="40,5" tip="关闭"/>
      <imgbtn name="btn_off" skin="skin_btn" pos="70,5" enable="0"/>
    </caption>
    <text name="label" pos="10,40,-10,@40" colorText="#FF000000" font="face:宋体,size:20">汉字测试</text>
    <check name="chk" pos="10,90,100,@20" text="option"/>
  </root>
</host>)";

struct Host : ::testing::Test {
    void SetUp() override
    {
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        ASSERT_TRUE(app.LoadUiDef("<uidef><skin><imglist name=\"skin_btn\" src=\"PNG:btn4v\" states=\"4\" vertical=\"1\"/></skin></uidef>"));
        app.AddLayout(L"main", kLayout);
    }
    static LPARAM Centre(SWindow* w)
    {
        RECT r = w->GetWindowRect();
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static void Click(SHostCore& host, SWindow* w)
    {
        host.SendMessage(WM_MOUSEMOVE, 0, Centre(w));
        host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Centre(w));
        host.SendMessage(WM_LBUTTONUP, 0, Centre(w));
    }
    tktest::KeyboardCuesOff cuesOff;  // a pressed button shows its frame, not a focus ring
    tktest::TestApp app;
};

class CountingHost : public SHostWnd {
public:
    explicit CountingHost(const wchar_t* layout) : SHostWnd(layout) {}
    int messages = 0;
    std::vector<std::wstring> events;

protected:
    bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override
    {
        if (message == WM_APP + 7) {
            ++messages;
            result = 42;
            return true;
        }
        return false;
    }
    bool OnFireEvent(EventArgs& e) override
    {
        events.push_back(e.nameFrom + L":" + e.name);
        return SHostWnd::OnFireEvent(e);
    }
};

} // namespace

TEST_F(Host, ClickReachesTheHandlerRegisteredForTheButtonsName)
{
    CountingHost host(L"LAYOUT:main");
    ASSERT_NE(nullptr, host.Create(nullptr));
    int a = 0, b = 0;
    host.OnClick(L"btn_a", [&] { ++a; });
    host.OnClick(L"btn_b", [&] { ++b; });
    Click(host, host.FindChildByName(L"btn_a"));
    Click(host, host.FindChildByName(L"btn_a"));
    Click(host, host.FindChildByName(L"btn_b"));
    Click(host, host.FindChildByName(L"btn_off"));  // disabled: nothing
    EXPECT_EQ(2, a);
    EXPECT_EQ(1, b);

    // Released outside the button: no click.
    SWindow* btn = host.FindChildByName(L"btn_a");
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Centre(btn));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 150));
    EXPECT_EQ(2, a);

    // The sender's own subscriber can mark the event handled: the host's handler is not reached.
    btn->SubscribeEvent(EVT_CMD, [](EventArgs& e) { e.handled = true; return true; });
    Click(host, btn);
    EXPECT_EQ(2, a);

    // The window's own message map runs first.
    EXPECT_EQ(42, host.SendMessage(WM_APP + 7));
    EXPECT_EQ(1, host.messages);
    host.DestroyWindow();
}

TEST_F(Host, KeyboardFocusEnterAndSpaceClick)
{
    CountingHost host(L"LAYOUT:main");
    ASSERT_NE(nullptr, host.Create(nullptr));
    int a = 0, b = 0;
    host.OnClick(L"btn_a", [&] { ++a; });
    host.OnClick(L"btn_b", [&] { ++b; });
    host.SendMessage(WM_KEYDOWN, VK_TAB);  // first focusable: btn_a (btn_off is disabled)
    EXPECT_EQ(host.FindChildByName(L"btn_a"), host.GetFocusElement());
    host.SendMessage(WM_KEYDOWN, VK_RETURN);
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    host.SendMessage(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(1, a);
    EXPECT_EQ(1, b);
    host.SendMessage(WM_KEYDOWN, VK_TAB);  // the check box
    auto* chk = host.FindChildByName2<SCheckBox>(L"chk");
    ASSERT_NE(nullptr, chk);
    host.SendMessage(WM_KEYDOWN, VK_SPACE);
    EXPECT_TRUE(chk->IsChecked());

    // Shift+Tab goes back.
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(host.FindChildByName(L"btn_b"), host.GetFocusElement());

    // Screen readers read the layout's title as the window's text.
    wchar_t text[32] = {};
    GetWindowTextW(host.m_hWnd, text, 32);
    EXPECT_STREQ(L"host test", text);
    host.DestroyWindow();
}

TEST_F(Host, ModalWindowReturnsItsResultAndEscCancels)
{
    SHostWnd owner(L"LAYOUT:main");
    ASSERT_NE(nullptr, owner.Create(nullptr));
    owner.ShowWindow(SW_SHOW);
    {
        SHostWnd dialog(L"LAYOUT:main");
        ASSERT_NE(nullptr, dialog.Create(owner.m_hWnd));
        dialog.OnClick(L"btn_b", [&] { dialog.EndModal(7); });
        // The click arrives once the modal loop runs.
        SWindow* btn = dialog.FindChildByName(L"btn_b");
        PostMessageW(dialog.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Centre(btn));
        PostMessageW(dialog.m_hWnd, WM_LBUTTONUP, 0, Centre(btn));
        EXPECT_EQ(7, dialog.RunModalLoop());
        EXPECT_FALSE(dialog.IsWindow());
        EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
    }
    {
        SHostWnd dialog(L"LAYOUT:main");
        ASSERT_NE(nullptr, dialog.Create(owner.m_hWnd));
        PostMessageW(dialog.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(IDCANCEL, dialog.RunModalLoop());
    }
    owner.DestroyWindow();
}

TEST_F(Host, LoopEndsWhenTheMainWindowIsDestroyedAndDrivesTheTimeline)
{
    app.AddLayout(L"appmain", "<host wndType=\"appMain\" appWnd=\"1\"><root width=\"100\" height=\"80\"/></host>");
    SHostWnd host(L"LAYOUT:appmain");
    ASSERT_NE(nullptr, host.Create(nullptr));
    struct Ticker : ITimelineHandler {
        SHostWnd* host = nullptr;
        int frames = 0;
        void OnNextFrame() override
        {
            if (++frames == 5) host->DestroyWindow();
        }
    } ticker;
    ticker.host = &host;
    Registration frames = host.RegisterTimelineHandler(&ticker);
    ASSERT_TRUE(frames);
    EXPECT_FALSE(host.RegisterTimelineHandler(&ticker));  // once only
    EXPECT_EQ(0, app.App().Run(host.m_hWnd));
    EXPECT_EQ(5, ticker.frames);
    EXPECT_FALSE(host.IsWindow());
}

TEST_F(Host, FramesShowSkinStatesBackgroundAndChineseText)
{
    CountingHost host(L"LAYOUT:main");
    ASSERT_NE(nullptr, host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateNow();
    tktest::Pump(50);
    host.UpdateNow();
    SWindow* btn = host.FindChildByName(L"btn_a");
    RECT r = btn->GetWindowRect();
    EXPECT_EQ(0xFFFF0000u, tktest::PixelAt(host, r.left + 2, r.top + 2));       // normal frame: red
    EXPECT_EQ(0xFF336699u, tktest::PixelAt(host, 5, 150));                      // background
    EXPECT_EQ(0xFF808080u, tktest::PixelAt(host, 72, 7));                       // disabled frame: grey
    host.SendMessage(WM_MOUSEMOVE, 0, Centre(btn));
    host.UpdateNow();
    EXPECT_EQ(0xFF00FF00u, tktest::PixelAt(host, r.left + 2, r.top + 2));       // hover: green
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Centre(btn));
    host.UpdateNow();
    EXPECT_EQ(0xFF0000FFu, tktest::PixelAt(host, r.left + 2, r.top + 2));       // pressed: blue
    host.SendMessage(WM_LBUTTONUP, 0, Centre(btn));

    // The Chinese label leaves dark pixels inside its rectangle.
    RECT t = host.FindChildByName(L"label")->GetWindowRect();
    int dark = 0;
    for (int y = t.top; y < t.bottom; ++y)
        for (int x = t.left; x < t.right; ++x)
            if ((tktest::PixelAt(host, x, y) & 0xFF) < 0x40) ++dark;
    EXPECT_GT(dark, 40);
    host.DestroyWindow();
}

TEST_F(Host, TranslucentWindowKeepsPerPixelAlphaAndBordersResize)
{
    app.AddLayout(L"glass", R"(<host translucent="1" resizable="1" margin="5,5,5,5" minsize="150,100">
      <root colorBkgnd="#80FFFFFF" width="200" height="120"><caption pos="0,0,-0,30"/></root></host>)");
    SHostWnd host(L"LAYOUT:glass");
    ASSERT_NE(nullptr, host.Create(nullptr));
    EXPECT_TRUE(GetWindowLongPtrW(host.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    host.ShowWindow(SW_SHOW);
    host.UpdateNow();
    EXPECT_EQ(0x80808080u, tktest::PixelAt(host, 50, 50));  // premultiplied half white
    RECT w;
    GetWindowRect(host.m_hWnd, &w);
    auto hit = [&](int x, int y) { return host.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(w.left + x, w.top + y)); };
    EXPECT_EQ(HTLEFT, hit(1, 60));
    EXPECT_EQ(HTBOTTOMRIGHT, hit(198, 118));
    EXPECT_EQ(HTCAPTION, hit(60, 15));
    EXPECT_EQ(HTCLIENT, hit(60, 60));
    MINMAXINFO info{};
    host.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(150, info.ptMinTrackSize.x);
    EXPECT_EQ(100, info.ptMinTrackSize.y);
    host.DestroyWindow();
}

// A layered window is handed only the part that changed: what did not change
// stays on screen, and a new size takes the whole image again.
TEST_F(Host, TranslucentWindowShowsAChangedPartAndKeepsTheRest)
{
    app.AddLayout(L"patch", R"(<host translucent="1" resizable="1">
      <root colorBkgnd="#FF336699" width="200" height="120"><window name="patch" pos="10,10,40,40" colorBkgnd="#FFFF0000"/></root></host>)");
    SHostWnd host(L"LAYOUT:patch");
    ASSERT_NE(nullptr, host.Create(nullptr));
    SetWindowPos(host.m_hWnd, HWND_TOPMOST, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    host.ShowWindow(SW_SHOW);
    host.UpdateNow();
    tktest::Pump(100);
    // What the display shows at a point of the window (0xRRGGBB).
    auto shown = [&](int x, int y) {
        RECT w;
        GetWindowRect(host.m_hWnd, &w);
        qbtest::ScreenPixels screen = qbtest::CaptureScreen(w);
        return screen.pixels.empty() ? DWORD(0xDEADBEEF) : screen.pixels[static_cast<size_t>(y) * screen.width + x];
    };
    const DWORD background = 0x336699;
    EXPECT_EQ(0xFF0000u, shown(20, 20));
    EXPECT_EQ(background, shown(150, 100));

    host.FindChildByName(L"patch")->SetAttribute(L"colorBkgnd", L"#FF00FF00");
    host.FindChildByName(L"patch")->Invalidate();
    host.UpdateNow();
    tktest::Pump(100);
    EXPECT_EQ(0x00FF00u, shown(20, 20));
    EXPECT_EQ(background, shown(150, 100));
    EXPECT_EQ(background, shown(5, 5));

    SetWindowPos(host.m_hWnd, nullptr, 0, 0, 260, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.UpdateNow();
    tktest::Pump(100);
    EXPECT_EQ(background, shown(240, 140));
    EXPECT_EQ(0x00FF00u, shown(20, 20));
    host.DestroyWindow();
}

// An image opaque everywhere is shown by copying its changed part into a
// window of constant alpha; one with translucent pixels through per-pixel
// alpha. The window goes from one way to the other and back as its image
// changes, and the screen follows every change, the parts that did not
// change included.
TEST_F(Host, TranslucentWindowShowsItsImageEitherWayAsItChanges)
{
    app.AddLayout(L"either", R"(<host translucent="1">
      <root colorBkgnd="#FF336699" width="200" height="120"><window name="patch" pos="10,10,40,40" colorBkgnd="#FFFF0000"/></root></host>)");
    SHostWnd host(L"LAYOUT:either");
    ASSERT_NE(nullptr, host.Create(nullptr));
    SetWindowPos(host.m_hWnd, HWND_TOPMOST, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    host.ShowWindow(SW_SHOW);
    auto shown = [&](int x, int y) {
        RECT w;
        GetWindowRect(host.m_hWnd, &w);
        qbtest::ScreenPixels screen = qbtest::CaptureScreen(w);
        return screen.pixels.empty() ? DWORD(0xDEADBEEF) : screen.pixels[static_cast<size_t>(y) * screen.width + x];
    };
    auto copying = [&] {
        BYTE alpha = 0;
        DWORD flags = 0;
        return GetLayeredWindowAttributes(host.m_hWnd, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) && alpha == 255;
    };
    // With no compositor a translucent pixel shows opaque, in its premultiplied colour.
    const DWORD halfBlue = 0x19334C;
    struct Step {
        const wchar_t* root;
        const wchar_t* patch;
        bool copying;
        DWORD rootShown, patchShown;  // 0xRRGGBB on screen
    } const steps[] = {
        {L"#FF336699", L"#FFFF0000", true, 0x336699, 0xFF0000},
        {L"#FF336699", L"#FF00FF00", true, 0x336699, 0x00FF00},
        {L"#80336699", L"#FF00FF00", false, halfBlue, 0x00FF00},
        {L"#80336699", L"#FF0000FF", false, halfBlue, 0x0000FF},  // a part changes, the rest stays translucent
        {L"#FF336699", L"#FF0000FF", true, 0x336699, 0x0000FF},
        {L"#FF336699", L"#FFFFFF00", true, 0x336699, 0xFFFF00},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(i);
        SWindow* patch = host.FindChildByName(L"patch");
        if (i == 0 || wcscmp(steps[i].root, steps[i - 1].root) != 0) {
            host.GetRoot()->SetAttribute(L"colorBkgnd", steps[i].root);
            host.GetRoot()->Invalidate();
        }
        patch->SetAttribute(L"colorBkgnd", steps[i].patch);
        patch->Invalidate();
        host.UpdateNow();
        tktest::Pump(100);
        EXPECT_EQ(steps[i].copying, copying());
        EXPECT_EQ(steps[i].patchShown, shown(20, 20));
        EXPECT_EQ(steps[i].rootShown, shown(150, 100));
    }
    // Grown, the window is asked to paint its new part before the redraw the
    // toolkit posted for it comes: that part is drawn, not left empty.
    SetWindowPos(host.m_hWnd, nullptr, 0, 0, 260, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(host.m_hWnd);
    EXPECT_TRUE(copying());
    EXPECT_EQ(0x336699u, shown(240, 140));
    host.DestroyWindow();
}

namespace {

// An element a program registers: builds its children from a template node
// and wants every key, Tab included.
class STestStrip : public SWindow {
    QBUI_CLASS_NAME(STestStrip, SWindow, L"testStrip")
public:
    std::unique_ptr<XmlNode> itemStyle;
    std::vector<WPARAM> keys;
    bool CreateChildren(const XmlNode* node) override
    {
        if (const XmlNode* style = node->Child(L"itemStyle")) itemStyle = style->Clone();
        const XmlNode* items = node->Child(L"items");
        for (size_t i = 0; items && itemStyle && i < items->children.size(); ++i) {
            SWindow* item = CreateChild(L"imgbtn", itemStyle.get());
            if (!item || !item->InitFromXml(items->children[i].get())) return false;
        }
        return true;
    }
    UINT GetDlgCode() const override { return DLGC_WANTALLKEYS; }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message == WM_KEYDOWN) {
            keys.push_back(wParam);
            handled = true;
            return 0;
        }
        return SWindow::OnMessage(message, wParam, lParam, handled);
    }
};

} // namespace

TEST_F(Host, RegisteredElementBuildsFromTemplatesAndTakesTab)
{
    app.App().RegisterWindowClass<STestStrip>();
    app.AddLayout(L"strip", R"(<host><root width="200" height="60">
      <testStrip name="strip" pos="0,0,-0,30" focusable="1">
        <itemStyle skin="skin_btn" pos="[2,5"/>
        <items><item name="first"/><item name="second"/></items>
      </testStrip>
      <imgbtn name="after" skin="skin_btn" pos="0,35"/>
    </root></host>)");
    SHostWnd host(L"LAYOUT:strip");
    ASSERT_NE(nullptr, host.Create(nullptr));
    auto* strip = host.FindChildByName2<STestStrip>(L"strip");
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(2u, strip->GetChildrenCount());
    SWindow* second = host.FindChildByName2<SImageButton>(L"second");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(24, second->GetWindowRect().left);  // 2 after the first, which is 2..22
    strip->SetFocus();
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    host.SendMessage(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ((std::vector<WPARAM>{VK_TAB, VK_RIGHT}), strip->keys);
    EXPECT_EQ(strip, host.GetFocusElement());
    host.DestroyWindow();
}

namespace {

// Counts its timer ticks by id; may destroy itself on a given tick.
class STicker : public SWindow {
    QBUI_CLASS_NAME(STicker, SWindow, L"ticker")
public:
    std::map<UINT, int> ticks;
    int destroyOnTick = 0;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message != WM_TIMER) return SWindow::OnMessage(message, wParam, lParam, handled);
        handled = true;
        if (++ticks[static_cast<UINT>(wParam)] == destroyOnTick) GetParent()->DestroyChild(this);
        return 0;
    }
};

class TimerHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    int ownTicks = 0;

protected:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override
    {
        if (message == WM_TIMER && wParam == 100) {
            ++ownTicks;
            KillTimer(hwnd, 100);
            result = 0;
            return true;
        }
        return false;
    }
};

} // namespace

TEST_F(Host, ElementTimersReachTheirElementAndDieWithIt)
{
    app.App().RegisterWindowClass<STicker>();
    app.AddLayout(L"timers", R"(<host><root width="200" height="60">
      <ticker name="a" pos="0,0,50,50"/><ticker name="b" pos="60,0,110,50"/><ticker name="c" pos="120,0,170,50"/>
    </root></host>)");
    STicker loose;
    EXPECT_FALSE(loose.StartTimer(1, 10));  // not in a host window

    TimerHost host(L"LAYOUT:timers");
    ASSERT_NE(nullptr, host.Create(nullptr));
    auto* a = host.FindChildByName2<STicker>(L"a");
    auto* b = host.FindChildByName2<STicker>(L"b");
    auto* c = host.FindChildByName2<STicker>(L"c");
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(a->StartTimer(1, 10));
    ASSERT_TRUE(a->StartTimer(2, 10));
    ASSERT_TRUE(b->StartTimer(1, 10));  // the same id on another element is another timer
    ASSERT_TRUE(c->StartTimer(7, 10));
    c->destroyOnTick = 2;             // a handler that destroys its own element
    SetTimer(host.m_hWnd, 100, 10, nullptr);  // the program's own timer on the same window
    tktest::Pump(150);
    EXPECT_GT(a->ticks[1], 0);
    EXPECT_GT(a->ticks[2], 0);
    EXPECT_GT(b->ticks[1], 0);
    EXPECT_EQ(0, b->ticks[2]);
    EXPECT_EQ(1, host.ownTicks);  // reached the program, not an element
    EXPECT_EQ(nullptr, host.GetRoot()->FindChildByNameQuiet(L"c"));

    a->StopTimer(2);
    b->SetVisible(false);  // hidden elements keep their timers
    tktest::Pump(30);
    int twos = a->ticks[2], ones = a->ticks[1], bOnes = b->ticks[1];
    tktest::Pump(100);
    EXPECT_EQ(twos, a->ticks[2]);
    EXPECT_GT(a->ticks[1], ones);
    EXPECT_GT(b->ticks[1], bOnes);

    // Taken out of the tree, an element's timers stop.
    std::unique_ptr<SWindow> removed = host.GetRoot()->RemoveChild(a);
    ASSERT_TRUE(removed);
    ones = a->ticks[1];
    tktest::Pump(100);
    EXPECT_EQ(ones, a->ticks[1]);
    host.DestroyWindow();
}

TEST_F(Host, AnimatedImageButtonFadesBetweenStateFrames)
{
    app.AddLayout(L"fade", R"(<host><root colorBkgnd="#FF000000" width="200" height="60">
      <imgbtn name="slow" skin="skin_btn" pos="10,10" animate="1" fadeTime="2000"/>
      <imgbtn name="gone" skin="skin_btn" pos="40,10" animate="1" fadeTime="2000"/>
      <imgbtn name="plain" skin="skin_btn" pos="70,10"/>
    </root></host>)");
    SHostWnd host(L"LAYOUT:fade");
    ASSERT_NE(nullptr, host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    auto* slow = host.FindChildByName2<SImageButton>(L"slow");
    auto* plain = host.FindChildByName2<SImageButton>(L"plain");
    ASSERT_TRUE(slow && plain);
    auto at = [&](SWindow* w) {
        host.UpdateNow();
        RECT r = w->GetWindowRect();
        return tktest::PixelAt(host, r.left + 2, r.top + 2);
    };
    EXPECT_EQ(0xFFFF0000u, at(slow));  // normal frame: red

    host.SendMessage(WM_MOUSEMOVE, 0, Centre(slow));
    tktest::Pump(400);
    uint32_t mid = at(slow);
    EXPECT_TRUE(slow->IsFading());
    EXPECT_GT((mid >> 8) & 0xFF, 0x10u) << std::hex << mid;  // green has begun to show
    EXPECT_NE(0xFF00FF00u, mid);                              // and has not yet replaced red
    tktest::Pump(2000);
    EXPECT_EQ(0xFF00FF00u, at(slow));  // hover frame: green
    EXPECT_FALSE(slow->IsFading());

    // Without "animate" the frame changes at once.
    host.SendMessage(WM_MOUSEMOVE, 0, Centre(plain));
    EXPECT_EQ(0xFF00FF00u, at(plain));

    // A button destroyed mid-fade leaves nothing behind on the timeline.
    SWindow* gone = host.FindChildByName(L"gone");
    host.SendMessage(WM_MOUSEMOVE, 0, Centre(gone));
    ASSERT_TRUE(static_cast<SImageButton*>(gone)->IsFading());
    host.GetRoot()->DestroyChild(gone);
    tktest::Pump(50);
    EXPECT_EQ(E_FAIL, plain->SetAttribute(L"fadeTime", L"soon"));
    host.DestroyWindow();
}

TEST_F(Host, DpiChangeRescalesLayoutAndFontsAndTakesTheSuggestedRectangle)
{
    CountingHost host(L"LAYOUT:main");
    ASSERT_NE(nullptr, host.Create(nullptr));
    SWindow* btn = host.FindChildByName(L"btn_a");
    SWindow* label = host.FindChildByName(L"label");
    auto fontHeight = [&] {
        LOGFONTW lf{};
        GetObjectW(label->GetFont(), sizeof(lf), &lf);
        return lf.lfHeight;
    };
    auto windowRect = [&] {
        RECT r;
        GetWindowRect(host.m_hWnd, &r);
        return r;
    };
    EXPECT_EQ(-20, fontHeight());
    struct Case {
        WORD dpi;
        bool withRect;
        float scale;        // expected afterwards
        RECT window;        // expected afterwards
        LONG btnLeft, btnWidth, font;
    } cases[] = {
        {144, true, 1.5f, {50, 60, 410, 300}, 15, 30, -30},
        {0, true, 1.5f, {50, 60, 410, 300}, 15, 30, -30},      // no DPI: ignored
        {96, false, 1.5f, {50, 60, 410, 300}, 15, 30, -30},    // no rectangle: ignored
        {96, true, 1.0f, {20, 30, 260, 190}, 10, 20, -20},
    };
    for (const auto& c : cases) {
        RECT suggested = c.window;
        host.SendMessage(WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), c.withRect ? reinterpret_cast<LPARAM>(&suggested) : 0);
        EXPECT_FLOAT_EQ(c.scale, host.Scale()) << c.dpi;
        RECT w = windowRect();
        EXPECT_TRUE(EqualRect(&c.window, &w)) << c.dpi << ": " << w.left << "," << w.top << "," << w.right << "," << w.bottom;
        RECT b = btn->GetWindowRect();
        EXPECT_EQ(c.btnLeft, b.left) << c.dpi;
        EXPECT_EQ(c.btnWidth, b.right - b.left) << c.dpi;
        EXPECT_EQ(c.font, fontHeight()) << c.dpi;
        EXPECT_EQ(c.window.right - c.window.left, host.RenderTarget()->Width()) << c.dpi;
        // The label spans the window less its margins at every scale.
        EXPECT_EQ(c.window.right - c.window.left - std::lround(10 * c.scale), label->GetWindowRect().right) << c.dpi;
    }
    host.DestroyWindow();
}

// The common controls are loaded only when a tooltip is first needed; the
// tooltip then exists, owned by the host, with the hovered element's text.
TEST_F(Host, HoveringAnElementWithATipShowsItsText)
{
    SHostWnd host(L"LAYOUT:main");
    ASSERT_NE(nullptr, host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    auto tooltipOfHost = [&] {
        HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
        while (tip && GetWindow(tip, GW_OWNER) != host.m_hWnd) tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr);
        return tip;
    };
    host.SendMessage(WM_MOUSEMOVE, 0, Centre(host.FindChildByName(L"btn_a")));
    EXPECT_EQ(nullptr, tooltipOfHost()) << "no tooltip for an element without a tip";

    host.SendMessage(WM_MOUSEMOVE, 0, Centre(host.FindChildByName(L"btn_b")));
    HWND tip = tooltipOfHost();
    ASSERT_NE(nullptr, tip);
    wchar_t text[32] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = host.m_hWnd;
    tool.uId = 1;
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, sizeof(text) / sizeof(text[0]), reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(L"关闭", text);
}
