// The repair tool's start to its first painted window against a bare Win32
// program (this benchmark run with --bare), both as whole processes, as the
// median and the fastest of the rounds; the same for the window alone inside
// one process; and the time a quick run adds beyond its fixes (fixes that
// return at once, with and without the fixed pacing). QbRepair.exe is looked
// for next to bench/.
// Usage: repairui_bench [rounds (5)] [--programs-only]
//
// Windows made here are left to the process's end: under Wine without a
// window manager, hiding a captioned window waits 2 s for a state change
// that never comes, which turned the old one-window-at-a-time teardown into
// minutes and looked like a hang.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProgramStart.h"
#include "repair/ui/MainFrame.h"

using namespace qb::repair;

namespace {

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool g_painted = false;
LRESULT CALLBACK BareProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &ps);
        g_painted = true;
        return 0;
    }
    if (m == WM_CLOSE) PostQuitMessage(0);
    return DefWindowProcW(hwnd, m, wp, lp);
}

void RegisterBareClass(HINSTANCE instance)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = BareProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QbBenchBare";
    RegisterClassExW(&wc);
}

HWND CreateBare()
{
    // The repair window's style and extended style, at its layout size.
    return CreateWindowExW(0x100, L"QbBenchBare", L"bare", 0x10CE0000, 0, 0, 480, 360, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The baseline program: one window, painted, until it is closed.
int RunBareProgram()
{
    RegisterBareClass(GetModuleHandleW(nullptr));
    HWND hwnd = CreateBare();
    if (!hwnd) return 1;
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

double BareWindow()
{
    double start = Now();
    g_painted = false;
    HWND hwnd = CreateBare();
    UpdateWindow(hwnd);
    while (!g_painted) Pump();
    double elapsed = Now() - start;
    SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return elapsed;
}

double RepairWindow()
{
    double start = Now();
    auto* frame = new CMainFrame(RepairFixes::Succeeding());  // left to the process's end (see above)
    frame->Create(nullptr, L"Quorbalin输入法 - 修复器", 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr);
    frame->CenterWindow();
    ::ShowWindow(frame->GetHWND(), SW_SHOW);
    frame->UpdateNow();
    double elapsed = Now() - start;
    SetWindowPos(frame->GetHWND(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Pump();
    return elapsed;
}

double QuickRun(QuickRunPacing pacing)
{
    auto* frame = new CMainFrame(RepairFixes::Succeeding());  // left to the process's end (see above)
    frame->Create(nullptr, L"bench", 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr);
    ::ShowWindow(frame->GetHWND(), SW_SHOW);
    frame->SetupPage()->SetQuickRunPacing(pacing);
    double start = Now();
    frame->EnterQuickRepair();
    while (frame->SetupPage()->PageState() != kPageFinished) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    double elapsed = Now() - start;
    SetWindowPos(frame->GetHWND(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return elapsed;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && wcscmp(argv[1], L"--bare") == 0) return RunBareProgram();
    // More rounds give the fastest starts a chance on a busy machine.
    const int rounds = argc > 1 && _wtoi(argv[1]) > 0 ? _wtoi(argv[1]) : 5;
    const bool programsOnly = argc > 2 && wcscmp(argv[2], L"--programs-only") == 0;
    HINSTANCE instance = GetModuleHandleW(nullptr);

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring repair = bench::ProgramFolder() + L"QbRepair.exe";

    // Whole programs, alternating so that drift hits both alike.
    bench::TimeToWindow(self, L"--bare", bench::WindowReady::Painted);  // warm the loader and the display
    bench::TimeToWindow(repair, L"", bench::WindowReady::Painted);
    std::vector<double> bareStarts, repairStarts;
    for (int i = 0; i < rounds; ++i) {
        double b = bench::TimeToWindow(self, L"--bare", bench::WindowReady::Painted);
        double r = bench::TimeToWindow(repair, L"", bench::WindowReady::Painted);
        if (b < 0 || r < 0) {
            fprintf(stderr, "a program did not paint its window\n");
            return 1;
        }
        bareStarts.push_back(b);
        repairStarts.push_back(r);
    }
    double pb = bench::Median(bareStarts), pr = bench::Median(repairStarts);
    printf("program start to first painted window (median of %d): bare %.1f ms, QbRepair %.1f ms, ratio %.2f\n", rounds,
           pb, pr, pr / pb);
    double fb = bench::Fastest(bareStarts), fr = bench::Fastest(repairStarts);
    printf("program start to first painted window (fastest of %d): bare %.1f ms, QbRepair %.1f ms, ratio %.2f\n", rounds,
           fb, fr, fr / fb);
    fflush(stdout);
    if (programsOnly) return 0;

    SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
    qbui::CMarkupApp markupApp(instance);  // the windows left to the process's end are never destroyed
    qb::CWndShadow::Initialize(instance);
    RegisterBareClass(instance);

    // The first repair window also unpacks the skin archive: measured apart.
    double firstBare = BareWindow();
    double firstRepair = RepairWindow();
    std::vector<double> bare, repairWindows;
    for (int i = 0; i < 15; ++i) {
        bare.push_back(BareWindow());
        repairWindows.push_back(RepairWindow());
    }
    double b = bench::Median(bare), r = bench::Median(repairWindows);
    printf("in one process, first window to first paint: bare %.2f ms, repair %.2f ms, ratio %.2f\n", firstBare,
           firstRepair, firstRepair / firstBare);
    printf("in one process, later windows (median of 15): bare %.2f ms, repair %.2f ms, ratio %.2f\n", b, r, r / b);
    fflush(stdout);

    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(QuickRun({0, 0}));
    double unpaced = bench::Median(runs);
    double paced = QuickRun({});
    const double pacing = 14 * 400.0 + 200.0;
    printf("quick run, instant fixes, no pauses (median of 5): %.2f ms for 14 rows (%.3f ms a row)\n", unpaced,
           unpaced / 14);
    printf("quick run, instant fixes, fixed pauses: %.2f ms; beyond the %.0f ms of pauses: %.2f ms (ratio %.3f)\n", paced,
           pacing, paced - pacing, paced / pacing);
    fflush(stdout);
    // Leave without tearing the windows down one by one (see above).
    ExitProcess(0);
}
