#pragma once
// Runs the real QbOffice.exe as a child process and finds its main window.
#include "support/TestSandbox.h"

#include <windows.h>

#include <string>

namespace officetest {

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
    HWND MainWindow() const
    {
        struct Search {
            DWORD pid;
            HWND found;
        } search{pid_, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t cls[64] = {};
                GetClassNameW(w, cls, 64);
                if (pid == s->pid && IsWindowVisible(w) && wcscmp(cls, L"SOUIHOST") == 0) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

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
