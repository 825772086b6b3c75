#pragma once
// The view's image: a 32-bit top-down DIB selected into a memory DC that the
// engine owns, and the laid-out page painted into it.
#include <windows.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Win32Handles.h"
#include "webengine/HtmlDocument.h"

namespace qbwke {

struct Fragment {
    int x = 0, y = 0, width = 0, height = 0;
    int font = 0;   // index into the canvas' fonts
    int link = -1;  // index into the document's links
    int bullet = 0; // 1 for a list bullet, 2 for a horizontal rule
    std::wstring text;
};

struct PageLayout {
    std::vector<Fragment> fragments;
    int contentHeight = 0;
    int caretX = 0, caretY = 0, caretHeight = 0;
};

class PageCanvas {
public:
    PageCanvas();
    // Largest side and area we paint; bigger sizes are refused.
    static constexpr int kMaxSide = 16384;
    static constexpr long long kMaxPixels = 64ll * 1024 * 1024;

    bool Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    HDC Dc() const { return dc_.get(); }
    const unsigned char* Pixels() const { return static_cast<const unsigned char*>(bits_); }

    // Lays the document out at the canvas width.
    PageLayout Layout(const HtmlDocument& doc);
    void Paint(const PageLayout& layout, int scrollY);

    // Hit test in view coordinates (scroll applied by the caller): the
    // fragment under the point, or null.
    static const Fragment* HitTest(const PageLayout& layout, int x, int y);

private:
    struct FontKey {
        int size;
        bool bold, italic, underline, mono;
        bool operator<(const FontKey& o) const
        {
            return std::tie(size, bold, italic, underline, mono) < std::tie(o.size, o.bold, o.italic, o.underline, o.mono);
        }
    };
    int FontIndex(const FontKey& key);
    HFONT Font(int index) const { return static_cast<HFONT>(fonts_[index].get()); }
    void LayoutBlock(const Block& block, PageLayout& layout, int& y);

    qb::UniqueMemoryDc dc_;
    qb::UniqueGdiObject bitmap_;
    HGDIOBJ originalBitmap_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<qb::UniqueGdiObject> fonts_;
    std::vector<FontKey> fontKeys_;
    std::map<FontKey, int> fontIndex_;
};

} // namespace qbwke
