#pragma once
// Events an element fires: by id to its own subscribers, then to its host.
#include <functional>
#include <string>

namespace qbui {

class SWindow;

struct EventArgs {
    EventArgs(int eventId, const wchar_t* eventName) : id(eventId), name(eventName) {}
    virtual ~EventArgs() = default;
    int GetID() const { return id; }
    int id;                 // event id
    const wchar_t* name;    // event name, e.g. "click"
    SWindow* sender = nullptr;
    std::wstring nameFrom;  // sender's name
    int idFrom = 0;         // sender's id
    bool handled = false;   // set by a handler so the event goes no further
};

enum : int {
    EVT_CMD = 10000,           // click
    EVT_CHECK_CHANGED = 10001, // check box or option changed
    EVT_TAB_SELCHANGED = 10002,
    EVT_VALUE_CHANGED = 10003, // progress value
};

struct EventCmd : EventArgs {
    EventCmd() : EventArgs(EVT_CMD, L"click") {}
};
struct EventCheckChanged : EventArgs {
    EventCheckChanged() : EventArgs(EVT_CHECK_CHANGED, L"selectchanged") {}
};
struct EventTabSelChanged : EventArgs {
    EventTabSelChanged(int o, int n) : EventArgs(EVT_TAB_SELCHANGED, L"tabselchanged"), oldSel(o), newSel(n) {}
    int oldSel, newSel;
};


using EventHandler = std::function<bool(EventArgs&)>;

} // namespace qbui
