#include "toolkit/LayeredPresenter.h"

#include <algorithm>

#include "toolkit/Render.h"

namespace qbui {

bool LayeredPresenter::IsOpaque(const SBitmap& bitmap, const RECT& area)
{
    const LONG left = std::max(area.left, 0L), right = std::min(area.right, static_cast<LONG>(bitmap.Width()));
    const LONG top = std::max(area.top, 0L), bottom = std::min(area.bottom, static_cast<LONG>(bitmap.Height()));
    for (LONG y = top; y < bottom; ++y) {
        const uint32_t* row = bitmap.Bits() + static_cast<size_t>(y) * bitmap.Width();
        for (LONG x = left; x < right; ++x)
            if (row[x] < 0xFF000000u) return false;
    }
    return true;
}

bool LayeredPresenter::Present(HWND window, const SRenderTarget& image, const RECT& area)
{
    const SIZE size{image.Width(), image.Height()};
    bool whole = mode_ == Mode::None || size.cx != presented_.cx || size.cy != presented_.cy;
    // Only the changed part can make an opaque image translucent; once it is
    // translucent, only a look at all of it tells when that has gone.
    if (whole || !opaque_) opaque_ = IsOpaque(image.Surface(), {0, 0, size.cx, size.cy});
    else opaque_ = IsOpaque(image.Surface(), area);
    const Mode wanted = opaque_ ? Mode::Copy : Mode::PerPixel;
    if (wanted != mode_) {
        if (!SwitchTo(window, wanted)) SwitchTo(window, Mode::PerPixel);
        whole = true;
    }
    bool shown = Update(window, image, whole ? nullptr : &area);
    // Should a part be refused, the whole image may still be taken.
    if (!shown && !whole) shown = Update(window, image, nullptr);
    presented_ = shown ? size : SIZE{};
    return shown;
}

bool LayeredPresenter::SwitchTo(HWND window, Mode mode)
{
    // The system takes a layered window's image one way only until the
    // window stops being layered: clear the style and set it again.
    if (mode_ != Mode::None && mode_ != mode) {
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
        SetWindowLongPtrW(window, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
        SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
    }
    mode_ = mode;
    if (mode == Mode::Copy && !SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA)) return false;
    return true;
}

bool LayeredPresenter::Update(HWND window, const SRenderTarget& image, const RECT* area)
{
    const SIZE size{image.Width(), image.Height()};
    if (mode_ == Mode::Copy) {
        const RECT part = area ? *area : RECT{0, 0, size.cx, size.cy};
        HDC dc = GetDC(window);
        if (!dc) return false;
        Copy(dc, image, part);
        ReleaseDC(window, dc);
        return true;
    }
    RECT frame;
    ::GetWindowRect(window, &frame);
    POINT origin{frame.left, frame.top}, source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof(info);
    info.pptDst = &origin;
    info.psize = &size;
    info.hdcSrc = image.MemoryDc();
    info.pptSrc = &source;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    info.prcDirty = area;
    return UpdateLayeredWindowIndirect(window, &info) != FALSE;
}

void LayeredPresenter::Copy(HDC dc, const SRenderTarget& image, const RECT& area)
{
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, image.MemoryDc(), area.left,
           area.top, SRCCOPY);
}

void LayeredPresenter::Reset()
{
    mode_ = Mode::None;
    presented_ = SIZE{};
    opaque_ = false;
}

} // namespace qbui
