// Drawing an element: background, skin, border, text, focus frame, children.
#include "toolkit/Element.h"

#include <algorithm>

namespace qbui {

void SWindow::Invalidate() { InvalidateRect(rect_); }

void SWindow::InvalidateRect(const RECT& rect)
{
    // An element outside a host, a hidden one or an empty rectangle asks for no repaint.
    if (container_ && IsVisible(true) && !IsRectEmpty(&rect)) container_->InvalidateHostRect(rect);
}

// Paints this element first, then its children in list order, so later siblings cover earlier
// ones; the focus ring comes last and lies over both. Both early returns come before the clip is
// pushed, because each push needs its pop.
void SWindow::PaintTree(IRenderTarget& target, const RECT& dirty)
{
    if (!visible_) return;
    RECT visible;
    if (!IntersectRect(&visible, &rect_, &dirty)) return;
    target.PushClipRect(rect_);
    OnPaint(target);
    PaintChildren(target, dirty);
    if (IsFocused() && container_->ShowsFocusCues()) DrawFocus(target);
    target.PopClip();
}

void SWindow::PaintChildren(IRenderTarget& target, const RECT& dirty)
{
    for (auto& child : children_) child->PaintTree(target, dirty);
}

void SWindow::DrawBackground(IRenderTarget& target, const RECT& rect)
{
    // The top byte is the alpha: a colour such as 0x00FF0000 counts as none and is not filled.
    if (bkColor_ >> 24) target.FillSolidRect(rect, bkColor_);
    if (bkImage_) bkImage_->Draw(target, rect, 0, alpha_);
    DrawSkin(target, rect);
    if (borderSize_ > 0 && (borderColor_ >> 24)) target.DrawRectangle(rect, borderColor_, ScaleValue(borderSize_));
}

void SWindow::DrawSkin(IRenderTarget& target, const RECT& rect)
{
    if (skin_) skin_->Draw(target, rect, FrameForState(state_, skin_->Frames()), alpha_);
}

void SWindow::OnPaint(IRenderTarget& target)
{
    DrawBackground(target, rect_);
    if (!text_.empty()) DrawText(target, text_, GetPaddedRect(), textFormat_);
}

void SWindow::DrawText(IRenderTarget& target, const std::wstring& text, RECT rect, UINT format)
{
    Color color = textColor_;
    // Keeps the text's alpha and swaps only the colour for grey: 0x80112233 becomes 0x80999999.
    if (IsDisabled(true)) color = (color & 0xFF000000) | 0x999999;
    target.DrawText(text, rect, GetFont(), color, format);
}

void SWindow::DrawFocus(IRenderTarget& target)
{
    // Dark outside, light inside, as the system's focus visuals: it shows on
    // any skin, light or dark.
    const int outer = std::max(1, ScaleValue(2));
    RECT r = rect_;
    target.DrawRectangle(r, 0xFF1B1B1B, outer);
    // Moves in by the dark ring's width: at scale 1.5 that ring is 3 wide and the light one 2.
    InflateRect(&r, -outer, -outer);
    target.DrawRectangle(r, 0xFFFFFFFF, std::max(1, ScaleValue(1)));
}

HFONT SWindow::GetFont() const
{
    return Resources().GetFont(hasFont_ ? font_ : Resources().DefaultFont(), Scale());
}

} // namespace qbui
