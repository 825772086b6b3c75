/*
 * Decodes images into premultiplied 32-bit bitmaps and draws fills, images and text onto an
 * off-screen surface of the same format. Drawing works on the surface's pixels directly, while a
 * memory DC with that surface selected lets GDI callers draw on it too. Both routes share one
 * stack of clip rectangles: pixel code reads its top entry, and the DC gets the same rectangle as
 * its region. GDI batches its calls, so they have to be flushed before pixels are touched
 * directly. A target needs a successful Resize before it can draw.
 */
#include "toolkit/Render.h"

#include <objbase.h>
#include <shlwapi.h>
#include <gdiplus.h>
#include <algorithm>
#include <mutex>

#include "foundation/DebugLog.h"
#include "foundation/Dib.h"
#include "foundation/PngDecoder.h"

namespace qbui {
namespace {

bool Intersect(RECT& out, const RECT& a, const RECT& b)
{
    return IntersectRect(&out, &a, &b) != FALSE;
}

// Scales each colour channel by the alpha, the form that Over expects. Half-transparent red
// 0x80FF0000 becomes 0x80800000.
uint32_t Premultiply(Color c, BYTE extraAlpha = 255)
{
    uint32_t a = ((c >> 24) & 0xFF) * extraAlpha / 255;
    uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Source-over of a premultiplied pixel.
inline uint32_t Over(uint32_t src, uint32_t dst)
{
    uint32_t inv = 255 - (src >> 24);
    if (inv == 0) return src;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Adding 127 rounds the division to nearest. For 0x80800000 over opaque white, inv is 127
        // and each white channel contributes 127, which gives 0xFFFF7F7F: the result stays opaque.
        uint32_t v = s + (d * inv + 127) / 255;
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

// Tries the PNG decoder first and hands whatever that refuses to GDI+, so common PNGs still load
// when GDI+ could not start. A null result means the data could not be decoded.
class GdipDecoder : public IImgDecoderFactory {
public:
    GdipDecoder()
    {
        Gdiplus::GdiplusStartupInput input;
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdipDecoder() override
    {
        // GDI+ is left running at process end: shutting it down from a
        // static destructor can deadlock on its background thread.
        if (ok_ && !isStatic_) Gdiplus::GdiplusShutdown(token_);
    }
    void MarkStatic() { isStatic_ = true; }
    const wchar_t* Name() const override { return L"imgdecoder-gdip"; }
    BitmapPtr Decode(const void* data, size_t size) override
    {
        // The 64 MiB limit also keeps the size within the UINT that the stream call takes.
        if (!data || size == 0 || size > 64u * 1024 * 1024) return nullptr;
        if (BitmapPtr bitmap = DecodeCommonPng(data, size)) return bitmap;
        if (!ok_) return nullptr;
        qb::ComPtr<IStream> stream(SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size)));
        if (!stream) return nullptr;
        std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream.get()));
        if (!image || image->GetLastStatus() != Gdiplus::Ok) return nullptr;
        int w = static_cast<int>(image->GetWidth()), h = static_cast<int>(image->GetHeight());
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
        auto bitmap = std::make_shared<SBitmap>();
        if (!bitmap->Create(w, h)) return nullptr;
        Gdiplus::BitmapData data_{};
        Gdiplus::Rect all(0, 0, w, h);
        // Asks GDI+ for premultiplied pixels, so the rows can be copied into the bitmap without
        // conversion.
        if (image->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data_) != Gdiplus::Ok) return nullptr;
        // Copied row by row because the stride GDI+ reports may differ from the bitmap's tightly
        // packed width * 4 bytes.
        for (int y = 0; y < h; ++y)
            memcpy(bitmap->Bits() + static_cast<size_t>(y) * w, static_cast<BYTE*>(data_.Scan0) + static_cast<ptrdiff_t>(y) * data_.Stride,
                   static_cast<size_t>(w) * 4);
        image->UnlockBits(&data_);
        return bitmap;
    }

private:
    // The programs' own images: decoded here, and what this cannot decode
    // goes to GDI+ (which sees the same pixels, premultiplied the same way).
    BitmapPtr DecodeCommonPng(const void* data, size_t size)
    {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        std::vector<unsigned char> scratch;
        // Uses the same limit of 16384 pixels a side as the GDI+ path, so an image too large here
        // is not let in there.
        if (qb::DecodePng(static_cast<const unsigned char*>(data), size, 16384, 16384, qb::PngAlpha::Premultiplied, w, h,
                          pixels, scratch) != qb::PngResult::Decoded)
            return nullptr;
        auto bitmap = std::make_shared<SBitmap>();
        if (!bitmap->Create(w, h)) return nullptr;
        memcpy(bitmap->Bits(), pixels.data(), pixels.size() * sizeof(uint32_t));
        return bitmap;
    }

    ULONG_PTR token_ = 0;
    bool ok_ = false;
    bool isStatic_ = false;
};

class GdiRenderFactory : public IRenderFactory {
public:
    // The factory owns the decoder, and setting another destroys the previous one; a pointer
    // obtained from GetImgDecoderFactory must not be kept across this call.
    void SetImgDecoderFactory(std::unique_ptr<IImgDecoderFactory> decoder) override { decoder_ = std::move(decoder); }
    IImgDecoderFactory* GetImgDecoderFactory() override { return decoder_.get(); }
    std::unique_ptr<SRenderTarget> CreateRenderTarget(int width, int height) override
    {
        auto target = std::make_unique<SRenderTarget>();
        if (!target->Resize(width, height)) return nullptr;
        return target;
    }

private:
    std::unique_ptr<IImgDecoderFactory> decoder_;
};

} // namespace

// Drops the old pixels before trying the new size, so a failed call leaves an empty 0 x 0 bitmap,
// not the former one. New pixels start as zero, which is fully transparent.
bool SBitmap::Create(int width, int height)
{
    bitmap_.reset();
    bits_ = nullptr;
    width_ = height_ = 0;
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return false;
    void* bits = nullptr;
    HBITMAP bitmap = qb::CreateTopDownDib(nullptr, width, height, &bits);
    if (!bitmap) return false;
    bitmap_.reset(bitmap);
    bits_ = static_cast<uint32_t*>(bits);
    width_ = width;
    height_ = height;
    memset(bits_, 0, static_cast<size_t>(width) * height * 4);
    return true;
}

std::unique_ptr<IImgDecoderFactory> CreateImgDecoderFactory(const std::wstring& name)
{
    if (name == L"imgdecoder-gdip") return std::make_unique<GdipDecoder>();
    qb::DebugLog(L"ui: image decoder '%ls' is not available", name.c_str());
    return nullptr;
}

std::unique_ptr<IRenderFactory> CreateRenderFactoryGdi() { return std::make_unique<GdiRenderFactory>(); }

IImgDecoderFactory& DefaultImgDecoder()
{
    // A static object that leaves GDI+ running when it goes at process end.
    static GdipDecoder decoder;
    // The initializer of a function-level static runs once, so the decoder is marked on the first
    // call, before anyone receives it.
    static const bool marked = (decoder.MarkStatic(), true);
    (void)marked;
    return decoder;
}

// Discards the contents and the clip stack, even when the size is unchanged. The old surface is
// deselected first because GDI cannot delete a bitmap that is still selected into a DC. The DC
// itself is created once and reused.
bool SRenderTarget::Resize(int width, int height)
{
    if (dc_ && oldBitmap_) SelectObject(dc_.get(), oldBitmap_);
    oldBitmap_ = nullptr;
    if (!surface_.Create(width, height)) return false;
    if (!dc_) dc_.reset(CreateCompatibleDC(nullptr));
    if (!dc_) return false;
    oldBitmap_ = SelectObject(dc_.get(), surface_.Handle());
    clips_.clear();
    ApplyClip();
    return true;
}

// The top of the stack is already the intersection of everything below it, so it alone is the
// effective clip. With nothing pushed, the whole surface is open.
RECT SRenderTarget::Clip() const
{
    RECT all{0, 0, surface_.Width(), surface_.Height()};
    return clips_.empty() ? all : clips_.back();
}

void SRenderTarget::GetClipBox(RECT* box) const { *box = Clip(); }

void SRenderTarget::ApplyClip()
{
    if (!dc_) return;
    RECT clip = Clip();
    HRGN region = CreateRectRgnIndirect(&clip);
    SelectClipRgn(dc_.get(), region);
    // SelectClipRgn works with a copy of the region, so this one can be deleted at once.
    DeleteObject(region);
}

// A nested clip can only shrink the current one: pushing {50,50,200,200} onto {0,0,100,100} leaves
// {50,50,100,100}. When the two do not meet, an empty rectangle is pushed all the same, so that
// each push still pairs with one PopClip.
void SRenderTarget::PushClipRect(const RECT& rect)
{
    RECT next{};
    RECT current = Clip();
    if (!Intersect(next, current, rect)) next = {0, 0, 0, 0};
    clips_.push_back(next);
    ApplyClip();
}

void SRenderTarget::PopClip()
{
    if (!clips_.empty()) clips_.pop_back();
    ApplyClip();
}

// Lends the target's own DC, which stays selected to the surface; the caller must not delete it.
// Pair it with ReleaseDC before the pixels are drawn on directly.
HDC SRenderTarget::GetDC(UINT) { return dc_.get(); }

void SRenderTarget::ReleaseDC(HDC)
{
    // Completes the borrower's batched GDI calls so that later pixel access sees their result.
    GdiFlush();
    ApplyClip();  // the borrower may have changed the clip
}

// Overwrites with transparent pixels instead of blending, which FillSolidRect cannot do since it
// ignores a colour of zero alpha.
void SRenderTarget::Clear(const RECT& rect)
{
    RECT r;
    if (!Intersect(r, rect, Clip())) return;
    for (int y = r.top; y < r.bottom; ++y)
        std::fill_n(surface_.Bits() + static_cast<size_t>(y) * surface_.Width() + r.left, r.right - r.left, 0u);
}

void SRenderTarget::FillSolidRect(const RECT& rect, Color color)
{
    RECT r;
    if ((color >> 24) == 0 || !Intersect(r, rect, Clip())) return;
    GdiFlush();
    uint32_t src = Premultiply(color);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = surface_.Bits() + static_cast<size_t>(y) * surface_.Width();
        if ((src >> 24) == 255) {
            std::fill_n(row + r.left, r.right - r.left, src);
        } else {
            for (int x = r.left; x < r.right; ++x) row[x] = Over(src, row[x]);
        }
    }
}

void SRenderTarget::DrawRectangle(const RECT& rc, Color color, int width)
{
    if (width <= 0) return;
    FillSolidRect({rc.left, rc.top, rc.right, rc.top + width}, color);
    FillSolidRect({rc.left, rc.bottom - width, rc.right, rc.bottom}, color);
    // The side strips leave out the rows covered by the top and bottom strips, so a translucent
    // border is not blended twice at its corners. For a 10 x 10 rectangle and width 1 they cover
    // rows 1 to 8.
    FillSolidRect({rc.left, rc.top + width, rc.left + width, rc.bottom - width}, color);
    FillSolidRect({rc.right - width, rc.top + width, rc.right, rc.bottom - width}, color);
}

void SRenderTarget::DrawBitmap(const RECT& dest, const SBitmap& bitmap, const RECT& source, BYTE alpha)
{
    int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    int sw = source.right - source.left, sh = source.bottom - source.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !bitmap.Handle()) return;
    // A source rectangle reaching outside the bitmap draws nothing; the loops below index pixels
    // without further checks.
    if (source.left < 0 || source.top < 0 || source.right > bitmap.Width() || source.bottom > bitmap.Height()) return;
    RECT visible;
    if (!Intersect(visible, dest, Clip())) return;
    GdiFlush();
    if (dw == sw && dh == sh && alpha == 255) {
        // Unscaled: blend straight from the pixels, which is also what AlphaBlend would do.
        for (int y = visible.top; y < visible.bottom; ++y) {
            // Offset so that the destination's x indexes the source directly: with dest.left 100
            // and source.left 20, s[100] is column 20. Clipping therefore hides pixels without
            // shifting the image.
            const uint32_t* s = bitmap.Bits() + static_cast<size_t>(source.top + y - dest.top) * bitmap.Width() + source.left - dest.left;
            uint32_t* d = surface_.Bits() + static_cast<size_t>(y) * surface_.Width();
            for (int x = visible.left; x < visible.right; ++x) {
                uint32_t px = s[x];
                if ((px >> 24) == 255) d[x] = px;
                else if (px) d[x] = Over(px, d[x]);
            }
        }
        return;
    }
    // Scaled or faded: filtered, so that art drawn for 96 DPI stays smooth at
    // 125 % or 150 % instead of growing stair steps (AlphaBlend only picks the
    // nearest pixel). Samples stay inside the source rectangle, so the next
    // frame of an image strip never bleeds in.
    const float fx = static_cast<float>(sw) / static_cast<float>(dw);
    const float fy = static_cast<float>(sh) / static_cast<float>(dh);
    const uint32_t* bits = bitmap.Bits();
    const size_t stride = static_cast<size_t>(bitmap.Width());
    for (int y = visible.top; y < visible.bottom; ++y) {
        // Maps pixel centres, not edges, and clamps to the source. Doubling 10 rows to 20 makes fy
        // 0.5: row 0 gives -0.25, clamped to 0; row 1 gives 0.25, so wy is 64 and the next source
        // row counts for a quarter; row 19 gives 9.25, clamped to 9.
        const float sy = std::clamp((static_cast<float>(y - dest.top) + 0.5f) * fy - 0.5f, 0.0f, static_cast<float>(sh - 1));
        const int y0 = static_cast<int>(sy);
        const int y1 = std::min(y0 + 1, sh - 1);
        const uint32_t wy = static_cast<uint32_t>((sy - static_cast<float>(y0)) * 256.0f);
        const uint32_t* row0 = bits + static_cast<size_t>(source.top + y0) * stride + source.left;
        const uint32_t* row1 = bits + static_cast<size_t>(source.top + y1) * stride + source.left;
        uint32_t* d = surface_.Bits() + static_cast<size_t>(y) * surface_.Width();
        for (int x = visible.left; x < visible.right; ++x) {
            const float sx =
                std::clamp((static_cast<float>(x - dest.left) + 0.5f) * fx - 0.5f, 0.0f, static_cast<float>(sw - 1));
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, sw - 1);
            const uint32_t wx = static_cast<uint32_t>((sx - static_cast<float>(x0)) * 256.0f);
            uint32_t px = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t top = ((row0[x0] >> shift) & 0xFF) * (256 - wx) + ((row0[x1] >> shift) & 0xFF) * wx;
                const uint32_t bottom = ((row1[x0] >> shift) & 0xFF) * (256 - wx) + ((row1[x1] >> shift) & 0xFF) * wx;
                // The two weights multiply to 65536, hence the shift by 16; the largest sum, 255 *
                // 65536, still fits in 32 bits. Between channel values 0 and 200 with wx 64 the
                // result is 50, and alpha 128 fades it to 25. Fading all four channels alike keeps
                // the pixel premultiplied.
                uint32_t v = ((top * (256 - wy) + bottom * wy) >> 16) * alpha / 255;
                px |= (v > 255 ? 255 : v) << shift;
            }
            if ((px >> 24) == 255) d[x] = px;
            else if (px) d[x] = Over(px, d[x]);
        }
    }
}

// Cuts source and destination into three by three cells with the same margins, so corners keep
// their size, edges stretch one way and the centre both ways. A 30-pixel source with margins of 10
// drawn 100 wide stretches its middle 10 pixels to 80. A margin of zero makes empty cells, which
// DrawBitmap skips.
void SRenderTarget::DrawBitmap9(const RECT& dest, const SBitmap& bitmap, const RECT& source, const RECT& m, BYTE alpha)
{
    if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0) return DrawBitmap(dest, bitmap, source, alpha);
    int xs[4] = {source.left, source.left + m.left, source.right - m.right, source.right};
    int ys[4] = {source.top, source.top + m.top, source.bottom - m.bottom, source.bottom};
    int xd[4] = {dest.left, dest.left + m.left, dest.right - m.right, dest.right};
    int yd[4] = {dest.top, dest.top + m.top, dest.bottom - m.bottom, dest.bottom};
    // When the margins do not fit, the whole image is scaled instead. A destination 15 wide with
    // margins of 10 has its inner edges at 10 and 5, which cross.
    if (xs[1] > xs[2] || ys[1] > ys[2] || xd[1] > xd[2] || yd[1] > yd[2]) return DrawBitmap(dest, bitmap, source, alpha);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            DrawBitmap({xd[col], yd[row], xd[col + 1], yd[row + 1]}, bitmap, {xs[col], ys[row], xs[col + 1], ys[row + 1]}, alpha);
}

void SRenderTarget::DrawText(const std::wstring& text, const RECT& rect, HFONT font, Color color, UINT format)
{
    RECT visible;
    if (text.empty() || (color >> 24) == 0 || !Intersect(visible, rect, Clip())) return;
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // GDI text clears the alpha channel; draw white on black into a mask and
    // use it as coverage, so text keeps its colour and alpha on any background.
    if (textMask_.Width() < w || textMask_.Height() < h) {
        if (!textDc_) textDc_.reset(CreateCompatibleDC(nullptr));
        if (!textDc_) return;
        // Deselect the old mask first: a bitmap still selected cannot be deleted.
        if (textOldBitmap_) SelectObject(textDc_.get(), textOldBitmap_);
        textOldBitmap_ = nullptr;
        // The mask only grows and is kept between calls: 300 x 20 followed by a text of 100 x 50
        // gives 300 x 50, so alternating sizes do not reallocate each time.
        if (!textMask_.Create(std::max(w, textMask_.Width()), std::max(h, textMask_.Height()))) return;
        textOldBitmap_ = SelectObject(textDc_.get(), textMask_.Handle());
    }
    HDC dc = textDc_.get();
    RECT local{0, 0, w, h};
    // Only the part this text uses is blanked; it may still hold the previous text.
    for (int y = 0; y < h; ++y) std::fill_n(textMask_.Bits() + static_cast<size_t>(y) * textMask_.Width(), w, 0u);
    qb::ScopedSelect selectFont(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &local, format | DT_NOPREFIX);
    GdiFlush();
    uint32_t a = (color >> 24) & 0xFF, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    for (int y = visible.top; y < visible.bottom; ++y) {
        // Shifted by rect.left so that the surface's x also indexes the mask, whose origin is the
        // rectangle's corner.
        const uint32_t* m = textMask_.Bits() + static_cast<size_t>(y - rect.top) * textMask_.Width() - rect.left;
        uint32_t* d = surface_.Bits() + static_cast<size_t>(y) * surface_.Width();
        for (int x = visible.left; x < visible.right; ++x) {
            uint32_t cover = (m[x] >> 8) & 0xFF;
            if (!cover) continue;
            // Coverage scales the colour's own alpha, then the channels are premultiplied by the
            // result. Red 0x80FF0000 at coverage 128 gives sa 64 and the pixel 0x40400000.
            uint32_t sa = a * cover / 255;
            uint32_t src = (sa << 24) | ((r * sa / 255) << 16) | ((g * sa / 255) << 8) | (b * sa / 255);
            d[x] = Over(src, d[x]);
        }
    }
}

// Works before the first Resize too, through a temporary DC. A maxWidth of zero or less measures
// against a width of 10000.
SIZE SRenderTarget::MeasureText(const std::wstring& text, HFONT font, UINT format, int maxWidth)
{
    HDC dc = dc_ ? dc_.get() : nullptr;
    qb::UniqueMemoryDc temp;
    if (!dc) {
        temp.reset(CreateCompatibleDC(nullptr));
        dc = temp.get();
    }
    qb::ScopedSelect selectFont(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, maxWidth > 0 ? maxWidth : 10000, 0};
    // Empty text is measured as a space to get the height of a line, while the width is returned
    // as 0.
    std::wstring measured = text.empty() ? L" " : text;
    ::DrawTextW(dc, measured.c_str(), static_cast<int>(measured.size()), &r, (format & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT | DT_NOPREFIX);
    return {text.empty() ? 0 : r.right - r.left, r.bottom - r.top};
}

} // namespace qbui
