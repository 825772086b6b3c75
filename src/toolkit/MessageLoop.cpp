/*
 * Pumps a thread's messages and calls its registered frame and idle handlers in between. The
 * handler lists and the time of the last frame are thread-local, so a handler must register on the
 * thread whose loop is to run it. A pass drains the queue, runs a frame if one is due, gives the
 * idle handlers a turn, then sleeps until input arrives or the next frame is due.
 */
#include "toolkit/MessageLoop.h"

#include <algorithm>
#include <vector>

namespace qbui {
namespace {

struct LoopState {
    std::vector<ITimelineHandler*> timeline;
    std::vector<IIdleHandler*> idle;
    DWORD lastFrame = 0;
};

LoopState& State()
{
    static thread_local LoopState state;
    return state;
}

template <typename T>
Registration AddOnce(std::vector<T*>& list, T* item)
{
    if (!item || std::find(list.begin(), list.end(), item) != list.end()) return {};
    list.push_back(item);
    // The token refers to the registering thread's own list, so it must be reset on that thread.
    return Registration([&list, item] { list.erase(std::remove(list.begin(), list.end(), item), list.end()); });
}

} // namespace

Registration SMessageLoop::AddTimelineHandler(ITimelineHandler* h) { return AddOnce(State().timeline, h); }

Registration SMessageLoop::AddIdleHandler(IIdleHandler* h) { return AddOnce(State().idle, h); }

void SMessageLoop::RunTimelineFrame()
{
    // A handler may unregister itself (or others) during its frame.
    auto handlers = State().timeline;
    for (ITimelineHandler* h : handlers) {
        auto& live = State().timeline;
        if (std::find(live.begin(), live.end(), h) != live.end()) h->OnNextFrame();
    }
    State().lastFrame = GetTickCount();
}

int SMessageLoop::Run(const std::function<bool()>& keepRunning)
{
    MSG msg;
    for (;;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (keepRunning) PostQuitMessage(static_cast<int>(msg.wParam));
                return static_cast<int>(msg.wParam);
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (keepRunning && !keepRunning()) return 0;
            // Keeps animations moving while a steady stream of messages prevents the queue from
            // running empty.
            if (!State().timeline.empty() && GetTickCount() - State().lastFrame >= kFrameInterval) RunTimelineFrame();
        }
        if (keepRunning && !keepRunning()) return 0;
        DWORD timeout = INFINITE;
        if (!State().timeline.empty()) {
            DWORD since = GetTickCount() - State().lastFrame;
            if (since >= kFrameInterval) {
                RunTimelineFrame();
                since = 0;
            }
            // With the last frame 10 ms ago the wait is 6 ms; right after a frame it is 16.
            timeout = kFrameInterval - since;
        }
        auto idle = State().idle;
        for (IIdleHandler* h : idle) h->OnIdle();
        MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

} // namespace qbui
