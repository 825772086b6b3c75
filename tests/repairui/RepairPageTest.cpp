// The repair window in process: start page, quick runs on their worker
// (messages, progress, state machine, cancel and retry, closing mid-run),
// hand fixes settling on their timer, and the update prompt.
#include <gtest/gtest.h>

#include "RepairUiTestSupport.h"
#include "repair/ui/RepairCatalogue.h"
#include "repair/ui/UpdateWnd.h"

using namespace qb::repair;
using rtest::FixRecorder;
using rtest::FrameFixture;
using rtest::PumpUntil;

namespace {

constexpr QuickRunPacing kFast{1, 1};

bool Shown(FrameFixture& f, const wchar_t* name)
{
    auto* c = f.Find(name);
    return c && c->IsVisible();
}

std::vector<int> QuickStates(CSetupPage& page)
{
    std::vector<int> states;
    for (auto* item : page.QuickItems()) states.push_back(item->GetRepairState());
    return states;
}

// The look of a page state; a finished run with failed rows shows the
// warning mark and its own heading instead of the success group.
void ExpectLook(FrameFixture& f, int state, int failedRows = 0)
{
    struct Look { const wchar_t* text; const wchar_t* image; unsigned colour; const wchar_t* mark; const wchar_t* centre; };
    static const Look looks[5] = {
        {L"修复", L"file='RepairCancel.png' source='0,0,80,30'", 0xFF222222u, L"RepairDoing", L"top_center_doing"},
        {L"取消", L"file='RepairCancel.png' source='0,0,80,30'", 0xFF222222u, L"RepairDoing", L"top_center_doing"},
        {L"重新修复", L"file='RepairRetry.png' source='0,0,80,30'", 0xFFFFFFFFu, L"RepairCancel", L"top_center_cancel"},
        {L"重新修复", L"file='RepairRetry.png' source='0,0,80,30'", 0xFFFFFFFFu, L"RepairFinish", L"top_center_finish"},
        {L"返回", L"file='RepairCancel.png' source='0,0,80,30'", 0xFF222222u, L"RepairHand", L"top_center_hand"},
    };
    Look look = looks[state];
    if (state == kPageFinished && failedRows > 0) {
        look.mark = L"RepairCancel";
        look.centre = L"top_center_partial";
        EXPECT_EQ(std::to_wstring(failedRows) + L" 项未修复，请点击该项的“手动修复”。", f.Find(L"partial_hint")->GetText());
    }
    auto* button = f.Find(L"btnRepair");
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(look.text, button->GetText());
    // The image set shows in the button's corner pixel: the retry images are blue, the others light.
    f.frame.UpdateNow();
    RECT r = button->GetWindowRect();
    const uint32_t pixel = rtest::PixelAt(f.frame, r.left + 40, r.top + 3);
    const bool blue = (pixel & 0xFF) > 0xC0 && ((pixel >> 16) & 0xFF) < 0x80;
    EXPECT_EQ(wcsstr(look.image, L"RepairRetry") != nullptr, blue) << std::hex << pixel;
    EXPECT_EQ(look.colour, button->GetTextColor());
    for (const wchar_t* name : {L"RepairDoing", L"RepairCancel", L"RepairFinish", L"RepairHand", L"top_center_doing",
                                L"top_center_cancel", L"top_center_finish", L"top_center_hand", L"top_center_partial"}) {
        bool expected = wcscmp(name, look.mark) == 0 || wcscmp(name, look.centre) == 0;
        EXPECT_EQ(expected, Shown(f, name)) << "state " << state;
    }
}

} // namespace

TEST(RepairWindow, OpensOnTheStartPageWithTheProductTitle)
{
    FixRecorder fixes;
    FrameFixture f(fixes.Fixes());
    ASSERT_NE(nullptr, f.frame.GetHWND());
    wchar_t title[64] = {};
    GetWindowTextW(f.frame.GetHWND(), title, 64);
    EXPECT_STREQ(L"Quorbalin输入法 - 修复器", title);
    RECT r;
    GetWindowRect(f.frame.GetHWND(), &r);
    EXPECT_EQ(480, r.right - r.left);
    EXPECT_EQ(360, r.bottom - r.top);
    EXPECT_EQ(L"Quorbalin输入法", f.Find(L"main_title")->GetText());
    ASSERT_NE(nullptr, f.frame.StartPage());
    ASSERT_NE(nullptr, f.frame.SetupPage());
    EXPECT_TRUE(f.frame.StartPage()->IsVisible());
    EXPECT_FALSE(f.frame.SetupPage()->IsVisible());
    EXPECT_EQ(L"快速修复", f.Find(L"btnQuickRepair")->GetText());
    EXPECT_TRUE(f.page().QuickItems().empty());  // built when quick repair is entered
}

// Rows 0, 6 and 10 fail; the others succeed. The fixes run in catalogue order.
TEST(RepairWindow, QuickRepairRunsEveryRowToItsFinalState)
{
    FixRecorder fixes;
    fixes.newerVersion = true;
    fixes.filesMissing = true;
    fixes.eudcFails = true;
    FrameFixture f(fixes.Fixes());
    rtest::ProgressLog progress;
    qbui::Registration filter = f.frame.m_PaintManager.AddMessageFilter(&progress);
    f.page().SetQuickRunPacing(kFast);
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    EXPECT_FALSE(f.frame.StartPage()->IsVisible());
    EXPECT_TRUE(f.frame.SetupPage()->IsVisible());
    EXPECT_EQ(kPageRunning, f.page().PageState());
    ASSERT_EQ(14u, f.page().QuickItems().size());

    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
    EXPECT_EQ((std::vector<int>{2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2}).size(), QuickStates(f.page()).size());
    EXPECT_EQ((std::vector<int>{3, 2, 2, 2, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2}), QuickStates(f.page()));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 4, 6, 8, 10}), fixes.Calls());
    ExpectLook(f, kPageFinished, 3);  // never "修复成功！" over three failed rows
    EXPECT_EQ(nullptr, f.page().Runner().ThreadHandle());  // the finished worker's handle is closed

    // Row looks: a failed row offers its button, a done row says so.
    auto* failed = f.page().FindQuickItem(6);
    EXPECT_TRUE(failed->FindSubControl(L"ItemBtnRepairQ")->IsVisible());
    EXPECT_TRUE(failed->FindSubControl(L"statuslogoFail")->IsVisible());
    EXPECT_FALSE(failed->FindSubControl(L"ItemTipRepair")->IsVisible());
    auto* done = f.page().FindQuickItem(3);
    EXPECT_EQ(L"修复完成", done->FindSubControl(L"ItemTipRepair")->GetText());
    EXPECT_TRUE(done->FindSubControl(L"statuslogoFinish")->IsVisible());
    EXPECT_FALSE(done->FindSubControl(L"ItemBtnRepairQ")->IsVisible());
    // Placement: 40 apart, 45 high, the list 600 high.
    EXPECT_EQ(L"10,535", f.page().FindQuickItem(13)->GetAttribute(L"pos"));
    EXPECT_EQ(L"600", f.Find(L"QuickRepairPage")->GetAttribute(L"height"));

    // Targets 0, 7, …, 98, then 100; the bar stops where the end of the run finds it.
    std::vector<int> expected{0};
    for (int t = 7; t <= 98; t += 7) expected.push_back(t);
    expected.push_back(100);
    EXPECT_EQ(expected, progress.targets);
    EXPECT_FLOAT_EQ(0.0f, f.page().ProgressSpeed());
}

TEST(RepairWindow, ProgressMovesTowardEachTargetAtATenthOfTheGapAtLeastOnePerTick)
{
    FixRecorder fixes;
    FrameFixture f(fixes.Fixes());
    HWND hwnd = f.frame.GetHWND();
    struct Case { int start, target; float speed; int afterTick; };
    const Case cases[] = {
        {0, 7, 1.0f, 1},      // below one: one per tick
        {0, 50, 5.0f, 5},
        {10, 98, 8.8f, 18},   // 10 + 8.8 truncated
        {40, 14, 0.0f, 14},   // a lower target is taken at once (the retry's 0)
        {99, 100, 1.0f, 100},
    };
    for (const auto& c : cases) {
        SendMessageW(hwnd, WM_REPAIR_PROGRESS, 0, 0);
        SendMessageW(hwnd, WM_REPAIR_PROGRESS, c.start, 0);
        for (int i = 0; i < 200 && f.page().ProgressValue() < c.start; ++i) f.page().OnTimer(kProgressTimer);
        ASSERT_EQ(c.start, f.page().ProgressValue());
        SendMessageW(hwnd, WM_REPAIR_PROGRESS, c.target, 0);
        if (c.target < c.start) {
            EXPECT_EQ(c.target, f.page().ProgressValue());
            continue;
        }
        EXPECT_FLOAT_EQ(c.speed, f.page().ProgressSpeed()) << c.start << "->" << c.target;
        f.page().OnTimer(kProgressTimer);
        EXPECT_EQ(c.afterTick, f.page().ProgressValue()) << c.start << "->" << c.target;
    }
    // Bad input: a row id that does not exist and a state out of range change nothing.
    f.page().SetQuickRunPacing({1000, 0});
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    SendMessageW(hwnd, WM_REPAIR_ITEM_STATE, 99, 2);
    SendMessageW(hwnd, WM_REPAIR_ITEM_STATE, 5, 7);
    EXPECT_EQ(0, f.page().FindQuickItem(5)->GetRepairState());
}

TEST(RepairWindow, CancelStopsBeforeTheNextRowAndRetryStartsAfresh)
{
    FixRecorder fixes;
    fixes.HoldRow(4);
    FrameFixture f(fixes.Fixes());
    f.page().SetQuickRunPacing(kFast);
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    ASSERT_TRUE(PumpUntil([&] { return f.page().FindQuickItem(4)->GetRepairState() == kQuickRepairing && fixes.inside == 1; }));
    rtest::Click(f.frame, f.Find(L"btnRepair"));  // cancel
    EXPECT_EQ(kPageCancelled, f.page().PageState());
    ExpectLook(f, kPageCancelled);
    fixes.Release();
    rtest::Pump(300);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 4}), fixes.Calls());  // no further row is touched
    for (int id = 5; id < 14; ++id) EXPECT_EQ(kQuickWaiting, f.page().FindQuickItem(id)->GetRepairState()) << id;
    EXPECT_EQ(kPageCancelled, f.page().PageState());

    rtest::Click(f.frame, f.Find(L"btnRepair"));  // retry
    EXPECT_EQ(kPageRunning, f.page().PageState());
    for (int id = 0; id < 14; ++id) EXPECT_EQ(kQuickWaiting, f.page().FindQuickItem(id)->GetRepairState()) << id;
    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 4, 0, 1, 2, 4, 6, 8, 10}), fixes.Calls());
}

// The cancelled worker is still inside a fix when the retry starts: the new
// run touches no row until the old worker has ended (two fixes of the suite
// must never run at once), the window stays responsive meanwhile, and the old
// worker's late message does not reach the new run's rows.
TEST(RepairWindow, RetryRightAfterCancelWaitsForTheOldWorker)
{
    FixRecorder fixes;
    fixes.filesMissing = true;  // the old run's row 6 will fail, the new run's succeed
    fixes.HoldRow(6);
    FrameFixture f(fixes.Fixes());
    f.page().SetQuickRunPacing({1, 1});
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    ASSERT_TRUE(PumpUntil([&] { return fixes.inside == 1; }));
    rtest::Click(f.frame, f.Find(L"btnRepair"));  // cancel
    fixes.heldRow = -1;
    fixes.filesMissing = false;
    const size_t callsBefore = fixes.Calls().size();
    rtest::Click(f.frame, f.Find(L"btnRepair"));  // retry at once
    EXPECT_EQ(kPageRunning, f.page().PageState());
    rtest::Pump(600);  // the window is served meanwhile
    EXPECT_EQ(callsBefore, fixes.Calls().size()) << "no fix of the new run while the old one is inside row 6";
    for (int id = 0; id < 14; ++id) EXPECT_EQ(kQuickWaiting, f.page().FindQuickItem(id)->GetRepairState()) << id;

    fixes.Release();  // the old worker returns from its row 6 now, with a failure
    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
    rtest::Pump(200);
    EXPECT_EQ(kPageFinished, f.page().PageState());
    EXPECT_EQ(kQuickDone, f.page().FindQuickItem(6)->GetRepairState());  // its late message was dropped
    ExpectLook(f, kPageFinished);  // every row of this run succeeded
    EXPECT_EQ(1, fixes.maxInside.load()) << "never two fixes at once";
    auto calls = fixes.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), 8));  // the old one went on to no other row
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), 6));
}

// Closing the window while a new run still waits for the old worker: exit
// waits for both (the old one is not forgotten).
TEST(RepairWindow, ExitWaitsForAWorkerThatARetryReplaced)
{
    FixRecorder fixes;
    fixes.HoldRow(2);
    {
        FrameFixture f(fixes.Fixes());
        f.page().SetQuickRunPacing({1, 1});
        rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
        ASSERT_TRUE(PumpUntil([&] { return fixes.inside == 1; }));
        rtest::Click(f.frame, f.Find(L"btnRepair"));  // cancel
        rtest::Click(f.frame, f.Find(L"btnRepair"));  // retry
        rtest::Click(f.frame, f.Find(L"close"));
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(f.frame.GetHWND()); }, 3000));
    }
    EXPECT_FALSE(QuickRunner::WaitForStrayWorkers(300)) << "the old worker is still inside row 2";
    fixes.Release();
    EXPECT_TRUE(QuickRunner::WaitForStrayWorkers(5000));
    EXPECT_EQ(0, fixes.inside.load());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), fixes.Calls()) << "the closed window's new run fixed nothing";
}

TEST(RepairWindow, TenQuickCancelRetryRoundsRunOneWorkerAndLeakNoHandles)
{
    FixRecorder fixes;
    FrameFixture f(fixes.Fixes());
    f.page().SetQuickRunPacing({5, 1});
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    DWORD handlesBefore = 0, handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
    for (int i = 0; i < 10; ++i) {
        rtest::Click(f.frame, f.Find(L"btnRepair"));  // cancel
        EXPECT_EQ(kPageCancelled, f.page().PageState());
        rtest::Click(f.frame, f.Find(L"btnRepair"));  // retry
        EXPECT_EQ(kPageRunning, f.page().PageState());
        rtest::Pump(3);
    }
    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
    rtest::Pump(100);
    EXPECT_EQ(std::vector<int>(14, kQuickDone), QuickStates(f.page()));
    EXPECT_LE(fixes.maxInside.load(), 1);
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    EXPECT_LE(handlesAfter, handlesBefore + 2);
}

TEST(RepairWindow, ClosingDuringAQuickRunEndsTheWorkerWithoutTouchingTheWindow)
{
    FixRecorder fixes;
    fixes.HoldRow(2);
    {
        FrameFixture f(fixes.Fixes());
        f.page().SetQuickRunPacing(kFast);
        rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
        ASSERT_TRUE(PumpUntil([&] { return fixes.inside == 1; }));
        rtest::Click(f.frame, f.Find(L"close"));
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(f.frame.GetHWND()); }, 3000));
    }
    // A fix that hangs: the process would not wait for it for ever.
    EXPECT_FALSE(QuickRunner::WaitForStrayWorkers(200));
    fixes.Release();
    EXPECT_TRUE(QuickRunner::WaitForStrayWorkers(3000));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), fixes.Calls());
}

TEST(RepairWindow, HandRepairSettlesEachFixOnItsTimer)
{
    FixRecorder fixes;
    fixes.filesMissing = true;
    FrameFixture f(fixes.Fixes());
    rtest::Click(f.frame, f.Find(L"btnHandRepair"));
    EXPECT_EQ(kPageHand, f.page().PageState());
    ExpectLook(f, kPageHand);
    ASSERT_EQ(17u, f.page().HandItems().size());
    EXPECT_EQ(L"10,495", f.page().FindHandItem(11)->GetAttribute(L"pos"));
    EXPECT_EQ(L"555", f.Find(L"HandRepairPage")->GetAttribute(L"height"));

    struct Case { int id; const wchar_t* tip; const wchar_t* button; int state; };
    const Case cases[] = {
        {1, L"修复成功", nullptr, kHandSucceeded},   {2, L"修复成功", nullptr, kHandSucceeded},
        {3, L"修复成功", nullptr, kHandSucceeded},   {4, L"修复成功", nullptr, kHandSucceeded},
        {5, L"修复成功", nullptr, kHandSucceeded},   {6, L"修复成功", nullptr, kHandSucceeded},
        {7, L"重启后生效！", nullptr, kHandSucceeded}, {8, L"已是最新版！", nullptr, kHandSucceeded},
        {9, nullptr, L"去修复", kHandFailed},        {10, nullptr, L"向我们反馈", kHandReady},
        {11, L"修复成功", nullptr, kHandSucceeded},
    };
    for (const auto& c : cases) {
        CHandRepairItem* item = f.page().FindHandItem(c.id);
        ASSERT_NE(nullptr, item);
        rtest::Notify(f.frame, item->Button());
        if (c.id != 10) {
            EXPECT_EQ(kHandRepairing, item->GetRepairState()) << c.id;  // shown until the timer ticks
        }
        ASSERT_TRUE(PumpUntil([&] { return item->GetRepairState() == c.state; }, 2000)) << c.id;
        if (c.tip) {
            EXPECT_EQ(c.tip, item->FindSubControl(L"ItemTipRepair")->GetText()) << c.id;
        }
        if (c.button) {
            EXPECT_EQ(c.button, item->Button()->GetText()) << c.id;
            EXPECT_TRUE(item->Button()->IsVisible());
        }
    }
    EXPECT_EQ(1, fixes.feedbacks.load());

    // The failed row 9 offers the online repair tool and stays as it is.
    CHandRepairItem* files = f.page().FindHandItem(9);
    EXPECT_EQ(0, fixes.onlineRuns.load());
    rtest::Notify(f.frame, files->Button());
    EXPECT_EQ(1, fixes.onlineRuns.load());
    EXPECT_EQ(kHandFailed, files->GetRepairState());
    EXPECT_EQ(L"去修复", files->Button()->GetText());

    // "返回", then hand repair again: no new rows, every fix row ready.
    rtest::Click(f.frame, f.Find(L"btnRepair"));
    EXPECT_TRUE(f.frame.StartPage()->IsVisible());
    EXPECT_FALSE(f.frame.SetupPage()->IsVisible());
    EXPECT_EQ(kPageHand, f.page().PageState());
    rtest::Click(f.frame, f.Find(L"btnHandRepair"));
    EXPECT_EQ(17u, f.page().HandItems().size());
    for (auto* item : f.page().HandItems()) {
        if (!item->IsHeading()) {
            EXPECT_EQ(kHandReady, item->GetRepairState()) << item->GetId();
        }
    }
    EXPECT_EQ(L"恢复缺失文件", files->Button()->GetText());

    // And on to the quick repair from there.
    rtest::Click(f.frame, f.Find(L"btnRepair"));
    f.page().SetQuickRunPacing(kFast);
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    EXPECT_EQ(kPageRunning, f.page().PageState());
    EXPECT_TRUE(f.Find(L"QuickRepairPage")->IsVisible());
    EXPECT_FALSE(f.Find(L"HandRepairPage")->IsVisible());
    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
}

namespace {

// Answers the modal prompt from inside its loop: "去官网" first (the prompt
// stays), then the close button.
struct PromptDriver {
    rtest::FixRecorder* fixes = nullptr;
    bool openAfterHome = false;
    bool sawPrompt = false;
    SIZE window{}, client{};  // the prompt's outer and client size
    static PromptDriver* current;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND prompt = FindWindowW(L"QbRepairUpdateWnd", nullptr);
        if (!prompt) return;
        KillTimer(nullptr, id);
        auto* host = reinterpret_cast<qbui::SHostCore*>(GetWindowLongPtrW(prompt, GWLP_USERDATA));
        auto* wnd = static_cast<CUpdateWnd*>(host);
        current->sawPrompt = true;
        RECT w{}, c{};
        GetWindowRect(prompt, &w);
        GetClientRect(prompt, &c);
        current->window = {w.right - w.left, w.bottom - w.top};
        current->client = {c.right, c.bottom};
        wnd->m_PaintManager.SendNotify(wnd->m_PaintManager.FindControl(L"OnGohome"), L"click");
        rtest::Pump(50);
        current->openAfterHome = IsWindow(prompt) && IsWindowVisible(prompt) && current->fixes->homePages == 1;
        wnd->m_PaintManager.SendNotify(wnd->m_PaintManager.FindControl(L"OnClose"), L"click");
    }
};
PromptDriver* PromptDriver::current = nullptr;

} // namespace

TEST(RepairWindow, NewerVersionOpensTheModalUpdatePrompt)
{
    FixRecorder fixes;
    fixes.newerVersion = true;
    FrameFixture f(fixes.Fixes());
    PromptDriver driver;
    driver.fixes = &fixes;
    PromptDriver::current = &driver;

    rtest::Click(f.frame, f.Find(L"btnHandRepair"));
    CHandRepairItem* version = f.page().FindHandItem(8);
    SetTimer(nullptr, 0, 50, PromptDriver::Tick);
    rtest::Notify(f.frame, version->Button());  // returns when the prompt has closed
    EXPECT_TRUE(driver.sawPrompt);
    EXPECT_TRUE(driver.openAfterHome);
    // The layout's size, all of it drawn by the prompt: no system frame or caption around it.
    EXPECT_EQ(400, driver.window.cx);
    EXPECT_EQ(205, driver.window.cy);
    EXPECT_EQ(400, driver.client.cx);
    EXPECT_EQ(205, driver.client.cy);
    EXPECT_EQ(kUpdatePromptClosed, f.page().LastUpdatePromptResult());
    EXPECT_TRUE(IsWindowEnabled(f.frame.GetHWND()));
    ASSERT_TRUE(PumpUntil([&] { return version->GetRepairState() == kHandFailed; }, 2000));
    EXPECT_EQ(L"重试", version->Button()->GetText());

    // A failed quick row 0 offers the same prompt; a failed row 10 does nothing.
    f.page().SetQuickRunPacing(kFast);
    fixes.eudcFails = true;
    rtest::Click(f.frame, f.Find(L"btnRepair"));
    rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
    driver = PromptDriver{&fixes};
    fixes.homePages = 0;
    SetTimer(nullptr, 0, 50, PromptDriver::Tick);
    rtest::Notify(f.frame, f.page().FindQuickItem(0)->FindSubControl(L"ItemBtnRepairQ"));
    EXPECT_TRUE(driver.sawPrompt);
    EXPECT_EQ(kUpdatePromptClosed, f.page().LastUpdatePromptResult());
    int online = fixes.onlineRuns;
    rtest::Notify(f.frame, f.page().FindQuickItem(10)->FindSubControl(L"ItemBtnRepairQ"));
    EXPECT_EQ(online, fixes.onlineRuns.load());
    EXPECT_EQ(nullptr, FindWindowW(L"QbRepairUpdateWnd", nullptr));
}

// The row list's border stays whole at 100 % and 150 %: the row that straddles
// the list's lower edge is cut inside the border, never drawn over or below it.
TEST(RepairWindow, RowsNeverPaintOverOrBelowTheListBorder)
{
    for (int scale : {100, 150}) {
        FixRecorder fixes;
        FrameFixture f(fixes.Fixes(), scale);
        f.page().SetQuickRunPacing(kFast);
        rtest::Click(f.frame, f.Find(L"btnQuickRepair"));
        ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
        f.frame.UpdateNow();
        auto* list = f.Find(L"repair_list");
        ASSERT_TRUE(list && list->GetParent());
        const RECT box = list->GetParent()->GetWindowRect();
        int overBorder = 0, belowBorder = 0;
        for (int x = box.left + 1; x < box.right - 1; ++x) {
            if (rtest::PixelAt(f.frame, x, box.bottom - 1) != 0xFFE3E7EC) ++overBorder;
            if (rtest::PixelAt(f.frame, x, box.bottom) != 0xFFFFFFFF) ++belowBorder;
        }
        EXPECT_EQ(0, overBorder) << scale << " %";
        EXPECT_EQ(0, belowBorder) << scale << " %";
    }
}

// Art drawn for 96 DPI and shown larger is filtered, not stair-stepped: a
// black and a white pixel drawn three times as wide blend across the middle.
TEST(RepairWindow, EnlargedArtIsFilteredBetweenItsPixels)
{
    qbui::SBitmap art;
    ASSERT_TRUE(art.Create(2, 1));
    art.Bits()[0] = 0xFF000000;
    art.Bits()[1] = 0xFFFFFFFF;
    auto target = qbui::CreateRenderFactoryGdi()->CreateRenderTarget(6, 1);
    ASSERT_TRUE(target);
    target->DrawBitmap({0, 0, 6, 1}, art, {0, 0, 2, 1}, 255);
    std::vector<uint32_t> blue;
    for (int x = 0; x < 6; ++x) blue.push_back(target->Surface().Bits()[x] & 0xFF);
    EXPECT_EQ(0u, blue[0]);
    EXPECT_EQ(255u, blue[5]);
    for (int x = 1; x < 6; ++x) EXPECT_LE(blue[x - 1], blue[x]) << x;
    EXPECT_TRUE(blue[2] > 0 && blue[2] < 255 && blue[3] > 0 && blue[3] < 255) << blue[2] << " " << blue[3];
}

// The forced scale for screenshots reads "150" and "1.5" alike; text that is
// neither leaves the display's DPI in charge.
TEST(RepairWindow, ForcedScaleTakesAPercentageOrAFactor)
{
    SetEnvironmentVariableW(L"QB_UI_SCALE", nullptr);
    const float dpiScale = qbui::SHostCore::ScaleForWindow(nullptr);
    const struct {
        const wchar_t* text;
        float scale;
    } cases[] = {{L"150", 1.5f}, {L"1.5", 1.5f}, {L"100", 1.0f}, {L"2", 2.0f}, {L"125", 1.25f},
                 {L"abc", dpiScale}, {L"150%", dpiScale}, {L"1000", dpiScale}, {L"0.2", dpiScale}};
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"QB_UI_SCALE", c.text);
        EXPECT_FLOAT_EQ(c.scale, qbui::SHostCore::ScaleForWindow(nullptr)) << c.text;
    }
    SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
}

// The keyboard alone: Tab goes through the start page in reading order (the
// title bar's buttons, then the two entries), Return on "快速修复" starts the
// quick run.
TEST(RepairKeyboard, TabReachesQuickRepairAndReturnStartsTheRun)
{
    FixRecorder fixes;
    FrameFixture f(fixes.Fixes());
    f.page().SetQuickRunPacing(kFast);
    std::vector<std::wstring> order;
    for (qbui::SWindow* w : f.frame.FocusOrder()) order.push_back(w->GetName());
    EXPECT_EQ((std::vector<std::wstring>{L"minmize", L"close", L"btnQuickRepair", L"btnHandRepair"}), order);
    HWND hwnd = f.frame.GetHWND();
    for (int i = 0; i < 3; ++i) SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    ASSERT_EQ(f.Find(L"btnQuickRepair"), f.frame.GetFocusElement());
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(kPageRunning, f.page().PageState());
    EXPECT_FALSE(f.frame.StartPage()->IsVisible());
    ASSERT_TRUE(PumpUntil([&] { return f.page().PageState() == kPageFinished; }));
    // On the repair page Tab reaches the page's button.
    SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(f.Find(L"btnRepair"), f.frame.GetFocusElement());
}

namespace {

// Presses Esc in the modal prompt once it is up.
struct EscPresser {
    static bool sawPrompt;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND prompt = FindWindowW(L"QbRepairUpdateWnd", nullptr);
        if (!prompt) return;
        KillTimer(nullptr, id);
        sawPrompt = true;
        PostMessageW(prompt, WM_KEYDOWN, VK_ESCAPE, 0);
    }
};
bool EscPresser::sawPrompt = false;

} // namespace

TEST(RepairKeyboard, EscClosesTheUpdatePromptAsItsCloseButtonDoes)
{
    FixRecorder fixes;
    fixes.newerVersion = true;
    FrameFixture f(fixes.Fixes());
    rtest::Click(f.frame, f.Find(L"btnHandRepair"));
    EscPresser::sawPrompt = false;
    SetTimer(nullptr, 0, 50, EscPresser::Tick);
    rtest::Notify(f.frame, f.page().FindHandItem(8)->Button());  // returns when the prompt has closed
    EXPECT_TRUE(EscPresser::sawPrompt);
    EXPECT_EQ(kUpdatePromptClosed, f.page().LastUpdatePromptResult());
    EXPECT_EQ(nullptr, FindWindowW(L"QbRepairUpdateWnd", nullptr));
    EXPECT_TRUE(IsWindowEnabled(f.frame.GetHWND()));
}
