#pragma once
// The worker of one quick repair run and what keeps runs apart. Each run has
// its own stop flag, so a retry right after a cancel cannot revive the old
// worker; only the current run's messages reach the window (the page asks
// IsFromCurrentRun), and a run whose owner is gone sends nothing at all.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Win32Handles.h"

namespace qb::repair {

inline constexpr UINT WM_REPAIR_PROGRESS = 0x464;
inline constexpr UINT WM_REPAIR_ITEM_STATE = 0x465;
inline constexpr UINT WM_REPAIR_DONE = 0x466;

struct QuickRunPacing {
    DWORD beforeFixMs = 400;
    DWORD beforeDoneMs = 200;
};

class QuickRunner {
public:
    QuickRunner() = default;
    ~QuickRunner();  // stops the run; the worker outlives it only as far as its own data
    QuickRunner(const QuickRunner&) = delete;
    QuickRunner& operator=(const QuickRunner&) = delete;

    // Starts a run over `rowIds` that reports to `owner`; the previous run is
    // stopped first. Its worker may still be inside a fix: the new run's rows
    // begin only after it has ended, without the caller waiting. False when no
    // thread could be made.
    bool Start(HWND owner, std::vector<int> rowIds, std::function<bool(int)> fix, QuickRunPacing pacing = {});
    // Asks the current run to stop before its next row; from now on none of
    // its messages is delivered.
    void Cancel();
    // Cancels and also drops what the run would still send: for a window
    // that is going away.
    void Stop();
    // Called by the window's handler of the three messages: false for a
    // message a stopped run sent.
    bool IsFromCurrentRun() const;
    bool IsRunning() const;
    // Closes the handle of a worker that has reported its end.
    void ReleaseThread();

    HANDLE ThreadHandle() const { return thread_.get(); }
    DWORD ThreadId() const { return threadId_; }

    // Waits up to `timeoutMs` for every worker still inside a fix after its
    // window went away; true when none is left. The process may then end
    // without cutting a fix off halfway where it can.
    static bool WaitForStrayWorkers(DWORD timeoutMs);

    struct Run;
    struct Channel;

private:
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<Run> run_;
    UniqueHandle thread_;
    DWORD threadId_ = 0;
};

} // namespace qb::repair
