// What the drop shadow adds to dragging a 1204 x 720 window, against the same
// drags of a window without a shadow in the same run, and in units of one
// full shadow redraw. Growing should add about one redraw (the shadow is drawn
// once, at the next paint), moving much less than one per step; shrinking
// redraws on every step.
// Needs a display: run under Wine with Xvfb.
#include <windows.h>
#include <cstdio>

#include "foundation/WndShadow.h"

namespace {

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void Resize(HWND hwnd, int w, int h)
{
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

int wmain()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!qb::CWndShadow::Initialize(instance)) {
        std::printf("shadow facility not available\n");
        return 1;
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"QbShadowBenchOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 50, 50, 1204, 720, nullptr,
                                 nullptr, instance, nullptr);
    qb::CWndShadow shadow;
    if (!owner || !shadow.Create(owner)) {
        std::printf("no shadow\n");
        return 1;
    }
    Pump();

    HWND plain = CreateWindowExW(0, wc.lpszClassName, L"plain", WS_POPUP | WS_VISIBLE, 50, 50, 1204, 720, nullptr,
                                 nullptr, instance, nullptr);
    Pump();

    const int rounds = 10, steps = 50;
    // One full redraw (the restore command redraws the shadow).
    double t0 = Now();
    for (int i = 0; i < rounds; ++i) SendMessageW(owner, WM_SYSCOMMAND, SC_RESTORE, 0);
    const double redraw = (Now() - t0) / rounds;

    auto grow = [&](HWND hwnd) {
        double start = Now();
        for (int i = 0; i < rounds; ++i) {
            Resize(hwnd, 1000, 600);
            UpdateWindow(hwnd);
            for (int s = 1; s <= steps; ++s) Resize(hwnd, 1000 + 4 * s, 600 + 2 * s);
            UpdateWindow(hwnd);
            Pump();
        }
        return (Now() - start) / rounds;
    };
    auto shrink = [&](HWND hwnd) {
        double start = Now();
        for (int i = 0; i < rounds; ++i) {
            Resize(hwnd, 1204, 720);
            UpdateWindow(hwnd);
            for (int s = 1; s <= steps; ++s) Resize(hwnd, 1204 - 4 * s, 720 - 2 * s);
            Pump();
        }
        return (Now() - start) / rounds;
    };
    auto move = [&](HWND hwnd) {
        double start = Now();
        for (int i = 0; i < rounds; ++i) {
            for (int s = 1; s <= steps; ++s)
                SetWindowPos(hwnd, nullptr, 50 + s, 50 + s, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            Pump();
        }
        return (Now() - start) / rounds;
    };
    // Baselines: the same drags of a window without a shadow.
    const double growPlain = grow(plain), growShadow = grow(owner);
    const double shrinkPlain = shrink(plain), shrinkShadow = shrink(owner);
    const double movePlain = move(plain), moveShadow = move(owner);

    std::printf("one redraw of a 1204x720 shadow: %.1f ms\n", redraw * 1000);
    std::printf("%d-step drag        with shadow / without   extra cost in redraws\n", steps);
    std::printf("grow, then paint    %6.2f                  %6.1f\n", growShadow / growPlain, (growShadow - growPlain) / redraw);
    std::printf("shrink              %6.2f                  %6.1f\n", shrinkShadow / shrinkPlain, (shrinkShadow - shrinkPlain) / redraw);
    std::printf("move                %6.2f                  %6.1f\n", moveShadow / movePlain, (moveShadow - movePlain) / redraw);
    DestroyWindow(plain);
    DestroyWindow(owner);
    return 0;
}
