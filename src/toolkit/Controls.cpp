/*
 * Implements the stock controls on top of SWindow: pictures, buttons, lines, check boxes, radios,
 * progress bars, tabs, scrolling boxes and timed images. A control's SetAttribute handles the
 * names it knows, whatever their case, passes the others to its base class and answers E_FAIL for
 * a value it refuses. Setters store state and painting reads it back. Controls that animate hold a
 * Registration from the container for as long as they want frames, and drop it to stop.
 */
#include "toolkit/Controls.h"

#include <oleacc.h>

#include <algorithm>
#include <cmath>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace qbui {

// ---- SImageWnd ---------------------------------------------------------------------

LONG SImageWnd::DefaultAccessibleRole() const { return HasOwnName() ? ROLE_SYSTEM_GRAPHIC : 0; }

void SImageWnd::SetImage(BitmapPtr bitmap)
{
    // A null bitmap is ignored, so the current picture stays.
    if (!bitmap) return;
    SetSkin(std::make_shared<SSkinImgList>(std::move(bitmap), 1, true));
}

bool SImageWnd::SetImageFile(const std::wstring& path)
{
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    // Empty files and those above 32 MiB are refused before the buffer is allocated; the limit
    // also keeps the size within the DWORD that ReadFile takes.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 32LL * 1024 * 1024) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // A short read counts as a failure, so a partial file never reaches the decoder. The current
    // picture stays on each failing path.
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()) return false;
    BitmapPtr bitmap = DefaultImgDecoder().Decode(bytes.data(), bytes.size());
    if (!bitmap) {
        qb::DebugLog(L"ui: picture '%ls' cannot be decoded", path.c_str());
        return false;
    }
    SetImage(bitmap);
    return true;
}

// ---- buttons -----------------------------------------------------------------------

SImageButton::SImageButton() { SetFocusable(true); }

HRESULT SImageButton::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    if (key == L"animate") {
        if (!ParseBool(value, animate_)) return E_FAIL;
        // Ends a running fade at once; the next paint shows the current state's frame alone.
        if (!animate_) StopFade();
        return S_OK;
    }
    if (key == L"fadetime") {
        int v;
        // Milliseconds, 0 to 10000. Zero turns fading off in OnStateChanged; a fade already
        // running keeps the duration it started with.
        if (!ParseInt(value, v) || v < 0 || v > 10000) return E_FAIL;
        fadeTime_ = v;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

// Starts a cross-fade when the state change leads to another skin frame. Example: a fade from
// frame 0 to 1 is interrupted by a state that uses frame 2. At 30 % it restarts from frame 0, at
// 70 % from frame 1.
void SImageButton::OnStateChanged(unsigned oldState, unsigned newState)
{
    SWindow::OnStateChanged(oldState, newState);
    const SkinPtr& skin = GetSkin();
    if (!animate_ || !skin || !GetContainer() || IsLoading() || fadeTime_ == 0) return;
    int frames = skin->Frames();
    // Interrupted half-way, the fade starts again from the frame that shows most.
    int from = fade_ && progress_ < 50 ? fromFrame_ : FrameForState(oldState, frames);
    if (from == FrameForState(newState, frames)) return;
    fromFrame_ = from;
    progress_ = 0;
    animator_.Start(static_cast<DWORD>(fadeTime_));
    // A running fade keeps its token: registering again would return an empty one, and assigning
    // that would drop the live registration.
    if (!fade_) fade_ = GetContainer()->RegisterTimelineHandler(this);
}

void SImageButton::OnNextFrame()
{
    progress_ = animator_.Progress();
    Invalidate();
    // At 100 % the token is given up, so an idle button gets no more frame calls.
    if (progress_ >= 100) StopFade();
}

void SImageButton::StopFade()
{
    fade_.Reset();
    progress_ = 100;
    animator_.Stop();
}

void SImageButton::DrawSkin(IRenderTarget& target, const RECT& rect)
{
    const SkinPtr& skin = GetSkin();
    if (!fade_ || !skin) {
        SWindow::DrawSkin(target, rect);
        return;
    }
    int alpha = GetAlpha();
    // The old frame fades out beneath the new one, both scaled by the element's own alpha. With
    // alpha 255 and progress 25 they are drawn at 191 and 63.
    skin->Draw(target, rect, fromFrame_, static_cast<BYTE>(alpha * (100 - progress_) / 100));
    skin->Draw(target, rect, FrameForState(GetState(), skin->Frames()), static_cast<BYTE>(alpha * progress_ / 100));
}

SButton::SButton()
{
    SetFocusable(true);
    SetTextFormat(DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
}

HRESULT SButton::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    // Slot numbers are shared with DrawBackground: 0 normal, 1 hot, 2 pushed, 3 disabled. -1 marks
    // a name for the base class.
    int slot = key == L"normalimage" ? 0 : key == L"hotimage" ? 1 : key == L"pushedimage" ? 2 : key == L"disabledimage" ? 3 : -1;
    if (slot < 0) return SWindow::SetAttribute(name, value, loading);
    // An empty value removes the picture. One that cannot be resolved fails and leaves the
    // previous picture in place.
    if (value.empty()) {
        images_[slot].reset();
    } else {
        SkinPtr skin = Resources().ImageSkin(value);
        if (!skin) return E_FAIL;
        images_[slot] = skin;
    }
    if (!loading) Invalidate();
    return S_OK;
}

void SButton::DrawBackground(IRenderTarget& target, const RECT& rect)
{
    SWindow::DrawBackground(target, rect);
    unsigned state = GetState();
    // Disabled wins over pressed or checked, and these win over hover. A state without its own
    // picture falls back to the normal one, so `normalimage` alone serves all four.
    int slot = IsDisabled(true) ? 3 : (state & (kStatePressed | kStateChecked)) ? 2 : (state & kStateHover) ? 1 : 0;
    const SkinPtr& image = images_[slot] ? images_[slot] : images_[0];
    if (image) image->Draw(target, rect, 0, GetAlpha());
}

// ---- SHr ---------------------------------------------------------------------------

HRESULT SHr::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    bool ok;
    // For `mode` and `linestyle` the comma expression assigns only after the value has matched, so
    // an unknown word fails without touching the field. These values are case-sensitive, unlike
    // the names. "dash" and "dot" both select the same dashed drawing.
    if (key == L"linecolor") ok = ParseColor(value, lineColor_);
    else if (key == L"linesize") ok = ParseInt(value, lineSize_) && lineSize_ >= 0 && lineSize_ < 100;
    else if (key == L"mode") ok = (value == L"vertical" || value == L"horizontal") && ((vertical_ = value == L"vertical"), true);
    else if (key == L"linestyle") ok = (value == L"solid" || value == L"dash" || value == L"dot") && ((dashed_ = value != L"solid"), true);
    else return SWindow::SetAttribute(name, value, loading);
    if (!ok) return E_FAIL;
    if (!loading) Invalidate();
    return S_OK;
}

void SHr::OnPaint(IRenderTarget& target)
{
    SWindow::OnPaint(target);
    RECT r = GetWindowRect();
    // A thin line keeps at least one pixel at small scales. A `linesize` of 0 means no line, so
    // the test below looks at the unscaled value.
    int size = std::max(1, static_cast<int>(std::lround(lineSize_ * Scale())));
    if (lineSize_ == 0) return;
    // Dashes are three times as long as the line is thick, with gaps of equal length: at size 2
    // they cover 0-6, 12-18 and so on from the start edge, the last one cut at the end edge.
    int step = dashed_ ? size * 3 : 0;
    if (vertical_) {
        int x = (r.left + r.right - size) / 2;
        for (int y = r.top; y < r.bottom; y += step ? step * 2 : r.bottom) target.FillSolidRect({x, y, x + size, step ? std::min<LONG>(y + step, r.bottom) : r.bottom}, lineColor_);
    } else {
        int y = (r.top + r.bottom - size) / 2;
        for (int x = r.left; x < r.right; x += step ? step * 2 : r.right) target.FillSolidRect({x, y, step ? std::min<LONG>(x + step, r.right) : r.right, y + size}, lineColor_);
    }
}

// ---- check boxes and options -----------------------------------------------------------

SCheckBox::SCheckBox()
{
    SetFocusable(true);
}

HRESULT SCheckBox::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    if (key == L"checked" || key == L"selected") {
        bool v;
        if (!ParseBool(value, v)) return E_FAIL;
        // While loading, the mark is set directly and no EventCheckChanged is fired from here; at
        // run time the change goes through Selected, which does fire it.
        if (loading) SetCheck(v);
        else Selected(v);
        return S_OK;
    }
    if (key == L"selectedimage") {
        SkinPtr skin = Resources().ImageSkin(value);
        if (!skin) return E_FAIL;
        selectedImage_ = skin;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

void SCheckBox::Selected(bool selected)
{
    // Setting the same state again fires nothing. On a real change the mark is set before the
    // event, so handlers already read the new state.
    if (IsChecked() == selected) return;
    SetCheck(selected);
    EventCheckChanged e;
    FireEvent(e);
}

void SCheckBox::OnClicked()
{
    // Toggling comes first, so that whatever the base class does for a click finds the new state.
    Toggle();
    SWindow::OnClicked();
}

LONG SCheckBox::DefaultAccessibleRole() const { return ROLE_SYSTEM_CHECKBUTTON; }

LONG SRadio::DefaultAccessibleRole() const { return ROLE_SYSTEM_RADIOBUTTON; }

void SCheckBox::OnPaint(IRenderTarget& target)
{
    RECT r = GetWindowRect();
    // With a skin or a `selectedimage` the pictures cover the whole element: the background first,
    // the selected picture over it when checked, then the text.
    if (GetSkin() || selectedImage_) {
        DrawBackground(target, r);
        if (IsChecked() && selectedImage_) selectedImage_->Draw(target, r, 0, GetAlpha());
        if (!GetText().empty()) DrawText(target, GetText(), GetPaddedRect(), GetTextFormat());
        return;
    }
    // No pictures: a plain box with a mark, then the text.
    SWindow::DrawBackground(target, r);
    // The box is 13 units before scaling: 13 pixels at scale 1, 20 at 1.5. It sits at the left
    // edge, centred vertically.
    int box = static_cast<int>(std::lround(13 * Scale()));
    int top = (r.top + r.bottom - box) / 2;
    RECT frame{r.left, top, r.left + box, top + box};
    target.FillSolidRect(frame, 0xFFFFFFFF);
    target.DrawRectangle(frame, (GetState() & kStateHover) ? 0xFF3C7FD0 : 0xFF808080, 1);
    if (IsChecked()) {
        RECT mark = frame;
        // The mark is inset by a quarter of the box on each side: a 13-pixel box leaves 3 pixels
        // around a 7-pixel mark.
        InflateRect(&mark, -box / 4, -box / 4);
        target.FillSolidRect(mark, 0xFF3C7FD0);
    }
    RECT text = GetPaddedRect();
    // Text starts at least half a box width after the box, or at the left padding if that lies
    // further right.
    text.left = std::max<LONG>(text.left, frame.right + box / 2);
    DrawText(target, GetText(), text, GetTextFormat());
}

HRESULT SRadio::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    if (qb::ToLower(name) == L"group") {
        group_ = value;
        return S_OK;
    }
    return SCheckBox::SetAttribute(name, value, loading);
}

namespace {

void UncheckGroup(SWindow* element, const std::wstring& group, SRadio* except)
{
    if (!element) return;
    // The class test must come before the cast, because the walk meets elements of many kinds.
    if (element != except && element->IsClass(SRadio::ClassName())) {
        auto* radio = static_cast<SRadio*>(element);
        // Calls the check box version directly: it clears the mark and fires that radio's own
        // EventCheckChanged, with no further group search.
        if (radio->Group() == group && radio->IsChecked()) radio->SCheckBox::Selected(false);
    }
    // The walk covers the whole subtree, so radios nested in boxes below the scope are cleared
    // too. Only an equal group name counts; an empty one matches other unnamed radios.
    for (size_t i = 0; i < element->GetChildrenCount(); ++i) UncheckGroup(element->GetChild(i), group, except);
}

} // namespace

// Clears the rest of the group before setting its own mark, so handlers of the cleared radios run
// first, while this one is still unchecked. A named group is searched from the root of the tree,
// an unnamed one from the parent. Selecting a checked radio again, or unselecting one, skips the
// search.
void SRadio::Selected(bool selected)
{
    if (selected && !IsChecked()) {
        // The others of the group: within the same parent when no group is named.
        SWindow* scope = this;
        if (group_.empty()) scope = GetParent();
        else
            while (scope->GetParent()) scope = scope->GetParent();
        if (scope) UncheckGroup(scope, group_, this);
    }
    SCheckBox::Selected(selected);
}

// ---- SProgress -----------------------------------------------------------------------

HRESULT SProgress::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    int v;
    if (key == L"min") {
        // Each bound is checked against the other's current value, so the order of changes
        // matters: to go from 0..100 to 200..300, `max` must be set first, since a `min` of 200 is
        // refused while `max` is 100.
        if (!ParseInt(value, v) || v > max_) return E_FAIL;
        SetRange(v, max_);
    } else if (key == L"max") {
        if (!ParseInt(value, v) || v < min_) return E_FAIL;
        SetRange(min_, v);
    } else if (key == L"value") {
        if (!ParseInt(value, v)) return E_FAIL;
        SetValue(v);
    } else if (key == L"colorfore" || key == L"forecolor") {
        if (!ParseColor(value, foreColor_)) return E_FAIL;
    } else if (key == L"foreimage" || key == L"skinfore") {
        SkinPtr skin = key == L"skinfore" ? Resources().GetSkin(value) : Resources().ImageSkin(value);
        if (!skin) return E_FAIL;
        foreImage_ = skin;
    } else {
        return SWindow::SetAttribute(name, value, loading);
    }
    if (!loading) Invalidate();
    return S_OK;
}

void SProgress::SetRange(int minValue, int maxValue)
{
    // A reversed range is ignored; an empty one (both ends equal) is accepted.
    if (maxValue < minValue) return;
    min_ = minValue;
    max_ = maxValue;
    // Clamps the value into the new range: 80 becomes 50 when the range shrinks to 0..50.
    SetValue(value_);
}

void SProgress::SetValue(int value)
{
    value = std::max(min_, std::min(max_, value));
    // Values that clamp to the current one cause neither a repaint nor an accessibility event.
    if (value == value_) return;
    value_ = value;
    Invalidate();
    NotifyAccessible(EVENT_OBJECT_VALUECHANGE);
}

std::wstring SProgress::AccessibleValue() const
{
    // Widened before subtracting, since the span of two ints can exceed an int. An empty range
    // reads as 0 %, and fractions are cut off: 2 in 0..3 gives "66%".
    const long long span = static_cast<long long>(max_) - min_;
    const long long percent = span > 0 ? (static_cast<long long>(value_) - min_) * 100 / span : 0;
    return std::to_wstring(percent) + L"%";
}

LONG SProgress::DefaultAccessibleRole() const { return ROLE_SYSTEM_PROGRESSBAR; }

void SProgress::OnPaint(IRenderTarget& target)
{
    RECT r = GetWindowRect();
    DrawBackground(target, r);
    // An empty range shows the background only; the division below needs a positive span.
    if (max_ <= min_) return;
    RECT fore = r;
    // The filled part grows from the left: a bar 200 pixels wide with 25 in 0..100 fills 50. The
    // product is formed in 64 bits to avoid overflow.
    fore.right = r.left + static_cast<LONG>(static_cast<long long>(r.right - r.left) * (value_ - min_) / (max_ - min_));
    if (fore.right <= fore.left) return;
    // The foreground picture is drawn at the bar's full size and cut by the clip, so progress
    // uncovers it instead of squeezing it. No return may come between the push and the pop.
    target.PushClipRect(fore);
    if (foreImage_) foreImage_->Draw(target, r, 0, GetAlpha());
    else target.FillSolidRect(fore, foreColor_);
    target.PopClip();
}

// ---- tab control ------------------------------------------------------------------------

HRESULT STabPage::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    if (qb::ToLower(name) == L"title") {
        title_ = value;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

HRESULT STabCtrl::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    int v;
    if (key == L"cursel") {
        if (!ParseInt(value, v) || v < -1) return E_FAIL;
        // CreateChildren picks this up once the pages exist. At run time SetCurSel applies it at
        // once and ignores -1.
        initialSel_ = v;
        if (!loading) SetCurSel(v);
        return S_OK;
    }
    if (key == L"tabheight") {
        // Pages only: headers are not drawn, whatever the height.
        if (!ParseInt(value, v) || v < 0) return E_FAIL;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

bool STabCtrl::CreateChildren(const XmlNode* node)
{
    for (const auto& c : node->children) {
        if (c->name != L"page") {
            qb::DebugLog(L"ui: %ls: a tab control holds only <page> elements, not <%ls>", c->Where().c_str(), c->name.c_str());
            return false;
        }
        if (InsertItem(c.get()) < 0) return false;
    }
    if (GetItemCount() > 0) {
        // A `cursel` of -1 or beyond the last page falls back to the first: 5 with three pages
        // gives 0.
        int sel = initialSel_ >= 0 && initialSel_ < GetItemCount() ? initialSel_ : 0;
        cursel_ = -1;
        SetCurSel(sel);
    }
    return true;
}

int STabCtrl::InsertItem(const XmlNode* pageNode, int index)
{
    if (!pageNode || pageNode->name != L"page") {
        qb::DebugLog(L"ui: %ls: tab pages must be <page> elements", pageNode ? pageNode->Where().c_str() : L"(none)");
        return -1;
    }
    int count = GetItemCount();
    // An index out of range appends the page.
    if (index < 0 || index > count) index = count;
    auto made = std::make_unique<STabPage>();
    made->SetSpelling(Spelling());
    SWindow* page = InsertChild(std::move(made), index);
    // The page is already in the tree while its markup is read. If that fails it is destroyed
    // again, and since `cursel_` is adjusted only afterwards, the selection needs no repair.
    if (!page->InitFromXml(pageNode)) {
        DestroyChild(page);
        return -1;
    }
    // The first page becomes the current one; later pages wait hidden until selected.
    bool first = count == 0;
    page->SetVisible(first, false);
    // An insertion at or before the current page moves its index up so that it still names the
    // same page: with page 1 current, inserting at 0 makes it 2. No selection event is fired for
    // this.
    if (first) cursel_ = index;
    else if (cursel_ >= index) ++cursel_;
    UpdateChildrenPosition();
    Invalidate();
    return index;
}

int STabCtrl::InsertItemFromResource(const std::wstring& ref, int index)
{
    XmlDoc doc;
    // -1 stands for an unreadable resource as well as for a root element that InsertItem refuses.
    if (!Resources().LoadXml(ref, doc)) return -1;
    return InsertItem(doc.Root(), index);
}

bool STabCtrl::RemoveItem(int index)
{
    STabPage* page = GetItem(index);
    if (!page) return false;
    bool wasCurrent = index == cursel_;
    DestroyChild(page);
    // A page removed before the current one only shifts the index, with no event.
    if (index < cursel_) --cursel_;
    else if (wasCurrent) {
        // With no selection recorded, SetCurSel accepts the old index again and does not hide the
        // page that moved into it. The next page takes over, or the last one: removing page 2 of
        // 0..2 selects 1. The event then reports -1 as the old index.
        cursel_ = -1;
        int count = GetItemCount();
        if (count > 0) SetCurSel(std::min(index, count - 1));
    }
    Invalidate();
    return true;
}

bool STabCtrl::SetCurSel(int index)
{
    // False covers an index out of range and the page that is already current; neither fires an
    // event.
    if (index < 0 || index >= GetItemCount() || index == cursel_) return false;
    int old = cursel_;
    if (STabPage* previous = GetItem(old)) previous->SetVisible(false, false);
    cursel_ = index;
    GetItem(index)->SetVisible(true, false);
    UpdateChildrenPosition();
    Invalidate();
    // Fired last, so that handlers find the new page selected, shown and placed.
    EventTabSelChanged e(old, index);
    FireEvent(e);
    return true;
}

STabPage* STabCtrl::GetItem(int index) const
{
    if (index < 0 || index >= GetItemCount()) return nullptr;
    // The cast relies on the children all being STabPage, which is what InsertItem creates. Code
    // that adds children another way must keep to this.
    return static_cast<STabPage*>(GetChild(static_cast<size_t>(index)));
}

void STabCtrl::UpdateChildrenPosition()
{
    // Hidden pages get the full area too, so they have their size before they are selected.
    RECT area = GetPaddedRect();
    for (size_t i = 0; i < GetChildrenCount(); ++i) GetChild(i)->Move(area);
}

// ---- box layouts ------------------------------------------------------------------------

HRESULT SBoxLayout::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    if (key == L"childpadding") {
        if (!ParseInt(value, childPadding_) || childPadding_ < 0) return E_FAIL;
    } else if (key == L"vscrollbar" || key == L"hscrollbar") {
        bool v;
        if (!ParseBool(value, v)) return E_FAIL;
        // Only the bar along the stacking direction counts: `hscrollbar` on a vertical box is
        // checked for a valid value and otherwise ignored.
        if ((key == L"vscrollbar") == vertical_) scrollable_ = v;
    } else {
        return SWindow::SetAttribute(name, value, loading);
    }
    if (!loading) RequestRelayout();
    return S_OK;
}

// Lays the children out in two passes: the first adds up what is fixed and splits the rest, the
// second places them. Example without margins: 300 available, gap 10, one child of 50 and two
// without a size. Fixed is 50 + 20 = 70, each share is 115, and the children land at 0-50, 60-175
// and 185-300.
void SBoxLayout::UpdateChildrenPosition()
{
    RECT area = GetPaddedRect();
    int gap = static_cast<int>(std::lround(childPadding_ * Scale()));
    int avail = vertical_ ? area.bottom - area.top : area.right - area.left;
    int cross = vertical_ ? area.right - area.left : area.bottom - area.top;

    // First pass: fixed sizes and margins; what is left goes to the others.
    int fixed = 0, autoCount = 0, visibleCount = 0;
    for (size_t i = 0; i < GetChildrenCount(); ++i) {
        SWindow* c = GetChild(i);
        if (!c->IsVisible() || c->IsFloat()) continue;
        ++visibleCount;
        RECT m = c->Margin();
        int size = vertical_ ? c->FixedHeight() : c->FixedWidth();
        if (size == kSizeWrap) {
            SIZE want = c->GetDesiredSize(vertical_ ? cross : 0, vertical_ ? 0 : cross);
            size = vertical_ ? want.cy : want.cx;
        }
        fixed += vertical_ ? m.top + m.bottom : m.left + m.right;
        // A size still negative here marks a child that takes a share of what is left.
        if (size >= 0) fixed += size;
        else ++autoCount;
    }
    if (visibleCount > 1) fixed += gap * (visibleCount - 1);
    // Shares drop to 0 when the fixed parts already fill the box. Pixels lost to rounding stay
    // unused at the end: 100 among three gives 33 each.
    int share = autoCount ? std::max(0, avail - fixed) / autoCount : 0;
    content_ = fixed + share * autoCount;
    maxScroll_ = scrollable_ ? std::max(0, content_ - avail) : 0;
    // Content that shrank may leave the old position past the end: with 300 available, a scroll of
    // 200 becomes 50 when the content falls from 500 to 350.
    scroll_ = std::max(0, std::min(scroll_, maxScroll_));

    int cursor = (vertical_ ? area.top : area.left) - scroll_;
    RECT prev{};
    bool hasPrev = false;
    for (size_t i = 0; i < GetChildrenCount(); ++i) {
        SWindow* c = GetChild(i);
        // Floating children take no room in the row. Their origin is shifted by the scroll
        // position so they travel with the content, and `prev` gives them the last placed child
        // before them.
        if (c->IsFloat()) {
            RECT origin = area;
            OffsetRect(&origin, vertical_ ? 0 : -scroll_, vertical_ ? -scroll_ : 0);
            c->Move(c->ComputePosition(origin, hasPrev ? &prev : nullptr));
            continue;
        }
        if (!c->IsVisible()) continue;
        RECT m = c->Margin();
        int size = vertical_ ? c->FixedHeight() : c->FixedWidth();
        int across = vertical_ ? c->FixedWidth() : c->FixedHeight();
        if (size == kSizeWrap || across == kSizeWrap) {
            // Measured with the same arguments as in the first pass; a different result would make
            // the positions disagree with `content_` and the scroll range.
            SIZE want = c->GetDesiredSize(vertical_ ? cross : 0, vertical_ ? 0 : cross);
            if (size == kSizeWrap) size = vertical_ ? want.cy : want.cx;
            if (across == kSizeWrap) across = vertical_ ? want.cx : want.cy;
        }
        if (size < 0) size = share;
        RECT r;
        if (vertical_) {
            // Without a size across, the child fills the box less its margins, never below zero.
            int w = across >= 0 ? across : cross - m.left - m.right;
            r = {area.left + m.left, cursor + m.top, area.left + m.left + std::max(0, w), cursor + m.top + size};
            cursor = r.bottom + m.bottom + gap;
        } else {
            int h = across >= 0 ? across : cross - m.top - m.bottom;
            r = {cursor + m.left, area.top + m.top, cursor + m.left + size, area.top + m.top + std::max(0, h)};
            cursor = r.right + m.right + gap;
        }
        c->Move(r);
        prev = r;
        hasPrev = true;
    }
}

RECT SBoxLayout::Thumb() const
{
    RECT area = GetWindowRect();
    // The empty rectangle contains no point, so no press can start a drag when nothing overflows.
    if (maxScroll_ <= 0 || content_ <= 0) return RECT{};
    int track = vertical_ ? area.bottom - area.top : area.right - area.left;
    // The length shows the visible portion, at least 16 pixels so it can be grabbed. With a track
    // of 300, content of 600 and a scroll range of 300, the thumb is 150 long and starts at 75 for
    // scroll 150.
    int length = std::max(16, static_cast<int>(static_cast<long long>(track) * track / content_));
    int start = static_cast<int>(static_cast<long long>(track - length) * scroll_ / maxScroll_);
    int width = static_cast<int>(std::lround(6 * Scale()));
    if (vertical_) return {area.right - width - 1, area.top + start, area.right - 1, area.top + start + length};
    return {area.left + start, area.bottom - width - 1, area.left + start + length, area.bottom - 1};
}

void SBoxLayout::PaintChildren(IRenderTarget& target, const RECT& dirty)
{
    SWindow::PaintChildren(target, dirty);
    // Drawn after the children so that it lies on top of them; it is more opaque under the mouse
    // and during a drag.
    if (maxScroll_ > 0) target.FillSolidRect(Thumb(), (GetState() & kStateHover) || dragStart_ >= 0 ? 0xA0606060 : 0x70606060);
}

void SBoxLayout::MakeVisible(const RECT& rect)
{
    RECT moved = rect;
    if (scrollable_ && maxScroll_ > 0) {
        const RECT view = GetPaddedRect();
        const int start = vertical_ ? rect.top : rect.left, end = vertical_ ? rect.bottom : rect.right;
        const int viewStart = vertical_ ? view.top : view.left, viewEnd = vertical_ ? view.bottom : view.right;
        int delta = 0;
        // A target that starts before the view, or is longer than it, is aligned by its start;
        // otherwise one that ends beyond it is aligned by its end. View 0-100 and target 120-150
        // give a delta of 50.
        if (end - start > viewEnd - viewStart || start < viewStart) delta = start - viewStart;
        else if (end > viewEnd) delta = end - viewEnd;
        const int before = scroll_;
        SetScrollPos(scroll_ + delta);
        // SetScrollPos may clamp the request, so the rectangle is moved by the distance really
        // scrolled. The base class must get the place where the target is now.
        const int shift = scroll_ - before;
        OffsetRect(&moved, vertical_ ? 0 : -shift, vertical_ ? -shift : 0);
    }
    SWindow::MakeVisible(moved);
}

void SBoxLayout::SetScrollPos(int pos)
{
    pos = std::max(0, std::min(pos, maxScroll_));
    if (pos == scroll_) return;
    scroll_ = pos;
    // Scrolling moves the children themselves, so their rectangles match what is on screen.
    UpdateChildrenPosition();
    Invalidate();
}

LRESULT SBoxLayout::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (!scrollable_ || maxScroll_ <= 0) return SWindow::OnMessage(message, wParam, lParam, handled);
    // Signed casts, because coordinates go negative when a captured mouse leaves the window to the
    // left or above.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
    case WM_MOUSEWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // One wheel notch (WHEEL_DELTA) scrolls 40 units times the scale, 60 pixels at 1.5.
        // Turning away from the user gives a positive delta and scrolls back. The message counts
        // as handled even at either end.
        SetScrollPos(scroll_ - delta * static_cast<int>(std::lround(40 * Scale())) / WHEEL_DELTA);
        handled = true;
        return 0;
    }
    case WM_LBUTTONDOWN: {
        RECT thumb = Thumb();
        if (PtInRect(&thumb, pt)) {
            // The start of the drag and the scroll position at that moment are kept, and each move
            // is computed from them, so rounding errors do not add up.
            dragStart_ = vertical_ ? pt.y : pt.x;
            dragScroll_ = scroll_;
            SetCapture();
            handled = true;
            return 0;
        }
        break;
    }
    case WM_MOUSEMOVE:
        if (dragStart_ >= 0) {
            RECT area = GetWindowRect();
            RECT thumb = Thumb();
            int track = vertical_ ? area.bottom - area.top : area.right - area.left;
            int length = vertical_ ? thumb.bottom - thumb.top : thumb.right - thumb.left;
            int moved = (vertical_ ? pt.y : pt.x) - dragStart_;
            // The thumb's free travel stands for the whole scroll range: track 300, thumb 150 and
            // range 300 turn 10 pixels of mouse into 20 of scroll. Without free travel there is
            // nothing to divide by.
            if (track > length) SetScrollPos(dragScroll_ + static_cast<int>(static_cast<long long>(moved) * maxScroll_ / (track - length)));
            handled = true;
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (dragStart_ >= 0) {
            // -1 means no drag is under way; the repaint below shows the thumb without its drag
            // highlight.
            dragStart_ = -1;
            ReleaseCapture();
            Invalidate();
            handled = true;
            return 0;
        }
        break;
    }
    return SWindow::OnMessage(message, wParam, lParam, handled);
}

// ---- SAnimateImg ------------------------------------------------------------------------

HRESULT SAnimateImg::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    if (qb::ToLower(name) == L"speed") {
        int v;
        if (!ParseInt(value, v) || v < 10) return E_FAIL;
        speed_ = v;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

void SAnimateImg::OnCreate()
{
    if (GetContainer()) frames_ = GetContainer()->RegisterTimelineHandler(this);
}

// Gives up the token so that the timeline no longer calls an element that is going away.
void SAnimateImg::OnDestroy() { frames_.Reset(); }

void SAnimateImg::OnNextFrame()
{
    // A hidden picture stays on its frame and resumes from there when shown.
    if (!IsVisible(true) || !GetSkin()) return;
    DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps around. A late call advances one
    // frame only and does not catch up.
    if (now - last_ < static_cast<DWORD>(speed_)) return;
    last_ = now;
    // The lower limit of 1 keeps the modulo valid for a skin that reports no frames.
    frame_ = (frame_ + 1) % std::max(1, GetSkin()->Frames());
    Invalidate();
}

void SAnimateImg::DrawBackground(IRenderTarget& target, const RECT& rect)
{
    if (GetSkin()) GetSkin()->Draw(target, rect, frame_, GetAlpha());
}

// ---- SAnimator ----------------------------------------------------------------------------

void SAnimator::Start(DWORD durationMs)
{
    start_ = GetTickCount();
    // A duration of 0 marks a stopped animator, so a requested 0 becomes 1 ms.
    duration_ = durationMs ? durationMs : 1;
}

int SAnimator::Progress()
{
    if (!duration_) return 100;
    DWORD elapsed = GetTickCount() - start_;
    if (elapsed >= duration_) {
        // Marks the run as finished, so later calls keep answering 100 even after the tick count
        // has wrapped.
        duration_ = 0;
        return 100;
    }
    // Whole percent, rounded down: 100 ms into 250 gives 40.
    return static_cast<int>(elapsed * 100 / duration_);
}

} // namespace qbui
