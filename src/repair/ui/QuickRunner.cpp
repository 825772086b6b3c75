#include "repair/ui/QuickRunner.h"

#include <algorithm>

namespace qb::repair {

// What the page and all of its workers share. Only workers take the lock:
// the UI thread must never block on a worker that waits in SendMessage for it.
struct QuickRunner::Channel {
    std::mutex sendLock;
    std::atomic<unsigned long long> current{0};  // the run whose messages count; 0: none
    std::atomic<unsigned long long> sending{0};  // the run inside SendMessage now
    std::atomic<unsigned long long> lastId{0};
};

struct QuickRunner::Run {
    unsigned long long id = 0;
    std::atomic<bool> go{true};
    std::shared_ptr<Channel> channel;
    HWND owner = nullptr;
    std::vector<int> rowIds;
    std::function<bool(int)> fix;
    QuickRunPacing pacing;
    // The worker of the run before this one: this run begins only once that
    // one has ended, so two runs never fix at the same time.
    UniqueHandle previous;

    bool Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        std::lock_guard<std::mutex> lock(channel->sendLock);
        if (channel->current.load() != id) return false;
        channel->sending = id;
        SendMessageW(owner, message, wParam, lParam);
        channel->sending = 0;
        return true;
    }
};

namespace {

std::mutex g_strayLock;
std::vector<UniqueHandle> g_strays;

DWORD WINAPI QuickRunThread(void* parameter)
{
    std::unique_ptr<std::shared_ptr<QuickRunner::Run>> holder(static_cast<std::shared_ptr<QuickRunner::Run>*>(parameter));
    QuickRunner::Run& run = **holder;
    if (run.previous) {
        // Unconditional: whoever waits for this worker waits for the one before it too.
        WaitForSingleObject(run.previous.get(), INFINITE);
        run.previous.reset();
    }
    const int count = static_cast<int>(run.rowIds.size());
    const int step = count > 0 ? 100 / count : 100;
    int total = 0;
    run.Send(WM_REPAIR_PROGRESS, 0, 0);
    for (int id : run.rowIds) {
        if (!run.go) return static_cast<DWORD>(-1);
        run.Send(WM_REPAIR_ITEM_STATE, static_cast<WPARAM>(id), 1);
        Sleep(run.pacing.beforeFixMs);
        bool ok = run.fix ? run.fix(id) : false;
        run.Send(WM_REPAIR_ITEM_STATE, static_cast<WPARAM>(id), ok ? 2 : 3);
        total += step;
        run.Send(WM_REPAIR_PROGRESS, static_cast<WPARAM>(total), 0);
    }
    if (!run.go) return static_cast<DWORD>(-1);
    run.Send(WM_REPAIR_PROGRESS, 100, 0);
    Sleep(run.pacing.beforeDoneMs);
    if (!run.go) return static_cast<DWORD>(-1);
    run.Send(WM_REPAIR_DONE, 100, 0);
    return 1;
}

} // namespace

QuickRunner::~QuickRunner()
{
    Stop();
    if (thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) {
        std::lock_guard<std::mutex> lock(g_strayLock);
        g_strays.push_back(std::move(thread_));
    }
}

bool QuickRunner::Start(HWND owner, std::vector<int> rowIds, std::function<bool(int)> fix, QuickRunPacing pacing)
{
    if (!channel_) channel_ = std::make_shared<Channel>();
    Cancel();
    auto run = std::make_shared<Run>();
    run->id = ++channel_->lastId;
    run->channel = channel_;
    run->owner = owner;
    run->rowIds = std::move(rowIds);
    run->fix = std::move(fix);
    run->pacing = pacing;
    // The previous worker may still be inside a fix: the new one waits for it
    // (the window does not), and so exit waits for both.
    if (thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) run->previous = std::move(thread_);
    channel_->current = run->id;  // from here on the previous run's messages are dropped

    auto* parameter = new std::shared_ptr<Run>(run);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, QuickRunThread, parameter, 0, &id);
    if (!thread) {
        if (run->previous) thread_ = std::move(run->previous);  // still ours to wait for
        delete parameter;
        channel_->current = 0;
        run_.reset();
        threadId_ = 0;
        return false;
    }
    run_ = std::move(run);
    thread_.reset(thread);  // a previous worker that has ended lets its handle go here
    threadId_ = id;
    return true;
}

void QuickRunner::Cancel()
{
    if (run_) run_->go = false;
}

void QuickRunner::Stop()
{
    Cancel();
    if (channel_) channel_->current = 0;
}

bool QuickRunner::IsFromCurrentRun() const
{
    // Messages the UI thread sends itself (tests, the window) always count.
    if (!InSendMessage()) return true;
    return channel_ && channel_->current.load() != 0 && channel_->sending.load() == channel_->current.load();
}

bool QuickRunner::IsRunning() const { return thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT; }

void QuickRunner::ReleaseThread() { thread_.reset(); }

bool QuickRunner::WaitForStrayWorkers(DWORD timeoutMs)
{
    std::vector<HANDLE> handles;
    {
        std::lock_guard<std::mutex> lock(g_strayLock);
        for (auto& h : g_strays) handles.push_back(h.get());
    }
    const DWORD start = GetTickCount();
    for (HANDLE h : handles) {
        for (;;) {
            DWORD elapsed = GetTickCount() - start;
            if (elapsed >= timeoutMs) return false;
            // A worker may be waiting in SendMessage for this thread: let it through.
            DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
            if (r == WAIT_OBJECT_0) break;
            if (r != WAIT_OBJECT_0 + 1) return false;
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    std::lock_guard<std::mutex> lock(g_strayLock);
    g_strays.clear();
    return true;
}

} // namespace qb::repair
