#pragma once
// Owner windows and message pumping for the shadow tests.
#include <windows.h>

namespace shadowtest {

// Registers the shadow class once for this process (true when it is available).
bool InitializeShadows();

// A borderless top-level window painted in one colour; destroyed with the object.
class OwnerWindow {
public:
    OwnerWindow(int x, int y, int width, int height, bool visible, COLORREF colour = RGB(255, 255, 255));
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
    HBRUSH brush_ = nullptr;
};

// Handles what is queued for this thread for about `ms` milliseconds.
void Pump(DWORD ms = 50);

RECT WindowRect(HWND hwnd);

} // namespace shadowtest
