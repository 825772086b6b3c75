#pragma once
// The screen's pixels as the display shows them, for tests that check what a
// real program drew.
#include <windows.h>

#include <vector>

namespace qbtest {

struct ScreenPixels {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;  // 0x00RRGGBB, top row first; empty when the capture failed
};

// The pixels of `area` in screen coordinates.
ScreenPixels CaptureScreen(const RECT& area);

} // namespace qbtest
