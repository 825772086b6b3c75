#pragma once
// The UI thread's message loop. It dispatches messages, drives the animation
// timelines of every host window of the thread (about 60 frames a second
// while any is registered) and runs idle handlers when the queue is empty.
#include <windows.h>
#include <functional>

#include "toolkit/Element.h"

namespace qbui {

class SMessageLoop {
public:
    // Runs until WM_QUIT (returns its exit code) or, with a condition, until
    // the condition turns false (returns 0; a WM_QUIT seen meanwhile is posted
    // again for the outer loop).
    static int Run(const std::function<bool()>& keepRunning = nullptr);

    // The handler runs (once a frame, or when the queue is empty) until the
    // token goes; the token is empty when the handler is registered already.
    // The lists belong to the thread, so they outlive every window on it.
    static Registration AddTimelineHandler(ITimelineHandler* handler);
    static Registration AddIdleHandler(IIdleHandler* handler);
    // Runs one frame of every registered timeline handler now.
    static void RunTimelineFrame();
    static constexpr DWORD kFrameInterval = 16;
};

} // namespace qbui
