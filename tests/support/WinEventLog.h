#pragma once
// The WinEvents a listening screen reader hears for one window's client
// area, each with the name of what it names as the reader finds it then.
// The hook is out of context: events come as messages, so the listening
// thread must pump them. One log listens at a time.
#include <windows.h>

#include <string>
#include <vector>

namespace qbtest {

class WinEventLog {
public:
    struct Entry {
        DWORD event;
        LONG child;
        std::wstring name;  // "<no object>" when the reader found nothing
    };

    // Events `first` to `last` of the window, from process `pid` (0: this one).
    WinEventLog(HWND window, DWORD first, DWORD last, DWORD pid = 0);
    ~WinEventLog();
    WinEventLog(const WinEventLog&) = delete;
    WinEventLog& operator=(const WinEventLog&) = delete;

    bool Listening() const { return hook_ != nullptr; }
    size_t Count(DWORD event) const;
    // The name told with the last event of that kind, or "<no event>".
    std::wstring LastNameOf(DWORD event) const;

    std::vector<Entry> entries;

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD);
    static WinEventLog* current_;
    HWND window_;
    HWINEVENTHOOK hook_ = nullptr;
};

} // namespace qbtest
