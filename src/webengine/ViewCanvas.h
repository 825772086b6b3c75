#pragma once
// The view's image: a 32-bit top-down DIB in a memory DC that the program
// copies from. Frames from the engine are copied in; when there is no page to
// show, a notice is drawn in its place.
#include <windows.h>

#include <string>

#include "foundation/Win32Handles.h"
#include "webengine/FrameDecoder.h"

namespace qbwke {

class ViewCanvas {
public:
    ViewCanvas();
    // Largest side we keep; bigger sizes are refused.
    static constexpr int kMaxSide = kMaxFrameSide;

    // Keeps what overlaps the old size; the rest is white.
    bool Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    HDC Dc() const { return dc_.get(); }

    // Copies the part of the frame that fits, from the top left.
    void Show(const Frame& frame);
    // A heading and a few lines in place of a page.
    void ShowNotice(const std::wstring& heading, const std::wstring& text);

private:
    qb::UniqueMemoryDc dc_;
    qb::UniqueGdiObject bitmap_;
    HGDIOBJ originalBitmap_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0, height_ = 0;
};

} // namespace qbwke
