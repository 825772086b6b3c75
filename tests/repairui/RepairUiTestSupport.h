#pragma once
// Drives the repair window in process: pumping, clicks, fixes that record
// their calls and can be held inside a fix.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "repair/ui/MainFrame.h"

namespace rtest {

// Runs the thread's messages until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
void Pump(DWORD ms);
// A click as the mouse makes it (the control must be on screen).
void Click(qb::repair::CMainFrame& frame, qbui::CControlUI* control);
// A click notification as the toolkit sends it (for rows scrolled out of view).
void Notify(qb::repair::CMainFrame& frame, qbui::CControlUI* control);

// Quick fixes that record the order of their calls; one row may be held
// inside its fix until Release.
struct FixRecorder {
    std::mutex lock;
    std::vector<int> calls;
    std::atomic<int> inside{0}, maxInside{0};
    HANDLE hold = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // set: nothing is held
    std::atomic<int> heldRow{-1};
    std::atomic<bool> newerVersion{false};
    std::atomic<bool> filesMissing{false};
    std::atomic<bool> eudcFails{false};
    std::atomic<int> onlineRuns{0}, feedbacks{0}, homePages{0};

    ~FixRecorder() { CloseHandle(hold); }
    void HoldRow(int id) { heldRow = id; ResetEvent(hold); }
    void Release() { SetEvent(hold); }
    std::vector<int> Calls();
    qb::repair::RepairFixes Fixes();

private:
    bool Record(int id, bool result);
};

uint32_t PixelAt(const qbui::SHostCore& host, int x, int y);

// Sees the window's messages before the page: the progress targets sent.
struct ProgressLog : qbui::IMessageFilterUI {
    std::vector<int> targets;
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM, bool& handled) override
    {
        if (message == qb::repair::WM_REPAIR_PROGRESS) targets.push_back(static_cast<int>(wParam));
        handled = false;
        return 0;
    }
};

struct FrameFixture {
    // `scalePercent` is the toolkit's forced scale (QB_UI_SCALE).
    explicit FrameFixture(qb::repair::RepairFixes fixes, int scalePercent = 100);
    ~FrameFixture();
    qbui::CMarkupApp markupApp{GetModuleHandleW(nullptr)};  // first: outlives the window
    qb::repair::CMainFrame frame;
    qb::repair::CSetupPage& page() { return *frame.SetupPage(); }
    qbui::CControlUI* Find(const wchar_t* name) { return frame.m_PaintManager.FindControl(name); }
};

} // namespace rtest
