/*
 * Lays a parsed page out as positioned fragments and paints them into a bitmap held in memory.
 * Layout walks the blocks from top to bottom, measuring text with the same cached fonts that
 * painting uses, while a running y carries the position from block to block. Painting and hit
 * testing work from the fragments alone, so a change of width shows only after a new layout.
 * Fragments name fonts by index, so a layout must be painted by the canvas that made it.
 */
#include "webengine/PageCanvas.h"

#include <algorithm>

#include "foundation/Dib.h"

namespace qbwke {
namespace {

constexpr int kMargin = 16;
constexpr size_t kMaxLaidOutCharacters = 1000000;
constexpr int kBodySize = 15;
constexpr COLORREF kTextColor = RGB(0x22, 0x22, 0x22);
constexpr COLORREF kLinkColor = RGB(0x1A, 0x5F, 0xD0);
constexpr COLORREF kRuleColor = RGB(0xD0, 0xD0, 0xD0);

int HeadingSize(int level)
{
    static const int kSizes[] = {kBodySize, 28, 23, 19, 17, 15, 14};
    // Slot 0 is the body size. Levels out of range are clamped: 9 gives 14 pixels, like level 6.
    return kSizes[std::clamp(level, 0, 6)];
}

// A line may break after a space, or between two characters when either is a
// CJK character (these scripts have no spaces between words).
bool IsWide(wchar_t c)
{
    // Surrogates lie outside these ranges, so a character stored as a pair does not count as wide.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x3000 && c <= 0x303F);
}
// Closing punctuation stays with the character before it.
bool NoBreakBefore(wchar_t c)
{
    // wcschr also finds the string's terminating zero, so a zero character has to be ruled out
    // separately.
    return wcschr(L"\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF01\uFF1F\uFF09\u300B\u300D\u300F\u3011,.;:!?)]}", c) != nullptr &&
           c != 0;
}

} // namespace

// The 1 by 1 bitmap gives the canvas pixels to draw on before the first real size is known.
PageCanvas::PageCanvas() : dc_(CreateCompatibleDC(nullptr)) { Resize(1, 1); }

bool PageCanvas::Resize(int width, int height)
{
    // The area limit counts besides the side limit: 16384 by 4096 is just allowed, 16384 by 4097
    // is not. A refused or failed resize leaves the old bitmap and size in use.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<long long>(width) * height > kMaxPixels || !dc_)
        return false;
    if (width == width_ && height == height_) return true;
    void* bits = nullptr;
    HBITMAP bitmap = qb::CreateTopDownDib(dc_.get(), width, height, &bits);
    if (!bitmap) return false;
    HGDIOBJ previous = SelectObject(dc_.get(), bitmap);
    // Only the first swap returns the bitmap the DC was created with; later ones return our own.
    if (!originalBitmap_) originalBitmap_ = previous;
    bitmap_.reset(bitmap);  // the old bitmap is no longer selected, so it can go
    bits_ = bits;
    width_ = width;
    height_ = height;
    return true;
}

int PageCanvas::FontIndex(const FontKey& key)
{
    // Fonts are created once per key and only ever appended, so an index stored in a fragment
    // stays valid.
    auto it = fontIndex_.find(key);
    if (it != fontIndex_.end()) return it->second;
    LOGFONTW lf{};
    // A negative height asks for the character height rather than the cell height, which would
    // include internal leading.
    lf.lfHeight = -key.size;
    lf.lfWeight = key.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = key.italic;
    lf.lfUnderline = key.underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // A face with Chinese glyphs, so CJK text never shows as boxes.
    wcscpy_s(lf.lfFaceName, key.mono ? L"SimSun" : L"Microsoft YaHei");
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts_.emplace_back(font);
    fontKeys_.push_back(key);
    int index = static_cast<int>(fonts_.size() - 1);
    fontIndex_[key] = index;
    return index;
}

PageLayout PageCanvas::Layout(const HtmlDocument& doc)
{
    PageLayout layout;
    int y = kMargin;
    bool hasHeading = std::any_of(doc.blocks.begin(), doc.blocks.end(),
                                  [](const Block& b) { return b.kind == BlockKind::Heading && b.level == 1; });
    // A page without a main heading shows its title as one.
    if (!doc.title.empty() && !hasHeading) {
        Block title;
        title.kind = BlockKind::Heading;
        title.level = 1;
        title.runs.push_back({doc.title, true, false, -1, {}});
        LayoutBlock(title, layout, y);
    }
    size_t characters = 0;
    for (const Block& block : doc.blocks) {
        for (const TextRun& run : block.runs) characters += run.text.size();
        // The count is taken before the block is laid out, so the block that crosses the limit is
        // left out whole. After one of 600000 characters, one of 500000 is replaced by the note.
        if (characters > kMaxLaidOutCharacters) {
            // Beyond this a page would take minutes to lay out; say so
            // instead of freezing or dropping the rest without a word.
            Block note;
            note.runs.push_back({L"\u2026 (the rest of this page is too long to show)", false, true, -1, {}});
            LayoutBlock(note, layout, y);
            break;
        }
        LayoutBlock(block, layout, y);
    }
    layout.contentHeight = y + kMargin;
    if (layout.caretHeight == 0) {
        layout.caretX = kMargin;
        layout.caretY = kMargin;
        layout.caretHeight = kBodySize + 4;
    }
    return layout;
}

void PageCanvas::LayoutBlock(const Block& block, PageLayout& layout, int& y)
{
    HDC dc = dc_.get();
    // The line keeps at least 40 pixels however narrow the view is: at width 1, right is 56.
    int right = std::max(width_ - kMargin, kMargin + 40);
    if (block.kind == BlockKind::Rule) {
        Fragment rule;
        rule.x = kMargin;
        rule.y = y + 6;
        rule.width = right - kMargin;
        rule.height = 1;
        rule.bullet = 2;
        layout.fragments.push_back(rule);
        y += 14;
        return;
    }
    int size = block.kind == BlockKind::Heading ? HeadingSize(block.level) : kBodySize;
    int left = kMargin;
    if (block.kind == BlockKind::ListItem) {
        Fragment bullet;
        bullet.x = kMargin + 6;
        bullet.y = y;
        bullet.font = FontIndex({size, false, false, false, false});
        bullet.text = L"\u2022";
        bullet.bullet = 1;
        layout.fragments.push_back(bullet);
        left = kMargin + 22;
    }
    // Integer division: body text of 15 pixels gets lines of 15 + 7 + 2 = 24.
    int lineHeight = size + size / 2 + 2;
    int x = left;
    size_t lineStart = layout.fragments.size();
    auto newLine = [&]() {
        y += lineHeight;
        x = left;
        lineStart = layout.fragments.size();
    };
    for (const TextRun& run : block.runs) {
        // Links are underlined and preformatted text uses the fixed-width face.
        FontKey key{size, run.bold, run.italic, run.link >= 0, block.kind == BlockKind::Preformatted};
        int font = FontIndex(key);
        HGDIOBJ old = SelectObject(dc, Font(font));
        std::wstring_view rest = run.text;
        while (!rest.empty()) {
            if (rest[0] == L'\n') {
                newLine();
                rest.remove_prefix(1);
                continue;
            }
            size_t lineEnd = rest.find(L'\n');
            std::wstring_view piece = rest.substr(0, lineEnd);
            // Spaces at the start of a line are dropped outside preformatted text. Both views are
            // trimmed together, because the length taken from piece is later removed from rest. If
            // nothing is left, rest is empty or starts with a line break, so the loop still moves
            // on.
            if (x == left && block.kind != BlockKind::Preformatted) {
                while (!piece.empty() && piece[0] == L' ') {
                    piece.remove_prefix(1);
                    rest.remove_prefix(1);
                }
                if (piece.empty()) continue;
            }
            int available = right - x;
            int fit = 0;
            SIZE extent{};
            // The cap keeps a long paragraph from being measured to its end again for every line.
            int count = static_cast<int>(std::min<size_t>(piece.size(), 1024));
            // dx holds running widths: dx[k] is the width of the first k + 1 characters.
            std::vector<int> dx(count);
            if (!GetTextExtentExPointW(dc, piece.data(), count, std::max(available, 0), &fit, dx.data(), &extent))
                fit = count;
            size_t take = static_cast<size_t>(std::clamp(fit, 0, count));
            if (take < piece.size()) {
                // Break at the last allowed point within what fits.
                size_t brk = 0;
                // Searches backwards from what fits. For "hello world" with 8 characters fitting,
                // k stops at 6, after the space, so "hello " stays and "world" moves down. Reading
                // piece[k] is in range because take is below the piece's size.
                for (size_t k = take; k > 0; --k) {
                    wchar_t before = piece[k - 1], after = piece[k];
                    if (after == L' ' || before == L' ' ||
                        ((IsWide(before) || IsWide(after)) && !NoBreakBefore(after) && !(after >= 0xDC00 && after <= 0xDFFF))) {
                        brk = k;
                        break;
                    }
                }
                if (brk == 0) {
                    // With text already on the line, the piece is tried again on a fresh one. At
                    // the left edge that would repeat for ever, so there at least one character is
                    // taken.
                    if (x > left) {
                        newLine();
                        continue;
                    }
                    brk = std::max<size_t>(take, 1);  // a word wider than the line is cut
                    // Takes the low half of a surrogate pair along, so a cut never splits a
                    // character.
                    if (brk < piece.size() && piece[brk] >= 0xDC00 && piece[brk] <= 0xDFFF) ++brk;
                }
                take = brk;
            }
            Fragment f;
            f.x = x;
            // Sets the text a little below the top of its line: (24 - 15) / 2 - 2 is 2 pixels for
            // body text.
            f.y = y + (lineHeight - size) / 2 - 2;
            f.font = font;
            f.link = run.link;
            f.text.assign(piece.substr(0, take));
            // The surrogate step above can push take one past the measured characters, hence the
            // range check.
            f.width = take <= dx.size() && take > 0 ? dx[take - 1] : 0;
            f.height = std::max<int>(extent.cy, size);
            x += f.width;
            layout.fragments.push_back(std::move(f));
            rest.remove_prefix(take);
            // Text left over in this piece means the line is full; a forced break is handled at
            // the top of the loop.
            if (take < piece.size()) newLine();
        }
        SelectObject(dc, old);
    }
    (void)lineStart;
    // newLine only moves between lines, so the last line's height is added here. An empty
    // paragraph thus still takes 24 + 6 pixels.
    y += lineHeight + (block.kind == BlockKind::Heading ? size / 2 : 6);
}

void PageCanvas::Paint(const PageLayout& layout, int scrollY)
{
    HDC dc = dc_.get();
    RECT all{0, 0, width_, height_};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    for (const Fragment& f : layout.fragments) {
        // Fragments are in page coordinates; scrolling is applied only while painting.
        int y = f.y - scrollY;
        if (y + f.height + 8 < 0 || y > height_) continue;
        if (f.bullet == 2) {
            RECT line{f.x, y, f.x + f.width, y + 1};
            HBRUSH brush = CreateSolidBrush(kRuleColor);
            FillRect(dc, &line, brush);
            DeleteObject(brush);
            continue;
        }
        HGDIOBJ old = SelectObject(dc, Font(f.font));
        SetTextColor(dc, f.link >= 0 ? kLinkColor : kTextColor);
        TextOutW(dc, f.x, y, f.text.c_str(), static_cast<int>(f.text.size()));
        SelectObject(dc, old);
    }
    // GDI may batch its drawing, so it must be finished before the pixels are touched directly.
    GdiFlush();
    // GDI leaves alpha at zero; the page is opaque, and blending callers
    // read per-pixel alpha.
    auto* px = static_cast<unsigned char*>(bits_);
    size_t count = static_cast<size_t>(width_) * height_;
    for (size_t i = 0; i < count; ++i) px[i * 4 + 3] = 0xFF;
}

const Fragment* PageCanvas::HitTest(const PageLayout& layout, int x, int y)
{
    for (const Fragment& f : layout.fragments) {
        if (f.bullet) continue;
        // Right and bottom edges are exclusive, so fragments that touch do not both match. The
        // result points into the layout and lasts only as long as its fragments do.
        if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) return &f;
    }
    return nullptr;
}

} // namespace qbwke
