// Who owns what: a window's element tree goes before the registries its
// elements registered with, registrations are tokens that take themselves
// back, and an element taken out of its window keeps no registration there.
// The test build ends the process (exit code 0x0DEAD015, a line on stderr) on
// any call into a destroyed paint manager, notify pump or host window, so a
// teardown in the wrong order cannot pass here quietly.
#include <gtest/gtest.h>

#include <memory>

#include "ToolkitTestSupport.h"
#include "toolkit/HostWnd.h"
#include "toolkit/Markup.h"

using namespace qbui;

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT kProbe = WM_APP + 77;

// A row as the repair pages make them: it registers itself with its window's
// paint manager as a notifier and a message filter and keeps the tokens.
class RegisteredRow : public CHorizontalLayoutUI, public INotifyUI, public IMessageFilterUI {
public:
    explicit RegisteredRow(CPaintManagerUI* manager)
        : notifier_(manager->AddNotifier(this)), filter_(manager->AddMessageFilter(this))
    {
    }
    void Notify(TNotifyUI& m) override { clicks += m.sType == L"click"; }
    LRESULT MessageHandler(UINT message, WPARAM, LPARAM, bool& handled) override
    {
        probes += message == kProbe;
        handled = false;
        return 0;
    }
    int clicks = 0, probes = 0;

private:
    Registration notifier_, filter_;
};

// The fixture's main window with registering rows for its two pages, one of
// them routed under a virtual-window name, and more rows added at run time.
class RowFrame : public WindowImplBase {
public:
    std::vector<RegisteredRow*> rows;

protected:
    LPCTSTR GetWindowClassName() const override { return L"QbTestOwnership"; }
    CDuiString GetSkinFolder() override { return L"no-such-folder"; }
    CDuiString GetSkinFile() override { return L"main.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    LPCTSTR GetResourceID() const override { return L"SkinData"; }
    std::unique_ptr<CControlUI> CreateControl(LPCTSTR) override
    {
        auto row = MakeControl<RegisteredRow>(&m_PaintManager);
        rows.push_back(row.get());
        return row;
    }
    void InitWindow() override
    {
        route_ = AddVirtualWnd(L"StartPage", this);
        for (int i = 0; i < 3; ++i) rows.push_back(rows.front()->Add(MakeControl<RegisteredRow>(&m_PaintManager)));
    }

private:
    Registration route_;
};

struct Ownership : ::testing::Test {
    void SetUp() override { SetEnvironmentVariableW(L"QB_UI_SCALE", L"100"); }
    CMarkupApp app{GetModuleHandleW(nullptr)};
};

} // namespace

TEST_F(Ownership, AWindowWithRegisteredRowsGoesWithoutCallingARegistryThatIsGone)
{
    enum class End { CloseThenDestroy, DestroyOpen };
    for (End end : {End::CloseThenDestroy, End::DestroyOpen}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto frame = std::make_unique<RowFrame>();
        ASSERT_NE(nullptr, frame->Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0));
        ASSERT_EQ(5u, frame->rows.size());
        frame->ShowWindow(true, false);
        frame->m_PaintManager.SendNotify(frame->rows.back(), L"click");
        frame->SendMessage(kProbe);
        for (RegisteredRow* row : frame->rows) {
            EXPECT_EQ(1, row->clicks);
            EXPECT_EQ(1, row->probes);
        }
        if (end == End::CloseThenDestroy) {
            frame->DestroyWindow();
            EXPECT_FALSE(frame->IsWindow());
        }
        frame.reset();  // the rows' tokens go back to a paint manager that still exists
    }
}

TEST_F(Ownership, ATokenTakesItsRegistrationBackWhenItGoesOrIsMoved)
{
    RowFrame frame;
    ASSERT_NE(nullptr, frame.Create(nullptr, L"", kStyle, 0, 0, 0, 0, 0));
    struct Listener : INotifyUI {
        void Notify(TNotifyUI&) override { ++seen; }
        int seen = 0;
    } listener;
    Registration first = frame.m_PaintManager.AddNotifier(&listener);
    ASSERT_TRUE(first);
    EXPECT_FALSE(frame.m_PaintManager.AddNotifier(&listener)) << "once only";
    frame.m_PaintManager.SendNotify(frame.GetRoot(), L"click");
    EXPECT_EQ(1, listener.seen);

    Registration moved = std::move(first);
    EXPECT_FALSE(first);
    frame.m_PaintManager.SendNotify(frame.GetRoot(), L"click");
    EXPECT_EQ(2, listener.seen) << "a moved token keeps the registration";

    moved.Reset();
    frame.m_PaintManager.SendNotify(frame.GetRoot(), L"click");
    EXPECT_EQ(2, listener.seen);
    EXPECT_TRUE(frame.m_PaintManager.AddNotifier(&listener)) << "free to register again";

    EXPECT_FALSE(frame.AddVirtualWnd(L"", &frame));
    Registration route = frame.AddVirtualWnd(L"Other", &frame);
    EXPECT_TRUE(route);
    EXPECT_FALSE(frame.AddVirtualWnd(L"Other", &frame)) << "the first pump keeps a name";
    route.Reset();
    EXPECT_TRUE(frame.AddVirtualWnd(L"Other", &frame));
    frame.DestroyWindow();
}

namespace {

// An element that runs a frame handler and a timer while it is in a host.
class SBusy : public SWindow, public ITimelineHandler {
    QBUI_CLASS_NAME(SBusy, SWindow, L"busy")
public:
    void OnCreate() override
    {
        frames_ = GetContainer()->RegisterTimelineHandler(this);
        StartTimer(1, 10);
    }
    void OnDestroy() override { frames_.Reset(); }
    void OnNextFrame() override { ++frames; }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message != WM_TIMER) return SWindow::OnMessage(message, wParam, lParam, handled);
        ++ticks;
        handled = true;
        return 0;
    }
    int frames = 0, ticks = 0;

private:
    Registration frames_;
};

} // namespace

TEST_F(Ownership, AnElementTakenOutOfItsWindowKeepsNothingThereAndMayOutliveIt)
{
    tktest::TestApp layoutApp;
    layoutApp.App().RegisterWindowClass<SBusy>();
    layoutApp.AddLayout(L"busy", R"(<host><root width="120" height="60"><busy name="kept" pos="0,0,50,50"/>
      <busy name="stays" pos="60,0,110,50"/></root></host>)");
    std::unique_ptr<SWindow> kept;
    {
        SHostWnd host(L"LAYOUT:busy");
        ASSERT_NE(nullptr, host.Create(nullptr));
        auto* busy = host.FindChildByName2<SBusy>(L"kept");
        auto* stays = host.FindChildByName2<SBusy>(L"stays");
        ASSERT_TRUE(busy && stays);
        tktest::Pump(120);
        EXPECT_GT(busy->frames, 0);
        EXPECT_GT(busy->ticks, 0);
        kept = host.GetRoot()->RemoveChild(busy);
        ASSERT_TRUE(kept);
        const int frames = busy->frames, ticks = busy->ticks;
        tktest::Pump(120);
        EXPECT_EQ(frames, busy->frames);
        EXPECT_EQ(ticks, busy->ticks);
        EXPECT_GT(stays->ticks, 0);
        // The host goes with "stays" still registered, its window still open.
    }
    EXPECT_EQ(nullptr, kept->GetContainer());
    kept.reset();  // nothing of it calls the host that is gone
}
