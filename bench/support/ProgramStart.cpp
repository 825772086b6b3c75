/*
 * Times a program's start by launching it and polling its top-level windows until one qualifies.
 * TimeToWindow takes the clock first, then keeps asking ReadyWindowOf, which runs Visit over the
 * windows with a Search that carries the conditions in and the result out. The window found is
 * asked to close, and the process is waited for.
 */
#include "ProgramStart.h"

#include <algorithm>

namespace bench {
namespace {

struct Search {
    DWORD pid;
    WindowReady ready;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
    // A pending update region means the window still has painting to do.
    if (search->ready == WindowReady::Painted && GetUpdateRect(window, nullptr, FALSE)) return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

double NowMs()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

HWND ReadyWindowOf(DWORD pid, WindowReady ready)
{
    Search search{pid, ready, nullptr};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

double TimeToWindow(const std::wstring& exe, const std::wstring& args, WindowReady ready)
{
    std::wstring line = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const double start = NowMs();
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    double ms = -1;
    for (;;) {
        if (HWND window = ReadyWindowOf(process.dwProcessId, ready)) {
            ms = NowMs() - start;
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        }
        // The 1 ms wait is also the pause between polls; a process that ends first, or 60 s
        // without a window, leaves ms at -1.
        if (NowMs() - start > 60000 || WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the middle two: {1, 2, 3, 4} gives 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

double Fastest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

std::wstring ProgramFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder = folder.substr(0, folder.rfind(L'\\'));
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

} // namespace bench
