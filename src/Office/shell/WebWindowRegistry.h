#pragma once
// The process-wide registry of pop-up web windows (login, payment) that the
// relay script functions address by id. The office center enters no window
// into it, so the relays find empty records and change nothing.
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

struct CWebWindowsInfo {
    HWND window = nullptr;
    std::wstring url;  // without its query
    int visible = 1;
};

constexpr int kLoginWebWindowId = 1;
constexpr int kPayWebWindowId = 2;

class CWebWindows {
public:
    static CWebWindows& Instance();

    // The record of `id`; a missing id gets an empty record.
    CWebWindowsInfo Lookup(int id);
    // Enters a window; the URL is kept up to its first "?".
    void Register(int id, HWND window, const std::wstring& url);
    size_t Count() const;

private:
    mutable std::mutex lock_;
    std::map<int, CWebWindowsInfo> windows_;
};

// The URL up to (not including) its first "?".
std::wstring UrlWithoutQuery(const std::wstring& url);

// Shows the registered window of `id` when it is a live window; false otherwise.
bool ShowRegisteredWebWindow(int id);
