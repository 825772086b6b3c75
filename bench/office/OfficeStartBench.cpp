// QbOffice start to its first shown (painted) main window, against a bare
// Win32 program that shows one plain window, measured in the same run.
// Usage: office_start_bench [rounds]   (the bench runs itself with --bare
// as the baseline program). QbOffice.exe is looked for next to bench/.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK BareProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int RunBareWindow(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QbBenchBare";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_POPUP, 100, 100, 1204, 720, nullptr, nullptr,
                                instance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

struct Search {
    DWORD pid;
    HWND found;
};

HWND VisibleWindowOf(DWORD pid)
{
    Search search{pid, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == s->pid && IsWindowVisible(w) && !GetWindow(w, GW_OWNER)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Milliseconds from process creation to its first visible top-level window; -1 on failure.
double TimeToWindow(const std::wstring& exe, const std::wstring& args)
{
    std::wstring line = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    double ms = -1;
    for (int i = 0; i < 60000; ++i) {
        HWND w = VisibleWindowOf(pi.dwProcessId);
        if (w) {
            QueryPerformanceCounter(&now);
            ms = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
            PostMessageW(w, WM_CLOSE, 0, 0);
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && wcscmp(argv[1], L"--bare") == 0) return RunBareWindow(GetModuleHandleW(nullptr));
    int rounds = argc > 1 ? _wtoi(argv[1]) : 5;
    if (rounds <= 0) rounds = 5;

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin = self;
    bin = bin.substr(0, bin.rfind(L'\\'));          // .../bin/bench
    bin = bin.substr(0, bin.rfind(L'\\') + 1);      // .../bin/
    std::wstring office = bin + L"QbOffice.exe";
    // Nothing answers here: the start must not depend on the network.
    SetEnvironmentVariableW(L"QB_STATS_URL", L"http://127.0.0.1:9/count");
    SetEnvironmentVariableW(L"QB_OFFICE_HOME", L"http://127.0.0.1:9/office/index.html");

    std::vector<double> bare, shell;
    TimeToWindow(self, L"--bare");  // warm the loader and the display
    TimeToWindow(office, L"");
    for (int i = 0; i < rounds; ++i) {  // alternate, so drift hits both alike
        double b = TimeToWindow(self, L"--bare");
        double s = TimeToWindow(office, L"");
        if (b < 0 || s < 0) {
            fprintf(stderr, "a program did not show its window\n");
            return 1;
        }
        bare.push_back(b);
        shell.push_back(s);
    }
    double mb = Median(bare), ms = Median(shell);
    printf("start to first shown window, median of %d rounds\n", rounds);
    printf("  bare Win32 window   %8.1f ms\n", mb);
    printf("  QbOffice main window %7.1f ms\n", ms);
    printf("  ratio QbOffice / bare: %.2f\n", mb > 0 ? ms / mb : 0.0);
    return 0;
}
