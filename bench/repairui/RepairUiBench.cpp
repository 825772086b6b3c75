// Creating and first painting the repair window against a bare Win32 window
// created and painted the same way; and the time a quick run adds beyond its
// fixes (fixes that return at once, with and without the fixed pacing).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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
    return DefWindowProcW(hwnd, m, wp, lp);
}

double BareWindow()
{
    double start = Now();
    g_painted = false;
    HWND hwnd = CreateWindowExW(0x100, L"QbBenchBare", L"bare", 0x10CE0000, 0, 0, 480, 360, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(hwnd);
    while (!g_painted) Pump();
    double elapsed = Now() - start;
    DestroyWindow(hwnd);
    Pump();
    return elapsed;
}

double RepairWindow()
{
    double start = Now();
    CMainFrame frame(RepairFixes::Succeeding());
    frame.Create(nullptr, L"Quorbalin输入法 - 修复器", 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr);
    frame.CenterWindow();
    ::ShowWindow(frame.GetHWND(), SW_SHOW);
    frame.UpdateNow();
    double elapsed = Now() - start;
    DestroyWindow(frame.GetHWND());
    Pump();
    return elapsed;
}

double QuickRun(QuickRunPacing pacing)
{
    CMainFrame frame(RepairFixes::Succeeding());
    frame.Create(nullptr, L"bench", 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr);
    ::ShowWindow(frame.GetHWND(), SW_SHOW);
    frame.SetupPage()->SetQuickRunPacing(pacing);
    double start = Now();
    frame.EnterQuickRepair();
    while (frame.SetupPage()->PageState() != kPageFinished) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    double elapsed = Now() - start;
    DestroyWindow(frame.GetHWND());
    Pump();
    return elapsed;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
    qbui::CPaintManagerUI::SetInstance(instance);
    qb::CWndShadow::Initialize(instance);
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QbBenchBare";
    RegisterClassExW(&wc);

    // The first repair window also unpacks the skin archive: measured apart.
    double firstBare = BareWindow();
    double firstRepair = RepairWindow();
    std::vector<double> bare, repair;
    for (int i = 0; i < 15; ++i) {
        bare.push_back(BareWindow());
        repair.push_back(RepairWindow());
    }
    double b = Median(bare), r = Median(repair);
    printf("first window to first paint: bare %.2f ms, repair %.2f ms, ratio %.2f\n", firstBare, firstRepair,
           firstRepair / firstBare);
    printf("later windows (median of 15): bare %.2f ms, repair %.2f ms, ratio %.2f\n", b,
           r, r / b);

    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(QuickRun({0, 0}));
    double unpaced = Median(runs);
    double paced = QuickRun({});
    const double pacing = 14 * 400.0 + 200.0;
    printf("quick run, instant fixes, no pauses: %.2f ms for 14 rows (%.3f ms a row)\n", unpaced, unpaced / 14);
    printf("quick run, instant fixes, fixed pauses: %.2f ms; beyond the %.0f ms of pauses: %.2f ms (ratio %.3f)\n", paced,
           pacing, paced - pacing, paced / pacing);
    fflush(stdout);
    return 0;
}
