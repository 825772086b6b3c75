/*
 * Keeps one record per window id in a map behind a mutex. Lookup returns a copy, so
 * ShowRegisteredWebWindow works on the window with the lock released.
 */
#include "Office/shell/WebWindowRegistry.h"

CWebWindows& CWebWindows::Instance()
{
    // Kept to the end of the process: script calls may come during teardown.
    static CWebWindows* instance = new CWebWindows();
    return *instance;
}

CWebWindowsInfo CWebWindows::Lookup(int id)
{
    std::lock_guard<std::mutex> guard(lock_);
    // An unknown id is entered here as an empty record, so a mere lookup can raise Count.
    return windows_[id];
}

void CWebWindows::Register(int id, HWND window, const std::wstring& url)
{
    std::lock_guard<std::mutex> guard(lock_);
    CWebWindowsInfo& info = windows_[id];
    info.window = window;
    info.url = UrlWithoutQuery(url);
    info.visible = 1;
}

size_t CWebWindows::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return windows_.size();
}

// Without a "?" find gives npos, and substr then returns the whole URL.
std::wstring UrlWithoutQuery(const std::wstring& url) { return url.substr(0, url.find(L'?')); }

bool ShowRegisteredWebWindow(int id)
{
    CWebWindowsInfo info = CWebWindows::Instance().Lookup(id);
    if (!info.window || !IsWindow(info.window)) return false;
    ShowWindow(info.window, SW_SHOW);
    SetForegroundWindow(info.window);
    return true;
}
