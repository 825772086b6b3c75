/*
 * Supplies the shadow tests with plain coloured owner windows and a message loop. OwnerWindow
 * keeps its brush in the window's user data, where OwnerProc finds it at each paint, so the brush
 * has to live as long as the window. Pump must run for posted messages and paints to be handled.
 */
#include "ShadowTestWindows.h"

#include "foundation/WndShadow.h"

namespace shadowtest {

bool InitializeShadows()
{
    // The result is kept because Initialize returns false when called again.
    static const bool ok = qb::CWndShadow::Initialize(GetModuleHandleW(nullptr));
    return ok;
}

namespace {

// Paints the whole client area with the brush kept in the window's user data.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Claims the background is erased, so WM_PAINT alone draws and there is no flicker.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

OwnerWindow::OwnerWindow(int x, int y, int width, int height, bool visible, COLORREF colour)
{
    static const ATOM cls = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QbShadowTestOwner";
        return RegisterClassExW(&wc);
    }();
    (void)cls;
    brush_ = CreateSolidBrush(colour);
    // Created without WS_VISIBLE, so no paint comes before the brush is stored below.
    hwnd_ = CreateWindowExW(0, L"QbShadowTestOwner", L"owner", WS_POPUP, x, y, width, height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush_));
    if (visible) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    Pump();
}

OwnerWindow::~OwnerWindow()
{
    // A test may have destroyed the window already. The brush goes last, since OwnerProc could
    // still paint with it.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    Pump(10);
    DeleteObject(brush_);
}

void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    // The body runs before the time is checked, so Pump(0) still empties the queue once.
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

RECT WindowRect(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return rc;
}

} // namespace shadowtest
