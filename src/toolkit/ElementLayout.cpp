// Placement: "pos" expressions, sizes, margins and padding, and how an
// element places its children.
#include "toolkit/Element.h"

#include <algorithm>
#include <cmath>

#include "foundation/Text.h"

namespace qbui {

// Reads two items (left, top) or four (left, top, right, bottom), each a number with an optional
// prefix character that ResolveCoord interprets. `out` is written only when everything parsed.
// Empty text is valid and yields a count of 0, which makes ComputePosition go by width and height.
bool ParsePos(const std::wstring& text, PosSpec& out)
{
    PosSpec spec;
    std::wstring trimmed = Trim(text);
    if (trimmed.empty()) {
        out = spec;
        return true;
    }
    auto parts = SplitList(trimmed, L',');
    if (parts.size() != 2 && parts.size() != 4) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::wstring p = parts[i];
        PosItem item;
        // The minus is a prefix, not a sign: "-10" becomes kind '-' with value 10, meaning 10 in
        // from the far edge. The number left over must not be negative, so "[-5" is refused.
        if (!p.empty() && (p[0] == L'-' || p[0] == L'[' || p[0] == L']' || p[0] == L'@' || p[0] == L'%')) {
            item.kind = p[0];
            p.erase(0, 1);
        }
        if (item.kind == L'@' && i < 2) return false;  // a size only makes sense for the far edge
        if (p.empty()) return false;
        wchar_t* end = nullptr;
        item.value = wcstof(p.c_str(), &end);
        // Written so that "nan", which fails every comparison, is refused too.
        if (!end || *end || !(item.value >= 0 && item.value <= 100000)) return false;
        spec.items[i] = item;
    }
    spec.count = static_cast<int>(parts.size());
    out = spec;
    return true;
}


RECT SWindow::GetPaddedRect() const
{
    RECT r = rect_;
    r.left += ScaleValue(padding_.left);
    r.top += ScaleValue(padding_.top);
    r.right -= ScaleValue(padding_.right);
    r.bottom -= ScaleValue(padding_.bottom);
    // Padding larger than the element collapses the area to zero size at its left or top inner
    // edge instead of turning it inside out.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Stores the new rectangle, then places the children inside it and finally calls OnSize, which
// therefore sees them already placed. An unchanged rectangle skips all of this, children included;
// RequestRelayout covers that case itself.
void SWindow::Move(const RECT& rect)
{
    bool sized = (rect.right - rect.left) != (rect_.right - rect_.left) || (rect.bottom - rect.top) != (rect_.bottom - rect_.top);
    bool moved = !EqualRect(&rect, &rect_);
    // Invalidated once before and once after rect_ changes, so both the area left behind and the
    // new one are repainted.
    if (moved) Invalidate();
    rect_ = rect;
    if (moved) {
        Invalidate();
        UpdateChildrenPosition();
    }
    if (sized) OnSize();
}

// Only real sizes are scaled; the negative sentinels must come through unchanged for callers to
// compare.
int SWindow::FixedWidth() const { return width_ >= 0 ? ScaleValue(width_) : width_; }
int SWindow::FixedHeight() const { return height_ >= 0 ? ScaleValue(height_) : height_; }

RECT SWindow::Margin() const
{
    return {ScaleValue(margin_.left), ScaleValue(margin_.top), ScaleValue(margin_.right), ScaleValue(margin_.bottom)};
}

// The content size is the larger of skin frame and padded text, taken per axis; fixed sizes then
// override it. A fill size uses the hint, or the content when no hint is given. A 40 by 20 skin
// with 60 by 16 padded text gives 60 by 20.
SIZE SWindow::GetDesiredSize(int widthHint, int heightHint)
{
    SIZE size{0, 0};
    SIZE content{0, 0};
    if (skin_) content = skin_->FrameSize(), content.cx = ScaleValue(content.cx), content.cy = ScaleValue(content.cy);
    if (!text_.empty()) {
        SRenderTarget measure;
        int pad = ScaleValue(padding_.left + padding_.right);
        // The padding is taken off the hint so that text wraps at the width really left for it,
        // and added back to the result.
        SIZE t = measure.MeasureText(text_, GetFont(), textFormat_, widthHint > 0 ? widthHint - pad : 0);
        content.cx = std::max(content.cx, t.cx + pad);
        content.cy = std::max(content.cy, t.cy + ScaleValue(padding_.top + padding_.bottom));
    }
    int w = FixedWidth(), h = FixedHeight();
    size.cx = w >= 0 ? w : (w == kSizeFill && widthHint > 0 ? widthHint : content.cx);
    size.cy = h >= 0 ? h : (h == kSizeFill && heightHint > 0 ? heightHint : content.cy);
    return size;
}

namespace {

// Turns one item into a pixel coordinate along one axis. With start 0, end 200 and scale 1.5, a
// plain 10 gives 15 and "-10" gives 185. '[' counts from the previous sibling's far edge, ']' from
// its near edge.
int ResolveCoord(const PosItem& item, int start, int end, int prevStart, int prevEnd, float scale)
{
    int v = static_cast<int>(std::lround(item.value * scale));
    switch (item.kind) {
    case L'-': return end - v;
    case L'[': return prevEnd + v;
    case L']': return prevStart + v;
    // A percentage is taken of a length already in pixels, so the scale is not applied: 25 of 200
    // is 50 at any scale.
    case L'%': return start + static_cast<int>(std::lround((end - start) * item.value / 100.0f));
    default: return start + v;
    }
}

} // namespace

RECT SWindow::ComputePosition(const RECT& parent, const RECT* prev)
{
    RECT p = parent;
    // The first child has no sibling, so an empty rectangle at the parent's top left stands in and
    // '[' and ']' both count from there.
    RECT before = prev ? *prev : RECT{p.left, p.top, p.left, p.top};
    float scale = Scale();
    int pw = p.right - p.left, ph = p.bottom - p.top;
    RECT r;
    if (pos_.count == 0) {
        int w = FixedWidth(), h = FixedHeight();
        // Measuring is done only when an axis wraps; otherwise the size is not needed.
        SIZE want = (w == kSizeWrap || h == kSizeWrap) ? GetDesiredSize(pw, ph) : SIZE{0, 0};
        r.left = p.left;
        r.top = p.top;
        // Without a pos, an unset width spans the parent just as a fill width does. The height
        // follows the same rule.
        r.right = w >= 0 ? p.left + w : w == kSizeWrap ? p.left + want.cx : p.right;
        r.bottom = h >= 0 ? p.top + h : h == kSizeWrap ? p.top + want.cy : p.bottom;
    } else {
        r.left = ResolveCoord(pos_.items[0], p.left, p.right, before.left, before.right, scale);
        r.top = ResolveCoord(pos_.items[1], p.top, p.bottom, before.top, before.bottom, scale);
        if (pos_.count == 4) {
            const PosItem& x2 = pos_.items[2];
            const PosItem& y2 = pos_.items[3];
            // '@' gives a size, measured from the edge just resolved: "10,10,@50,@20" at scale 1
            // runs from 10 to 60 across and 10 to 30 down.
            r.right = x2.kind == L'@' ? r.left + static_cast<int>(std::lround(x2.value * scale))
                                      : ResolveCoord(x2, p.left, p.right, before.left, before.right, scale);
            r.bottom = y2.kind == L'@' ? r.top + static_cast<int>(std::lround(y2.value * scale))
                                       : ResolveCoord(y2, p.top, p.bottom, before.top, before.bottom, scale);
        } else {
            SIZE want = GetDesiredSize(pw, ph);
            int w = FixedWidth(), h = FixedHeight();
            r.right = w == kSizeFill ? p.right : r.left + want.cx;
            r.bottom = h == kSizeFill ? p.bottom : r.top + want.cy;
        }
        // The offset is a fraction of the element's own size. A left edge at "%50" with offset
        // -0.5 centres it: in a 200 wide parent, a 60 wide element starts at 100 and moves back
        // 30, to 70.
        int dx = static_cast<int>(std::lround(offsetX_ * (r.right - r.left)));
        int dy = static_cast<int>(std::lround(offsetY_ * (r.bottom - r.top)));
        OffsetRect(&r, dx, dy);
    }
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Places children in order, because each pos may refer to the sibling before it, which must
// already have its final rectangle. Hidden children are placed as well and still count as the
// previous sibling.
void SWindow::UpdateChildrenPosition()
{
    RECT area = GetPaddedRect();
    const RECT* prev = nullptr;
    RECT prevRect{};
    for (auto& child : children_) {
        RECT r = child->ComputePosition(area, prev);
        child->Move(r);
        prevRect = child->rect_;
        prev = &prevRect;
    }
}

void SWindow::RequestRelayout()
{
    // Taken first because the parent's pass may move this element; if it did, Move has already
    // placed the children.
    RECT before = rect_;
    if (parent_) parent_->UpdateChildrenPosition();
    else if (container_) container_->RequestLayout();
    // Unmoved, this element still places its own children (one may be new).
    if (EqualRect(&before, &rect_)) UpdateChildrenPosition();
    Invalidate();
}

} // namespace qbui
