#pragma once
// Runs the real QbOffice.exe as a child process and finds its main window.
#include "support/TestSandbox.h"

#include <windows.h>

#include <string>

namespace officetest {

// A visible top-level window of that class in that process, or null.
inline HWND FindVisibleWindow(DWORD pid, const wchar_t* windowClass)
{
    struct Search {
        DWORD pid;
        const wchar_t* windowClass;
        HWND found;
    } search{pid, windowClass, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (owner == s->pid && IsWindowVisible(w) && wcscmp(name, s->windowClass) == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A message-only window of that class and title in that process, or null.
inline HWND FindMessageWindow(DWORD pid, const wchar_t* windowClass, const wchar_t* title)
{
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, windowClass, title))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

class OfficeProcess {
public:
    OfficeProcess() = default;
    ~OfficeProcess()
    {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
                if (HWND w = MainWindow()) PostMessageW(w, WM_CLOSE, 0, 0);
                if (WaitForSingleObject(process_, 15000) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
            }
            CloseHandle(process_);
        }
    }
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // `arguments` is the command-line tail the program sees.
    bool Start(const std::wstring& arguments)
    {
        std::wstring exe = qbtest::ProgramPath(L"QbOffice.exe");
        std::wstring line = L"\"" + exe + L"\"";
        if (!arguments.empty()) line += L" " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        pid_ = pi.dwProcessId;
        return true;
    }

    // The visible toolkit host window of this process, or null.
    HWND MainWindow() const { return FindVisibleWindow(pid_, L"SOUIHOST"); }

    HWND WaitForMainWindow(DWORD ms) const
    {
        DWORD start = GetTickCount();
        for (;;) {
            if (HWND w = MainWindow()) return w;
            if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return nullptr;
            if (GetTickCount() - start > ms) return nullptr;
            Sleep(50);
        }
    }

    // The exit code, or -1 when the process is still running after `ms`.
    long WaitForExit(DWORD ms) const
    {
        if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<long>(code);
    }

    bool Close(DWORD ms) const
    {
        HWND w = MainWindow();
        if (!w) return false;
        PostMessageW(w, WM_CLOSE, 0, 0);
        return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
    }

    DWORD Pid() const { return pid_; }

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// Sets an environment variable of this process (children inherit it) for a scope.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        wchar_t old[2048];
        DWORD n = GetEnvironmentVariableW(name, old, 2048);
        hadOld_ = n > 0 && n < 2048;
        if (hadOld_) old_ = old;
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_, hadOld_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* name_;
    std::wstring old_;
    bool hadOld_ = false;
};

inline bool MutexExists(const wchar_t* name)
{
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

} // namespace officetest
