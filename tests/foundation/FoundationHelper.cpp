// A small program the foundation tests start: it exits with a given code,
// holds a single-instance guard, records its command line, crashes under the
// silent crash policy, or shows windows for the window search.
#include <windows.h>
#include <cstdio>
#include <string>

#include "foundation/CrashPolicy.h"
#include "foundation/SingleInstanceGuard.h"

namespace {

int Fail() { return 250; }

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return Fail();
    std::wstring mode = argv[1];
    if (mode == L"exit" && argc >= 3) return _wtoi(argv[2]);
    if (mode == L"guard" && argc >= 3) {
        // Exit code 1: another process holds the name.
        SingleInstanceGuard guard(argv[2]);
        return guard.AlreadyRunning() ? 1 : 0;
    }
    if (mode == L"hold" && argc >= 5) {
        // Holds the guard until the quit event is set.
        SingleInstanceGuard guard(argv[2]);
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
        if (!ready || !quit) return Fail();
        SetEvent(ready);
        WaitForSingleObject(quit, 30000);
        return guard.AlreadyRunning() ? 1 : 0;
    }
    if (mode == L"cmdline" && argc >= 3) {
        FILE* file = _wfopen(argv[2], L"wb");
        if (!file) return Fail();
        const wchar_t* line = GetCommandLineW();
        fwrite(line, sizeof(wchar_t), wcslen(line), file);
        fclose(file);
        return 0;
    }
    if (mode == L"crash") {
        InstallSilentCrashPolicy(L"title", L"a b", L"C:\\I\\", L"C:\\R\\", L"helper");
        volatile int* nothing = nullptr;
        *nothing = 1;
        return 0;
    }
    if (mode == L"windows" && argc >= 5) {
        // A hidden and then a visible window of the given class.
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = argv[2];
        if (!RegisterClassW(&wc)) return Fail();
        HWND hidden = CreateWindowW(argv[2], L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
        HWND visible = CreateWindowW(argv[2], L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
        if (!hidden || !visible) return Fail();
        ShowWindow(visible, SW_SHOWNOACTIVATE);
        FILE* file = _wfopen(argv[3], L"wb");
        if (!file) return Fail();
        fwprintf(file, L"%llu %llu", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hidden)),
                 static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(visible)));
        fclose(file);
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
        if (!quit) return Fail();
        while (MsgWaitForMultipleObjects(1, &quit, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        return 0;
    }
    return Fail();
}
