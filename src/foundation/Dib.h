#pragma once
// The 32-bit, top-down DIB sections that the shadow, the toolkit's render
// target and the web engine's canvas draw into.
#include <windows.h>

namespace qb {

// A width × height section of 32-bit pixels, top row first, compatible with
// `dc` (null: the screen); its pixels in `bits`. Null on failure.
inline HBITMAP CreateTopDownDib(HDC dc, int width, int height, void** bits)
{
    *bits = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    if (bitmap && !*bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

} // namespace qb
