/*
 * Passes one engine start from the thread that runs Begin to whoever calls Take, through a locked
 * slot that admits a single start, while an event tells Wait when the result is ready.
 */
#include "webengine/EarlyStart.h"

#include <mutex>

namespace qbwke {
namespace {

struct Slot {
    std::mutex mutex;
    std::shared_ptr<EarlyStart> start;
    bool closed = false;  // taken over, or the client started without one
};

Slot& TheSlot()
{
    // Never destroyed: a start under way may outlive the library's statics.
    static Slot* slot = new Slot;
    return *slot;
}

} // namespace

bool EarlyStart::Begin()
{
    auto start = std::make_shared<EarlyStart>();
    if (!start->done_) return false;
    {
        Slot& slot = TheSlot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.closed || slot.start) return false;
        slot.start = start;
    }
    // Runs outside the lock, so Take can fetch a start still under way without blocking.
    BrowserChoice choice = FindBrowser();
    if (choice.kind == BrowserKind::None)
        start->error_ = MissingBrowserAdvice();
    else
        start->started_ = start->browser_->Start(choice, start->error_);
    bool started = start->started_;
    SetEvent(start->done_.get());
    return started;
}

std::shared_ptr<EarlyStart> EarlyStart::Take()
{
    Slot& slot = TheSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Set even when the slot is empty, so a Begin that comes later returns false.
    slot.closed = true;
    return std::move(slot.start);
}

bool EarlyStart::Wait(const std::atomic<bool>& cancel, std::wstring& error)
{
    // Wakes every 50 ms to look at cancel; cancelling ends only this wait, not the start itself.
    while (WaitForSingleObject(done_.get(), 50) == WAIT_TIMEOUT)
        if (cancel) {
            error = L"the web engine's start was cancelled";
            return false;
        }
    if (!started_) error = error_;
    return started_;
}

} // namespace qbwke
