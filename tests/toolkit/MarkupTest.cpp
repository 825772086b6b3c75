// Windows of the second vocabulary: the skin archive inside the executable,
// fonts and defaults, notifications routed to pages by virtual-window name,
// attributes set at run time, modal windows, broken skins.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/Markup.h"

using namespace qbui;

namespace {

// Drives real windows built from skin files and records what they are told. While main.xml loads,
// TestFrame::CreateControl supplies the two TestPage elements; InitWindow then fills them from
// page.xml and registers each under its virtual-window name. After that a click inside a page
// lands in that page's list, and other clicks land in the frame's. TestDialog covers windows that
// run modally and return a value. The fixture's CMarkupApp has to exist before a window is made
// and go after the last one.
class TestPage : public CVerticalLayoutUI, public CNotifyPump, public INotifyUI {
public:
    explicit TestPage(CPaintManagerUI* manager) : manager_(manager) {}
    // Called from InitWindow, once the page pointer is known. If page.xml fails to load, the page
    // stays empty and the tests fail when they look up its controls.
    void Build()
    {
        CDialogBuilder builder;
        if (auto body = builder.Create(L"page.xml", manager_)) Add(std::move(body));
        // The page hears notifications for as long as it keeps this token; dropping the token
        // would end the registration at once.
        notifier_ = manager_->AddNotifier(this);
        // With no control name given, this handler takes any click routed to the page. Notify
        // below is separate: it hears notifications meant for others as well.
        OnNotify(L"click", [this](TNotifyUI& m) { clicks.push_back(m.pSender->GetName()); });
    }
    void Notify(TNotifyUI& m) override { seen.push_back(m.sType); }
    std::vector<std::wstring> clicks, seen;

private:
    CPaintManagerUI* manager_;
    // Lives as long as the page, so the registration goes when the page does.
    Registration notifier_;
};

class TestFrame : public WindowImplBase {
public:
    TestFrame(const wchar_t* skin = L"main.xml") : skin_(skin)
    {
        // Receives the clicks that no page takes.
        OnNotify(L"click", [this](TNotifyUI& m) { clicks.push_back(m.pSender->GetName()); });
    }
    // Observers set by CreateControl; the element tree owns the pages. They stay null if the skin
    // has no such element.
    TestPage* start = nullptr;
    TestPage* setup = nullptr;
    std::vector<std::wstring> clicks, types;
    int custom = 0;

protected:
    LPCTSTR GetWindowClassName() const override { return L"QbTestMarkupMain"; }
    // The folder is not meant to exist, so the skin has to come from the resource archive named
    // below.
    CDuiString GetSkinFolder() override { return L"no-such-folder"; }
    CDuiString GetSkinFile() override { return skin_; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    LPCTSTR GetResourceID() const override { return L"SkinData"; }
    // Returning null declines the name. An element that nothing else recognises either then fails
    // the load, as <Slider> does in unknown.xml.
    std::unique_ptr<CControlUI> CreateControl(LPCTSTR name) override
    {
        TestPage** slot = wcscmp(name, L"StartPage") == 0 ? &start : wcscmp(name, L"SetupPage") == 0 ? &setup : nullptr;
        if (!slot) return nullptr;
        // The raw pointer is stored before the page is handed over, because after the return the
        // caller owns it.
        auto page = std::make_unique<TestPage>(&m_PaintManager);
        *slot = page.get();
        return page;
    }
    void InitWindow() override
    {
        for (auto [page, name] : {std::pair{start, L"StartPage"}, std::pair{setup, L"SetupPage"}}) {
            // A skin may lack one of the pages.
            if (!page) continue;
            page->Build();
            // The route and the mark set on the page must carry the same name, since the name is
            // what links a click in the page to its pump. The token is kept because the route ends
            // with it.
            routes_.push_back(AddVirtualWnd(name, page));
            page->SetVirtualWnd(name);
        }
    }
    void Notify(TNotifyUI& m) override
    {
        // Recorded first, then passed on to the base class, so the dispatching under test still
        // takes place.
        types.push_back(m.sType);
        WindowImplBase::Notify(m);
    }
    LRESULT HandleCustomMessage(UINT message, WPARAM, LPARAM, bool& handled) override
    {
        // Must be false for other messages, so that the window goes on to treat them in the usual
        // way. The 9 returned is what SendMessage gives back to the test.
        handled = message == WM_APP + 9;
        if (handled) ++custom;
        return handled ? 9 : 0;
    }

private:
    // Holds the pointer, not a copy, so the string must outlive the frame; the tests pass
    // literals.
    const wchar_t* skin_;
    std::vector<Registration> routes_;
};

class TestDialog : public WindowImplBase {
public:
    TestDialog()
    {
        // Bound to one control name each: the first ends the modal loop with 7, the second counts
        // and leaves the dialog open.
        OnNotify(L"click", L"OnClose", [this](TNotifyUI&) { Close(7); });
        OnNotify(L"click", L"OnGohome", [this](TNotifyUI&) { ++home; });
    }
    int home = 0;

protected:
    LPCTSTR GetWindowClassName() const override { return L"QbTestMarkupDialog"; }
    CDuiString GetSkinFolder() override { return L"no-such-folder"; }
    CDuiString GetSkinFile() override { return L"dialog.xml"; }
};

struct Markup : ::testing::Test {
    void SetUp() override
    {
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        app = std::make_unique<CMarkupApp>(GetModuleHandleW(nullptr));
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<CMarkupApp> app;  // every window of a test is gone before it
    // Element rectangles are in client coordinates, which is also what the mouse messages expect,
    // so no conversion is needed.
    static LPARAM Centre(SWindow* w)
    {
        RECT r = w->GetWindowRect();
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Sends the messages and has them handled before it returns, or with post leaves them in the
    // queue for a loop that starts later.
    static void Click(SHostCore& host, SWindow* w, bool post = false)
    {
        // The centre is worked out at this moment, even for posted messages, so the control must
        // already have its final place in the window.
        auto send = [&](UINT m, WPARAM wp) {
            if (post) PostMessageW(host.m_hWnd, m, wp, Centre(w));
            else host.SendMessage(m, wp, Centre(w));
        };
        send(WM_MOUSEMOVE, 0);
        // The button flag is set on the press and clear on the release, as Windows itself reports
        // it.
        send(WM_LBUTTONDOWN, MK_LBUTTON);
        send(WM_LBUTTONUP, 0);
    }
    // There is no caption or sizing frame, so client and window coordinates differ just by the
    // window's origin. WS_VISIBLE is missing, so tests that read pixels show the window
    // themselves.
    static constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
};

} // namespace

TEST_F(Markup, WindowFromTheExecutablesSkinArchiveWithFontsAndDefaults)
{
    TestFrame frame;
    // Zero width and height leave the size to the skin, which gives the 300 by 200 checked below.
    ASSERT_NE(nullptr, frame.Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0));
    RECT client;
    GetClientRect(frame.GetHWND(), &client);
    EXPECT_EQ(300, client.right);
    EXPECT_EQ(200, client.bottom);
    wchar_t title[32] = {};
    GetWindowTextW(frame.GetHWND(), title, 32);
    EXPECT_STREQ(L"修复器", title);

    ASSERT_NE(nullptr, frame.start);
    ASSERT_NE(nullptr, frame.setup);
    EXPECT_TRUE(frame.start->IsVisible());
    EXPECT_FALSE(frame.setup->IsVisible());
    // Found by name at any depth, inside the pages too (two pages: the first one).
    EXPECT_NE(nullptr, frame.m_PaintManager.FindControl(L"btnGo"));
    EXPECT_NE(nullptr, frame.start->FindSubControl(L"progress"));

    auto* title_label = static_cast<CLabelUI*>(frame.m_PaintManager.FindControl(L"main_title"));
    ASSERT_NE(nullptr, title_label);
    // Zeroed, so if GetObjectW failed the weight would be 0 and the check below would not pass.
    LOGFONTW lf{};
    GetObjectW(title_label->GetFont(), sizeof(lf), &lf);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);  // font 2 of Font.xml
    EXPECT_EQ(0xFF112233u, frame.m_PaintManager.FindControl(L"close")->GetTextColor());  // from Default.xml

    RECT w;
    GetWindowRect(frame.GetHWND(), &w);
    // WM_NCHITTEST takes screen coordinates, so the offsets are added to the window's top left
    // corner.
    auto hit = [&](int x, int y) { return frame.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(w.left + x, w.top + y)); };
    EXPECT_EQ(HTCAPTION, hit(50, 20));          // the title label inside the caption band
    RECT close = frame.m_PaintManager.FindControl(L"close")->GetWindowRect();
    // HTCAPTION here would make Windows start moving the window on a press instead of passing the
    // click to the button.
    EXPECT_EQ(HTCLIENT, hit(close.left + 5, close.top + 5));
    // One pixel in from the left edge counts as the sizing border, although the style has none.
    EXPECT_EQ(HTLEFT, hit(1, 100));
    EXPECT_EQ(HTCLIENT, hit(150, 150));
    frame.DestroyWindow();
}

TEST_F(Markup, NotificationsReachThePageRegisteredUnderItsVirtualWindowName)
{
    TestFrame frame;
    ASSERT_NE(nullptr, frame.Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0));
    // Creation itself sends one notification, which the counts further down include.
    EXPECT_EQ(std::vector<std::wstring>{L"windowinit"}, frame.types);

    // Both pages hold a btnGo, so it is looked up from the start page; a search of the whole
    // window would depend on page order.
    Click(frame, frame.start->FindSubControl(L"btnGo"));
    EXPECT_EQ(std::vector<std::wstring>{L"btnGo"}, frame.start->clicks);
    // A click that a page takes does not also run the frame's own handler.
    EXPECT_TRUE(frame.clicks.empty());
    EXPECT_TRUE(frame.setup->clicks.empty());

    Click(frame, frame.m_PaintManager.FindControl(L"close"));
    EXPECT_EQ(std::vector<std::wstring>{L"close"}, frame.clicks);
    EXPECT_EQ(1u, frame.start->clicks.size());
    // Every notifier hears every notification.
    EXPECT_EQ(3u, frame.setup->seen.size());  // windowinit is sent after the pages registered
    EXPECT_EQ(9, frame.SendMessage(WM_APP + 9));
    EXPECT_EQ(1, frame.custom);
    frame.DestroyWindow();
}

TEST_F(Markup, AttributesSetAtRunTime)
{
    TestFrame frame;
    ASSERT_NE(nullptr, frame.Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0));
    frame.ShowWindow(true, false);
    CControlUI* go = frame.start->FindSubControl(L"btnGo");
    ASSERT_NE(nullptr, go);
    // Paints at once, so the pixel read next belongs to the current state.
    frame.UpdateNow();
    RECT r = go->GetWindowRect();
    EXPECT_EQ(0xFFFF0000u, tktest::PixelAt(frame, r.left + 3, r.top + 3));  // normal image: red
    // The source is left, top, right, bottom: an area 80 wide and 30 high, the third such row of
    // the image, which is blue.
    EXPECT_EQ(S_OK, go->SetAttribute(L"normalimage", L"file='button3.png' source='0,60,80,90'"));
    EXPECT_EQ(S_OK, go->SetAttribute(L"textcolor", L"#FFFFFFFF"));
    frame.UpdateNow();
    EXPECT_EQ(0xFF0000FFu, tktest::PixelAt(frame, r.left + 3, r.top + 3));
    {
        tktest::LogCapture log;
        // The bottom edge at 200 is past the end of the image. A refused value has to leave the
        // earlier picture in place, not clear it.
        EXPECT_EQ(E_FAIL, go->SetAttribute(L"normalimage", L"file='button3.png' source='0,60,80,200'"));
        EXPECT_EQ(E_FAIL, go->SetAttribute(L"normalimage", L"file='missing.png'"));
        EXPECT_TRUE(log.Contains("image 'missing.png' not found"));
        EXPECT_TRUE(log.Contains("lies outside the image"));
    }
    // Painted again, so the check would notice if a refused value had changed the control.
    frame.UpdateNow();
    EXPECT_EQ(0xFF0000FFu, tktest::PixelAt(frame, r.left + 3, r.top + 3));  // unchanged

    // Rows placed at run time inside a scrolling area.
    CContainerUI* rows = frame.start->FindSubControl(L"rows");
    auto* scroller = static_cast<SBoxLayout*>(frame.start->FindSubControl(L"scroller"));
    ASSERT_TRUE(rows && scroller);
    for (int i = 0; i < 14; ++i) {
        CDialogBuilder builder;
        // The builder's result moves into rows, and Add returns a plain pointer to the child for
        // further use.
        CControlUI* row = rows->Add(builder.Create(L"row.xml", &frame.m_PaintManager));
        ASSERT_NE(nullptr, row);
        wchar_t pos[32];
        // The top is 15 + 40 * i: 15 for the first row, 95 for the third, 535 for the last. Rows
        // are 45 high, so neighbours overlap by 5 pixels.
        swprintf(pos, 32, L"%d,%d", 10, 15 + 40 * i);
        // A floating row leaves the flow of its container and is placed by pos.
        row->SetAttribute(L"float", L"true");
        row->SetAttribute(L"pos", pos);
        row->SetAttribute(L"width", L"450");
        row->SetAttribute(L"height", L"45");
        static_cast<CLabelUI*>(row->FindSubControl(L"ItemTitle"))->SetText(L"检查输入法版本");
    }
    // The last row ends at 535 + 45 = 580, inside this height. The visible part is 60 high, which
    // leaves 540 to scroll.
    rows->SetAttribute(L"height", L"600");
    EXPECT_EQ(600 - 60, scroller->GetScrollRange());
    RECT third = rows->GetChild(2)->GetWindowRect();
    EXPECT_EQ(rows->GetWindowRect().left + 10, third.left);
    EXPECT_EQ(rows->GetWindowRect().top + 95, third.top);
    EXPECT_EQ(45, third.bottom - third.top);

    auto* progress = static_cast<CProgressUI*>(frame.start->FindSubControl(L"progress"));
    progress->SetValue(57);
    EXPECT_EQ(57, progress->GetValue());
    // Values above the range are cut to 100 rather than refused.
    progress->SetValue(150);
    EXPECT_EQ(100, progress->GetValue());
    frame.DestroyWindow();
}

// A control keeps the spelling of the vocabulary that made it: "padding" set
// before the control is in a window means what it means once it is there.
TEST_F(Markup, AnAttributeMeansTheSameBeforeAndAfterTheControlJoinsAWindow)
{
    TestFrame frame;
    ASSERT_NE(nullptr, frame.Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0));
    CControlUI* rows = frame.start->FindSubControl(L"rows");
    ASSERT_NE(nullptr, rows);
    struct Case {
        const wchar_t* name;
        bool markup;  // made with MakeControl (this vocabulary) or plainly (the layout vocabulary)
        RECT margin;  // the space around it in a box
        RECT inset;   // the space inside it
    };
    // The four numbers differ, so a swapped side would show. The same word "padding" means the
    // outer space in one vocabulary and the inner space in the other.
    const Case cases[] = {
        {L"padding", true, {1, 2, 3, 4}, {}},
        {L"inset", true, {}, {1, 2, 3, 4}},
        {L"padding", false, {}, {1, 2, 3, 4}},
        {L"margin", false, {1, 2, 3, 4}, {}},
    };
    // The way of creation decides the vocabulary: MakeControl gives the markup one, a plain
    // make_unique the layout one.
    auto make = [](bool markup) -> std::unique_ptr<CControlUI> {
        if (markup) return MakeControl<CHorizontalLayoutUI>();
        return std::make_unique<CHorizontalLayoutUI>();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.name) + (c.markup ? L" (markup)" : L" (layout)"));
        auto early = make(c.markup);
        EXPECT_EQ(S_OK, early->SetAttribute(c.name, L"1,2,3,4"));  // not in a window yet
        // Add takes ownership and early is empty afterwards; the returned pointer is used from
        // here on.
        CControlUI* setBefore = rows->Add(std::move(early));
        CControlUI* setAfter = rows->Add(make(c.markup));
        EXPECT_EQ(S_OK, setAfter->SetAttribute(c.name, L"1,2,3,4"));
        for (CControlUI* control : {setBefore, setAfter}) {
            RECT margin = control->Margin();
            EXPECT_TRUE(EqualRect(&margin, &c.margin)) << margin.left << "," << margin.top << "," << margin.right << "," << margin.bottom;
            RECT r = control->GetWindowRect(), p = control->GetPaddedRect();
            // The inner space is not read directly but measured as the gap on each side between
            // the outer and the padded rectangle, so it also proves that layout used the value.
            RECT inset{p.left - r.left, p.top - r.top, r.right - p.right, r.bottom - p.bottom};
            EXPECT_TRUE(EqualRect(&inset, &c.inset)) << inset.left << "," << inset.top << "," << inset.right << "," << inset.bottom;
        }
        // Deletes both controls, so the next case starts with an empty container and these
        // pointers must not be used again.
        rows->DestroyAllChildren();
    }
    frame.DestroyWindow();
}

TEST_F(Markup, ModalWindowReturnsTheValueGivenToCloseAndEscCancels)
{
    TestFrame frame;
    ASSERT_NE(nullptr, frame.Create(nullptr, L"", kStyle | WS_VISIBLE, 0, 0, 0, 0, 0));
    {
        TestDialog dialog;
        ASSERT_NE(nullptr, dialog.Create(frame.GetHWND(), L"", 0x96C80000, 0, 0, 0, 0, 0));
        dialog.CenterWindow();
        // Posted, because ShowModal does not return until the dialog closes. Its loop takes the
        // clicks in order: OnGohome counts one, then OnClose ends it with 7.
        Click(dialog, dialog.m_PaintManager.FindControl(L"OnGohome"), true);
        Click(dialog, dialog.m_PaintManager.FindControl(L"OnClose"), true);
        EXPECT_EQ(7u, dialog.ShowModal());
        EXPECT_EQ(1, dialog.home);  // the other button left the window open
        // The owner must accept input again by the time ShowModal returns, even though the dialog
        // object still exists.
        EXPECT_TRUE(IsWindowEnabled(frame.GetHWND()));
    }
    {
        TestDialog dialog;
        ASSERT_NE(nullptr, dialog.Create(frame.GetHWND(), L"", 0x96C80000, 0, 0, 0, 0, 0));
        // Also queued in advance; the modal loop picks it up and ends with IDCANCEL.
        PostMessageW(dialog.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(static_cast<UINT>(IDCANCEL), dialog.ShowModal());
    }
    frame.DestroyWindow();
}

TEST_F(Markup, BrokenSkinsFailWithFileAndPosition)
{
    struct Case {
        const wchar_t* file;
        const char* logged;
    } cases[] = {
        {L"broken.xml", "broken.xml:1:"},
        {L"unknown.xml", "unknown.xml:3:6: unknown element <Slider>"},
        {L"tworoots.xml", "is a second"},
        {L"loop.xml", "nested too deeply"},
        {L"badfont.xml", "badfont.xml:1:23: font cannot be read"},
        {L"absent.xml", "absent.xml:0:0: layout resource not found"},
    };
    for (const auto& c : cases) {
        tktest::LogCapture log;
        // Declared after the capture, so the frame is destroyed while messages are still being
        // recorded.
        TestFrame frame(c.file);
        EXPECT_EQ(nullptr, frame.Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0)) << c.logged;
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged << "\n" << log.Text();
    }
}
