// QbOffice start to its first shown (painted) main window, against a bare
// Win32 program that shows one plain window, measured in the same run.
// Usage: office_start_bench [rounds]   (the bench runs itself with --bare
// as the baseline program). QbOffice.exe is looked for next to bench/.
#include <windows.h>

#include "ProgramStart.h"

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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && wcscmp(argv[1], L"--bare") == 0) return RunBareWindow(GetModuleHandleW(nullptr));
    int rounds = argc > 1 ? _wtoi(argv[1]) : 5;
    if (rounds <= 0) rounds = 5;

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring office = bench::ProgramFolder() + L"QbOffice.exe";
    // Nothing answers here: the start must not depend on the network.
    SetEnvironmentVariableW(L"QB_STATS_URL", L"http://127.0.0.1:9/count");
    SetEnvironmentVariableW(L"QB_OFFICE_HOME", L"http://127.0.0.1:9/office/index.html");

    std::vector<double> bare, shell;
    bench::TimeToWindow(self, L"--bare", bench::WindowReady::Shown);  // warm the loader and the display
    bench::TimeToWindow(office, L"", bench::WindowReady::Shown);
    for (int i = 0; i < rounds; ++i) {  // alternate, so drift hits both alike
        double b = bench::TimeToWindow(self, L"--bare", bench::WindowReady::Shown);
        double s = bench::TimeToWindow(office, L"", bench::WindowReady::Shown);
        if (b < 0 || s < 0) {
            fprintf(stderr, "a program did not show its window\n");
            return 1;
        }
        bare.push_back(b);
        shell.push_back(s);
    }
    double mb = bench::Median(bare), ms = bench::Median(shell);
    printf("start to first shown window, median of %d rounds\n", rounds);
    printf("  bare Win32 window   %8.1f ms\n", mb);
    printf("  QbOffice main window %7.1f ms\n", ms);
    printf("  ratio QbOffice / bare: %.2f\n", mb > 0 ? ms / mb : 0.0);
    return 0;
}
