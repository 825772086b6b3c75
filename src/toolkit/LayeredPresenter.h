#pragma once

#include <windows.h>

namespace qbui {

class SBitmap;
class SRenderTarget;

// How a translucent host's image reaches the screen. An image with pixels
// that are not fully opaque goes through UpdateLayeredWindow, per-pixel alpha
// and all. An image that is opaque everywhere, as most windows are once drawn,
// is shown with a constant alpha instead and only its changed part is copied:
// under Wine UpdateLayeredWindow takes the whole window each time (10-50 ms
// however small the change), a copy of the part a fraction of a millisecond.
// The image is looked at on every change, so a window switches back to
// per-pixel alpha as soon as something translucent is drawn.
class LayeredPresenter {
public:
    // Shows `area` of `image`, the whole window's image; false when the
    // system took none of it.
    bool Present(HWND window, const SRenderTarget& image, const RECT& area);
    // Copies `area` of `image` to the same place in `dc`: a window shown by
    // copying repaints from the image as last presented.
    static void Copy(HDC dc, const SRenderTarget& image, const RECT& area);
    bool Copying() const { return mode_ == Mode::Copy; }
    // The window is gone: the next one starts afresh.
    void Reset();

private:
    // Whether every pixel of `area` (clipped to the bitmap) is opaque.
    static bool IsOpaque(const SBitmap& bitmap, const RECT& area);
    enum class Mode { None, PerPixel, Copy };
    bool SwitchTo(HWND window, Mode mode);
    bool Update(HWND window, const SRenderTarget& image, const RECT* area);

    Mode mode_ = Mode::None;
    SIZE presented_{};     // the image size the window last took whole
    bool opaque_ = false;  // the image as last presented is opaque everywhere
};

} // namespace qbui
