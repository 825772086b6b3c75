#pragma once
// The drawing layer: 32-bit premultiplied bitmaps, a double-buffered render
// target that hands out its device context, a GDI render factory and the
// GDI+ image decoder.
#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Win32Handles.h"
#include "toolkit/Values.h"

namespace qbui {

// A premultiplied BGRA bitmap in a DIB section.
class SBitmap {
public:
    bool Create(int width, int height);  // cleared to transparent
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t* Bits() const { return bits_; }
    HBITMAP Handle() const { return static_cast<HBITMAP>(bitmap_.get()); }

private:
    qb::UniqueGdiObject bitmap_;
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
using BitmapPtr = std::shared_ptr<SBitmap>;

class IImgDecoderFactory {
public:
    virtual ~IImgDecoderFactory() = default;
    virtual const wchar_t* Name() const = 0;
    // Decodes PNG (and what else the decoder reads); null on bad data.
    virtual BitmapPtr Decode(const void* data, size_t size) = 0;
};
// Creates the decoder with that module name; only "imgdecoder-gdip" exists.
std::unique_ptr<IImgDecoderFactory> CreateImgDecoderFactory(const std::wstring& name);

class IRenderTarget {
public:
    virtual ~IRenderTarget() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void GetClipBox(RECT* box) const = 0;
    virtual void PushClipRect(const RECT& rect) = 0;
    virtual void PopClip() = 0;
    // The render target's DC with the current clip selected. Give it back
    // with ReleaseDC before drawing through the target again.
    virtual HDC GetDC(UINT flags = 0) = 0;
    virtual void ReleaseDC(HDC dc) = 0;
    virtual void Clear(const RECT& rect) = 0;  // to transparent
    virtual void FillSolidRect(const RECT& rect, Color color) = 0;
    virtual void DrawRectangle(const RECT& rect, Color color, int width) = 0;
    virtual void DrawBitmap(const RECT& dest, const SBitmap& bitmap, const RECT& source, BYTE alpha) = 0;
    // Stretches only the middle of the source; the corner margins keep their size.
    virtual void DrawBitmap9(const RECT& dest, const SBitmap& bitmap, const RECT& source, const RECT& margins, BYTE alpha) = 0;
    virtual void DrawText(const std::wstring& text, const RECT& rect, HFONT font, Color color, UINT format) = 0;
    virtual SIZE MeasureText(const std::wstring& text, HFONT font, UINT format, int maxWidth) = 0;
    virtual const SBitmap& Surface() const = 0;
};

class SRenderTarget : public IRenderTarget {
public:
    bool Resize(int width, int height);
    int Width() const override { return surface_.Width(); }
    int Height() const override { return surface_.Height(); }
    void GetClipBox(RECT* box) const override;
    void PushClipRect(const RECT& rect) override;
    void PopClip() override;
    HDC GetDC(UINT flags = 0) override;
    void ReleaseDC(HDC dc) override;
    void Clear(const RECT& rect) override;
    void FillSolidRect(const RECT& rect, Color color) override;
    void DrawRectangle(const RECT& rect, Color color, int width) override;
    void DrawBitmap(const RECT& dest, const SBitmap& bitmap, const RECT& source, BYTE alpha) override;
    void DrawBitmap9(const RECT& dest, const SBitmap& bitmap, const RECT& source, const RECT& margins, BYTE alpha) override;
    void DrawText(const std::wstring& text, const RECT& rect, HFONT font, Color color, UINT format) override;
    SIZE MeasureText(const std::wstring& text, HFONT font, UINT format, int maxWidth) override;
    const SBitmap& Surface() const override { return surface_; }
    HDC MemoryDc() const { return dc_.get(); }

private:
    RECT Clip() const;
    void ApplyClip();

    SBitmap surface_;
    qb::UniqueMemoryDc dc_;
    HGDIOBJ oldBitmap_ = nullptr;
    std::vector<RECT> clips_;
    SBitmap textMask_;  // reused coverage buffer for text
    qb::UniqueMemoryDc textDc_;
    HGDIOBJ textOldBitmap_ = nullptr;
};

class IRenderFactory {
public:
    virtual ~IRenderFactory() = default;
    virtual void SetImgDecoderFactory(std::unique_ptr<IImgDecoderFactory> decoder) = 0;
    virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;
    virtual std::unique_ptr<SRenderTarget> CreateRenderTarget(int width, int height) = 0;
};
std::unique_ptr<IRenderFactory> CreateRenderFactoryGdi();

// Process-wide decoder used when no application object is set up (tools, tests).
IImgDecoderFactory& DefaultImgDecoder();

} // namespace qbui
