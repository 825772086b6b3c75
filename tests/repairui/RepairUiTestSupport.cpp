/*
 * Runs the repair window on the test's own thread and feeds it messages, clicks and recorded
 * fixes. FrameFixture creates and shows the window, a test acts through Click or Notify, and
 * PumpUntil dispatches messages until the expected state is reached. FixRecorder may be entered
 * from several threads at once, so its log is under a mutex and its flags and counters are
 * atomics.
 */
#include "RepairUiTestSupport.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "repair/ui/QuickRunner.h"
#include "repair/ui/RepairUi.h"

namespace rtest {
namespace {

// The test program ends as QbRepair does: a worker a test left behind may be
// sending its last message to this thread, which lets it through before exit.
class StrayWorkers : public ::testing::Environment {
public:
    void TearDown() override { qb::repair::QuickRunner::WaitForStrayWorkers(qb::repair::kWorkerExitWaitMs); }
};
// GoogleTest owns the registered environment and deletes it itself, so nothing here may.
const auto* const g_strayWorkers = ::testing::AddGlobalTestEnvironment(new StrayWorkers);

} // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message is swallowed, so one posted during a test cannot stop this loop or a
            // later one.
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Tested before the time, so the condition is checked at least once even with a timeout of
        // 0.
        if (done()) return true;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        if (GetTickCount() - start > timeoutMs) return false;
        // Wakes on input or after 5 ms, because a worker can make the condition true without
        // sending a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

void Click(qb::repair::CMainFrame& frame, qbui::CControlUI* control)
{
    RECT r = control->GetWindowRect();
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(frame.GetHWND(), WM_MOUSEMOVE, 0, at);
    SendMessageW(frame.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(frame.GetHWND(), WM_LBUTTONUP, 0, at);
}

void Notify(qb::repair::CMainFrame& frame, qbui::CControlUI* control)
{
    frame.m_PaintManager.SendNotify(control, L"click");
}

uint32_t PixelAt(const qbui::SHostCore& host, int x, int y)
{
    const qbui::SRenderTarget* target = host.RenderTarget();
    if (!target || x < 0 || y < 0 || x >= target->Width() || y >= target->Height()) return 0xDEADBEEF;
    return target->Surface().Bits()[static_cast<size_t>(y) * target->Width() + x];
}

std::vector<int> FixRecorder::Calls()
{
    std::lock_guard<std::mutex> g(lock);
    return calls;
}

bool FixRecorder::Record(int id, bool result)
{
    int now = ++inside;
    int seen = maxInside;
    // Raises the maximum without losing another thread's update. With now 2 and seen 1 it stores
    // 2; if another thread stored 3 first, the exchange fails, seen becomes 3 and the loop ends.
    while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {}
    {
        // Logged before the wait below, so Calls() already shows a fix that is still held.
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(id);
    }
    // Bounded: a test that fails before its Release must end, not hang the run.
    if (heldRow == id) WaitForSingleObject(hold, 60000);
    --inside;
    return result;
}

qb::repair::RepairFixes FixRecorder::Fixes()
{
    // The lambdas capture this recorder, so it must outlive every copy of the returned fixes. The
    // result flags are read before Record, so changing one while its row is held does not alter
    // that call. The three plain counters bypass Record: they cannot be held and do not appear in
    // Calls().
    qb::repair::RepairFixes f;
    f.checkNewVersion = [this](bool& newer) {
        newer = newerVersion;
        return Record(0, true);
    };
    f.reinstallIme = [this] { return Record(1, true); };
    f.restartLanguageBar = [this] { return Record(2, true); };
    f.resetLockKeys = [this] { return Record(4, true); };
    f.checkSuiteFiles = [this] { return Record(6, !filesMissing); };
    f.showStatusBar = [this] { return Record(8, true); };
    f.installEudc = [this] { return Record(10, !eudcFails); };
    f.openFeedback = [this] { ++feedbacks; return true; };
    f.closeStrayWindows = [this] { return Record(11, true); };
    f.runOnlineRepairTool = [this] { ++onlineRuns; return true; };
    f.openHomePage = [this] { ++homePages; return true; };
    return f;
}

FrameFixture::FrameFixture(qb::repair::RepairFixes fixes, int scalePercent) : frame(std::move(fixes))
{
    SetEnvironmentVariableW(L"QB_UI_SCALE", std::to_wstring(scalePercent).c_str());
    // Initialize refuses a second call, so the static keeps it to one for all fixtures.
    static bool shadowReady = qb::CWndShadow::Initialize(GetModuleHandleW(nullptr));
    (void)shadowReady;
    frame.Create(nullptr, L"Quorbalin输入法 - 修复器", 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr);
    frame.CenterWindow();
    ::ShowWindow(frame.GetHWND(), SW_SHOW);
    frame.UpdateNow();
}

FrameFixture::~FrameFixture()
{
    SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
    // Destroyed while the members still exist, so the window's last messages reach a live frame.
    if (frame.GetHWND()) DestroyWindow(frame.GetHWND());
    Pump(20);
}

} // namespace rtest
