/*
 * Records the accessibility events of one window's client area through a WinEvent hook. The hook's
 * callback has no parameter for an object, so OnEvent() finds its log through the static current_,
 * set by the constructor and cleared by the destructor. Count() and LastNameOf() then search the
 * entries.
 */
#include "support/WinEventLog.h"

#include <oleacc.h>

namespace qbtest {

WinEventLog* WinEventLog::current_ = nullptr;

WinEventLog::WinEventLog(HWND window, DWORD first, DWORD last, DWORD pid) : window_(window)
{
    current_ = this;
    hook_ = SetWinEventHook(first, last, nullptr, &WinEventLog::OnEvent, pid ? pid : GetCurrentProcessId(), 0,
                            WINEVENT_OUTOFCONTEXT);
}

WinEventLog::~WinEventLog()
{
    if (hook_) UnhookWinEvent(hook_);
    current_ = nullptr;
}

void CALLBACK WinEventLog::OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    WinEventLog* log = current_;
    if (!log || hwnd != log->window_ || object != OBJID_CLIENT) return;
    std::wstring name = L"<no object>";
    IAccessible* found = nullptr;
    VARIANT self;
    VariantInit(&self);
    if (SUCCEEDED(AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(OBJID_CLIENT), child, &found, &self))) {
        BSTR text = nullptr;
        found->get_accName(self, &text);
        name = text ? std::wstring(text, SysStringLen(text)) : L"";
        SysFreeString(text);
        found->Release();
    }
    // Asking for the name can call into another process and let messages run meanwhile, so the log
    // may have gone since the start of this callback.
    if (current_ == log) log->entries.push_back({event, child, name});
}

size_t WinEventLog::Count(DWORD event) const
{
    size_t n = 0;
    for (const Entry& e : entries) n += e.event == event;
    return n;
}

std::wstring WinEventLog::LastNameOf(DWORD event) const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->event == event) return it->name;
    return L"<no event>";
}

} // namespace qbtest
