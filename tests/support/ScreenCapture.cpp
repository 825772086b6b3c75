/*
 * Copies an area of the screen into a bitmap in memory and returns its pixels with the top byte
 * cleared; without a memory DC or a bitmap the result stays empty.
 */
#include "support/ScreenCapture.h"

#include <cstring>

#include "foundation/Dib.h"
#include "foundation/Win32Handles.h"

namespace qbtest {

ScreenPixels CaptureScreen(const RECT& area)
{
    ScreenPixels capture;
    const int width = area.right - area.left, height = area.bottom - area.top;
    qb::WindowDc screen(nullptr);
    qb::UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
    void* bits = nullptr;
    qb::UniqueGdiObject bitmap(qb::CreateTopDownDib(screen.get(), width, height, &bits));
    if (!memory || !bitmap) return capture;
    {
        qb::ScopedSelect select(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY);
        // GDI may still hold the copy in its batch, and the bitmap's memory is read directly
        // below.
        GdiFlush();
    }
    capture.width = width;
    capture.height = height;
    capture.pixels.resize(static_cast<size_t>(width) * height);
    std::memcpy(capture.pixels.data(), bits, capture.pixels.size() * sizeof(DWORD));
    for (DWORD& pixel : capture.pixels) pixel &= 0xFFFFFF;
    return capture;
}

} // namespace qbtest
