/*
 * Keeps a 32-bit image selected in a memory DC and fills it in two ways: frames are copied
 * straight into its pixels, and notices are drawn through GDI. Resize makes the bitmap and changes
 * bits_, width_ and height_ together, because the other methods work out pixel positions from
 * them. Rows need no padding, since four bytes a pixel are already aligned. GDI may batch its
 * calls, so GdiFlush stands between its drawing and direct access to the pixels.
 */
#include "webengine/ViewCanvas.h"

#include <algorithm>
#include <cstring>

#include "foundation/Dib.h"

namespace qbwke {

// Starting at 1 by 1 gives the DC a bitmap of this class from the outset, so bits_ is null only if
// the DC or the bitmap could not be made.
ViewCanvas::ViewCanvas() : dc_(CreateCompatibleDC(nullptr)) { Resize(1, 1); }

bool ViewCanvas::Resize(int width, int height)
{
    // A refused size leaves the present image and its measures as they were.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !dc_) return false;
    if (width == width_ && height == height_) return true;
    void* bits = nullptr;
    HBITMAP bitmap = qb::CreateTopDownDib(dc_.get(), width, height, &bits);
    if (!bitmap) return false;
    auto* target = static_cast<uint32_t*>(bits);
    std::fill(target, target + static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    // Until the engine sends the frame of the new size, the old one shows.
    const auto* old = static_cast<const uint32_t*>(bits_);
    // On the first call the old sizes are 0, so no row is copied and the null pointer is not read.
    // Going from 100x50 to 80x60 copies 50 rows of 80 pixels; source and target step by their own
    // widths.
    int rows = std::min(height, height_), columns = std::min(width, width_);
    for (int y = 0; y < rows; ++y)
        std::memcpy(target + static_cast<size_t>(y) * width, old + static_cast<size_t>(y) * width_,
                    static_cast<size_t>(columns) * 4);
    HGDIOBJ previous = SelectObject(dc_.get(), bitmap);
    // Only the first swap hands back the bitmap the DC was created with; later ones hand back
    // bitmaps that bitmap_ owns.
    if (!originalBitmap_) originalBitmap_ = previous;
    bitmap_.reset(bitmap);  // the old bitmap is no longer selected, so it can go
    bits_ = bits;
    width_ = width;
    height_ = height;
    return true;
}

void ViewCanvas::Show(const Frame& frame)
{
    if (!bits_) return;
    GdiFlush();
    // The frame may still have another size than the canvas. An 800x600 frame on a 640x480 canvas
    // gives 480 rows of 640 pixels; a smaller frame leaves the rest of the image as it was.
    int rows = std::min(height_, frame.height), columns = std::min(width_, frame.width);
    auto* target = static_cast<uint32_t*>(bits_);
    for (int y = 0; y < rows; ++y)
        std::memcpy(target + static_cast<size_t>(y) * width_, frame.pixels.data() + static_cast<size_t>(y) * frame.width,
                    static_cast<size_t>(columns) * 4);
}

void ViewCanvas::ShowNotice(const std::wstring& heading, const std::wstring& text)
{
    if (!bits_) return;
    auto* target = static_cast<uint32_t*>(bits_);
    std::fill(target, target + static_cast<size_t>(width_) * height_, 0xFFF7F8FAu);
    HDC dc = dc_.get();
    SetBkMode(dc, TRANSPARENT);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // A face with Chinese glyphs, so the notice never shows boxes.
    wcscpy(lf.lfFaceName, L"Microsoft YaHei");
    // A negative height sets the size of the characters in pixels, without the internal leading.
    lf.lfHeight = -22;
    lf.lfWeight = FW_BOLD;
    qb::UniqueGdiObject bold(CreateFontIndirectW(&lf));
    lf.lfHeight = -15;
    lf.lfWeight = FW_NORMAL;
    qb::UniqueGdiObject normal(CreateFontIndirectW(&lf));
    // Small views get smaller margins: 300 pixels wide gives 30, and from 480 on it stays 48.
    int margin = std::min(48, width_ / 10);
    RECT area{margin, std::min(64, height_ / 6), width_ - margin, height_ - margin};
    {
        qb::ScopedSelect font(dc, bold.get());
        SetTextColor(dc, RGB(0x1F, 0x2D, 0x3D));
        // DT_CALCRECT draws nothing and only fits the rectangle to the wrapped heading. The text
        // can then start 16 pixels below it, however many lines it took.
        RECT measure = area;
        DrawTextW(dc, heading.c_str(), -1, &measure, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        DrawTextW(dc, heading.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX);
        area.top = measure.bottom + 16;
    }
    qb::ScopedSelect font(dc, normal.get());
    SetTextColor(dc, RGB(0x4A, 0x55, 0x68));
    // DT_EDITCONTROL leaves out a last line that would be only partly visible.
    DrawTextW(dc, text.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    GdiFlush();
    // GDI leaves alpha at zero where it drew text.
    for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) target[i] |= 0xFF000000u;
}

} // namespace qbwke
