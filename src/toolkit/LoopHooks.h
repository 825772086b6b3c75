#pragma once
// What the message loop calls besides windows: frame and idle handlers.

namespace qbui {

// Called by the message loop once per animation frame while registered.
class ITimelineHandler {
public:
    virtual ~ITimelineHandler() = default;
    virtual void OnNextFrame() = 0;
};
// Called by the message loop when its queue is empty; return true to keep idling.
class IIdleHandler {
public:
    virtual ~IIdleHandler() = default;
    virtual bool OnIdle() = 0;
};

} // namespace qbui
