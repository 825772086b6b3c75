/*
 * Builds a tab strip out of child windows and keeps three things in agreement: the order of tabs_,
 * the index_ held by its tabs, and their rectangles on screen. Inserting, closing and dragging
 * change the order and the indexes; PlaceTabs then works out target rectangles and hands them to
 * AnimateTo, and OnNextFrame advances the slides frame by frame. The toolkit's child list owns the
 * tabs, so tabs_, selected_, home_ and middlePressed_ are plain pointers that CloseItem must clear
 * before it destroys a tab. Tabs reach back through owner_ for closing and for reordering during a
 * drag, and events tell listeners what changed.
 */
#include "Office/shell/CustomTabCtrl.h"

#include <windowsx.h>
#include <oleacc.h>
#include <algorithm>
#include <climits>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "toolkit/Values.h"

using namespace qbui;

namespace {

// Integer attributes: decimal or "0x" hexadecimal; E_FAIL keeps the old value.
HRESULT ReadInt(const std::wstring& value, int& field, int minimum)
{
    // v is read only after ParseInt succeeds, because the || stops at a failure. A minimum of
    // INT_MIN lets every parsed number through.
    int v;
    if (!ParseInt(value, v) || v < minimum) return E_FAIL;
    field = v;
    return S_OK;
}

RECT MoveEdgesBy(RECT r, int dx, int dy)
{
    OffsetRect(&r, dx, dy);
    return r;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

} // namespace

// ==== SCustomTab ============================================================================

LONG SCustomTab::DefaultAccessibleRole() const
{
    return owner_ && owner_->GetNewButton() == this ? ROLE_SYSTEM_PUSHBUTTON : ROLE_SYSTEM_PAGETAB;
}

// Attribute names match in any letter case. Close buttons are added when the strip is built or the
// tab is inserted, so a later "allowclose" neither adds nor removes one.
HRESULT SCustomTab::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    if (key == L"allowclose") return ReadInt(value, allowClose_, INT_MIN);
    if (key == L"textinset") {
        auto parts = SplitList(value, L',');
        if (parts.size() != 4) return E_INVALIDARG;
        // All four numbers are parsed before textInset_ changes, so a bad third part cannot leave
        // half of a new inset behind. The order is left, top, right, bottom.
        int v[4];
        for (size_t i = 0; i < 4; ++i)
            if (!ParseInt(parts[i], v[i])) return E_FAIL;
        textInset_ = RECT{v[0], v[1], v[2], v[3]};
        if (!loading) Invalidate();
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

namespace {

constexpr int kMarkSize = 14;   // unscaled
constexpr int kMarkGap = 6;     // before the mark and between it and the title
constexpr int kMarkDots = 8;
constexpr DWORD kMarkStepMs = 100;

// The step comes from the clock and not from a count of frames, so the speed does not depend on
// the frame rate: 8 steps of 100 ms make one turn in 800 ms. At tick 1250 the step is 12 % 8 = 4.
int MarkStepNow() { return static_cast<int>((GetTickCount() / kMarkStepMs) % kMarkDots); }

} // namespace

void SCustomTab::SetLoading(bool loading)
{
    if (loading == loading_) return;
    loading_ = loading;
    // -1 differs from each real step (0 to 7), so the next StepLoadingMark asks for a repaint
    // whatever the clock says.
    markStep_ = -1;
    Invalidate();
    NotifyAccessible(EVENT_OBJECT_VALUECHANGE);
}

// 正在加载
std::wstring SCustomTab::AccessibleValue() const { return loading_ ? L"\u6b63\u5728\u52a0\u8f7d" : std::wstring(); }

bool SCustomTab::StepLoadingMark()
{
    if (!loading_) return false;
    // Frames can come more often than the mark's 100 ms steps; comparing with the step last drawn
    // avoids repainting the same picture.
    if (MarkStepNow() != markStep_) Invalidate();
    return true;
}

// Paints the mark, if loading, and then passes the base a rectangle shrunk by the scaled insets.
// rect is a private copy, so the steps can narrow it in turn.
void SCustomTab::DrawText(IRenderTarget& target, const std::wstring& text, RECT rect, UINT format)
{
    if (loading_) {
        // Eight dots round a circle; the bright one goes round.
        int size = ScaleValue(kMarkSize), dot = std::max(ScaleValue(3), 3);
        int left = rect.left + ScaleValue(textInset_.left) + ScaleValue(kMarkGap);
        int top = rect.top + (rect.bottom - rect.top - size) / 2;
        markStep_ = MarkStepNow();
        // Offsets from the circle's centre, clockwise from the top since y grows downwards. They
        // are unscaled and go through ScaleValue one by one.
        static const int kUnit[kMarkDots][2] = {{0, -6}, {4, -4}, {6, 0}, {4, 4}, {0, 6}, {-4, 4}, {-6, 0}, {-4, -4}};
        for (int i = 0; i < kMarkDots; ++i) {
            int cx = left + size / 2 + ScaleValue(kUnit[i][0]), cy = top + size / 2 + ScaleValue(kUnit[i][1]);
            // How many steps ago the bright dot stood at dot i; adding kMarkDots keeps the
            // remainder from going negative. With markStep_ 1, dot 1 has age 0 and is bright, dots
            // 0 and 7 have ages 1 and 2 and form the paler tail, and the other five are grey.
            int age = (markStep_ - i + kMarkDots) % kMarkDots;
            Color color = age == 0 ? 0xFF2B7DE9 : age < 3 ? 0xFF8DB8F2 : 0xFFD5DCE4;
            target.FillSolidRect(RECT{cx - dot / 2, cy - dot / 2, cx - dot / 2 + dot, cy - dot / 2 + dot}, color);
        }
        // The left inset is still added below, so at 100% scale the title of a loading tab starts
        // 6 + 14 + 6 = 26 pixels further right than usual.
        rect.left += ScaleValue(kMarkGap) + size + ScaleValue(kMarkGap);
    }
    rect.left += ScaleValue(textInset_.left);
    rect.top += ScaleValue(textInset_.top);
    rect.right -= ScaleValue(textInset_.right);
    rect.bottom -= ScaleValue(textInset_.bottom);
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;  // squeezed out: no text rather than text outside
    SWindow::DrawText(target, text, rect, format);
}

// The new-tab button never gets an index and stays at -1, so the index test keeps it from being
// dragged; the home tab is excluded by name.
bool SCustomTab::DragEnabled() const { return owner_ && owner_->IsDragEnabled() && index_ >= 0 && owner_->home_ != this; }

LRESULT SCustomTab::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_MBUTTONDOWN:
        // A middle click closes a tab, as in a browser: pressed and released on it.
        if (owner_) owner_->middlePressed_ = this;
        handled = true;
        return 0;
    case WM_MBUTTONUP: {
        // The strip is kept in a local because CloseItem can destroy this tab. middlePressed_
        // lives in the strip, so a press on one tab and a release on another closes neither.
        SCustomTabCtrl* strip = owner_;
        bool pressedHere = strip && strip->middlePressed_ == this;
        if (strip) strip->middlePressed_ = nullptr;
        handled = true;
        if (pressedHere && AllowClose() && strip->newButton_ != this) strip->CloseItem(this);  // may destroy this tab
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // A left press cancels a middle press that is still waiting for its release.
        if (owner_) owner_->middlePressed_ = nullptr;
        // The base runs first so that the pressed state, which the mouse-move branch checks, is
        // its to set before the drag begins.
        LRESULT r = SWindow::OnMessage(message, wParam, lParam, handled);
        if (DragEnabled()) {
            BringToTop();
            lastPoint_ = pt;
            moved_ = false;
            dragging_ = true;
        }
        return r;
    }
    case WM_MOUSEMOVE: {
        if (!dragging_) break;
        SCustomTabCtrl* strip = owner_;
        if (!(wParam & MK_LBUTTON) || !(GetState() & kStatePressed) || !DragEnabled()) {
            // The press ended without a release here (capture taken away): settle.
            dragging_ = false;
            if (moved_ && strip) {
                moved_ = false;
                strip->PlaceTabs();
            }
            break;
        }
        // strip cannot be null here: DragEnabled has just required owner_.
        bool vertical = strip->IsVertical();
        // The distance is counted from the previous move, not from the press, so lastPoint_ has to
        // be updated after each Move. Only the strip's own axis counts; movement across it is
        // swallowed without effect.
        int delta = vertical ? pt.y - lastPoint_.y : pt.x - lastPoint_.x;
        if (delta == 0) {
            handled = true;
            return 0;
        }
        Stop();  // the pointer leads now, not a slide
        Move(MoveEdgesBy(GetWindowRect(), vertical ? 0 : delta, vertical ? delta : 0));
        lastPoint_ = pt;
        strip->ReorderWhileDragging(this, pt);
        moved_ = true;
        handled = true;
        return 0;
    }
    case WM_LBUTTONUP: {
        // The drag state is copied and cleared before the base fires the click, so handlers see no
        // drag in progress and the code after the call needs only locals.
        bool wasDragging = dragging_, wasMoved = moved_;
        SCustomTabCtrl* strip = owner_;
        dragging_ = false;
        moved_ = false;
        // The base fires the click, which selects this tab.
        LRESULT r = SWindow::OnMessage(message, wParam, lParam, handled);
        if (wasDragging && wasMoved && strip) strip->PlaceTabs();
        return r;
    }
    case WM_LBUTTONDBLCLK: {
        LRESULT r = SWindow::OnMessage(message, wParam, lParam, handled);
        // Both numbers are sent because they part ways: dragging swaps index_ but leaves order_,
        // which follows the sequence of insertion.
        EventCustomTabDbClick e(order_, index_);
        FireEvent(e);
        return r;
    }
    default:
        break;
    }
    return SWindow::OnMessage(message, wParam, lParam, handled);
}

// Stop comes before the comparison, so an old slide is dropped even when the tab already stands at
// its target. Otherwise that slide would go on carrying it away.
void SCustomTab::AnimateTo(const RECT& to)
{
    from_ = GetWindowRect();
    to_ = to;
    Stop();
    if (EqualRect(&from_, &to_)) return;  // already there: nothing to slide
    Start(kSlideMs);
    ApplyStep(0);
}

bool SCustomTab::StepAnimation()
{
    if (!IsRunning()) return false;
    // The last step is still applied: at 100 the animator has stopped but the tab moves exactly
    // onto to_, and only then does the caller get false.
    ApplyStep(Progress());  // Progress stops the animator at 100
    return IsRunning();
}

void SCustomTab::FinishAnimation()
{
    if (!IsRunning()) return;
    Stop();
    ApplyStep(100);
}

// Interpolates the four edges separately, so a tab can move and change size in one slide. An edge
// going from 100 to 250 stands at 100 + 150 * 40 / 100 = 160 when p is 40. The long long keeps the
// product from overflowing, and p = 100 gives to_ without rounding error.
void SCustomTab::ApplyStep(int p)
{
    auto edge = [p](LONG a, LONG b) { return static_cast<LONG>(a + (static_cast<long long>(b) - a) * p / 100); };
    Move(RECT{edge(from_.left, to_.left), edge(from_.top, to_.top), edge(from_.right, to_.right), edge(from_.bottom, to_.bottom)});
}

// ==== SCustomTabCtrl ===========================================================================

SCustomTabCtrl::SCustomTabCtrl() = default;

SCustomTabCtrl::~SCustomTabCtrl() = default;

// Sizes must not be negative, while the two switches take any integer and count nonzero as on.
// While loading, values are only stored; later changes resize the strip and place its tabs again.
HRESULT SCustomTabCtrl::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    HRESULT hr;
    if (key == L"tabdesiredsize") hr = ReadInt(value, tabDesiredSize_, 0);
    else if (key == L"autoresizewidth") hr = ReadInt(value, autoResizeWidth_, 0);
    else if (key == L"enabledrag") hr = ReadInt(value, enableDrag_, INT_MIN);
    else if (key == L"enableautoresizewidth") hr = ReadInt(value, enableAutoResize_, INT_MIN);
    else if (key == L"tabalign") {
        if (value == L"vertical") vertical_ = true;
        else if (value == L"horizontal") vertical_ = false;
        else return E_FAIL;
        hr = S_OK;
    } else {
        return SWindow::SetAttribute(name, value, loading);
    }
    if (SUCCEEDED(hr) && !loading) {
        AutoResize();
        PlaceTabs();
    }
    return hr;
}

// Makes a child that is not yet in tabs_ and has no index; the caller supplies both, except for
// the new-tab button, which stays outside the list. owner_ is set before the style is read, so
// code run by the attributes can already reach the strip.
SCustomTab* SCustomTabCtrl::NewTab(const XmlNode* style)
{
    auto made = std::make_unique<SCustomTab>();
    SCustomTab* tab = made.get();
    tab->owner_ = this;
    InsertChild(std::move(made));
    if (style) tab->InitFromXml(style);
    return tab;
}

void SCustomTabCtrl::SetItemTitle(SCustomTab* tab, const std::wstring& title)
{
    if (!tab) return;
    tab->SetWindowText(title);
    tab->SetAttribute(L"tip", title);
}

SCustomTab* SCustomTabCtrl::NewTitledTab(const XmlNode* style, const wchar_t* title)
{
    SCustomTab* tab = NewTab(style);
    if (title) SetItemTitle(tab, title);
    // The handler asks for the index at the moment of the click. A number captured here would go
    // stale after a drag, an insertion or a close.
    tab->SubscribeEvent(EVT_CMD, [this, tab](EventArgs&) {
        SetCurSel(tab->GetIndex());
        return true;
    });
    return tab;
}

// Templates are cloned because the strip uses them for tabs inserted long after the layout was
// read. Tabs from the layout are appended directly, not through InsertAt, so they raise no new-tab
// event.
bool SCustomTabCtrl::CreateChildren(const XmlNode* node)
{
    if (!node) return false;
    if (const XmlNode* style = node->Child(L"tabStyle")) tabTemplate_ = style->Clone();
    if (const XmlNode* style = node->Child(L"tabHomeStyle")) homeTemplate_ = style->Clone();

    if (const XmlNode* list = node->Child(L"tabs")) {
        for (const auto& child : list->children) {
            if (child->name != L"customTab") continue;
            int count = GetItemCount();
            // The shared style goes in first and the tab's own element second, so its own
            // attributes win where both set one.
            SCustomTab* tab = NewTab(tabTemplate_.get());
            tab->InitFromXml(child.get());
            tab->index_ = tab->order_ = count;
            tabs_.push_back(tab);
            tab->SubscribeEvent(EVT_CMD, [this, tab](EventArgs&) {
                SetCurSel(tab->GetIndex());
                return true;
            });
        }
    }

    if (const XmlNode* button = node->Child(L"newBtnStyle")) {
        newButton_ = NewTab(nullptr);
        newButton_->InitFromXml(button);
        newButton_->SubscribeEvent(EVT_CMD, [this](EventArgs&) {
            InsertItem(nullptr, -1);
            return true;
        });
    }

    if (const XmlNode* close = node->Child(L"closeBtnStyle")) {
        // The tabs above were made before this template was read, so their buttons are added now;
        // later tabs get theirs in InsertAt.
        closeTemplate_ = close->Clone();
        for (SCustomTab* tab : tabs_)
            if (tab->AllowClose()) AddCloseButton(tab);
    }

    for (const auto& child : node->children) {
        const std::wstring& n = child->name;
        if (n != L"tabStyle" && n != L"tabHomeStyle" && n != L"tabs" && n != L"newBtnStyle" && n != L"closeBtnStyle")
            qb::DebugLog(L"ui: %ls: <%ls> is not part of a tab strip; ignored", child->Where().c_str(), n.c_str());
    }
    return true;
}

void SCustomTabCtrl::AddCloseButton(SCustomTab* tab)
{
    if (!closeTemplate_) return;
    std::unique_ptr<SWindow> made = GetContainer() ? GetContainer()->Vocabulary().Create(L"imgbtn") : nullptr;
    if (!made) made = std::make_unique<SImageButton>();
    SWindow* button = tab->InsertChild(std::move(made));
    button->InitFromXml(closeTemplate_.get());
    // A tab that starts where it ends is never moved, so place the button now.
    tab->UpdateChildrenPosition();
    button->SubscribeEvent(EVT_CMD, [this, tab](EventArgs&) {
        CloseItem(tab);  // destroys this button: nothing of it may be touched afterwards
        return true;
    });
}

// Where a new tab begins its slide: at the right edge of its predecessor, or just beyond the
// strip's right end when it is first. InsertAt calls this with the tab already in tabs_, so index
// - 1 is the neighbour before it.
RECT SCustomTabCtrl::StartRect(int index) const
{
    int size = ScaleValue(tabDesiredSize_);
    if (index <= 0 || index > GetItemCount()) {
        RECT c = GetClientRect();
        return RECT{c.right, c.top, c.right + size, c.bottom};
    }
    RECT prev = tabs_[index - 1]->GetWindowRect();
    return RECT{prev.right, prev.top, prev.right + size, prev.bottom};
}

void SCustomTabCtrl::InsertAt(SCustomTab* tab, int index)
{
    int count = GetItemCount();
    if (index < 0 || index > count) index = count;
    tab->index_ = index;
    tab->order_ = count;
    // The new tab is not in tabs_ yet, so this shifts only the others. Inserting at 1 among
    // indexes 0, 1, 2 turns them into 0, 2, 3 and leaves 1 free.
    for (SCustomTab* t : tabs_)
        if (t->index_ >= index) ++t->index_;
    tabs_.insert(tabs_.begin() + index, tab);
    // The start rectangle has to be set before PlaceTabs, because AnimateTo slides from wherever
    // the tab stands at that moment.
    tab->Move(StartRect(index));
    if (closeTemplate_ && tab->AllowClose()) AddCloseButton(tab);
    AutoResize();
    PlaceTabs();
    // Fired last, when list, indexes and targets agree, since a handler may select the tab
    // straight away. The index sent is the one after clamping, never the caller's -1.
    EventCustomTabNew e(tab, index);
    FireEvent(e);
}

bool SCustomTabCtrl::InsertItem(const wchar_t* title, int index)
{
    SCustomTab* tab = NewTitledTab(tabTemplate_.get(), title);
    if (home_ && index == 0) index = 1;  // the home tab keeps the first place
    InsertAt(tab, index);
    return true;
}

bool SCustomTabCtrl::InsertHomeItem(const wchar_t* title)
{
    SCustomTab* tab = NewTitledTab(homeTemplate_.get(), title);
    tab->allowClose_ = 0;
    // Set before InsertAt, because AutoWidth and PlaceTabs treat the first tab differently once
    // home_ is known.
    home_ = tab;
    InsertAt(tab, 0);
    return true;
}

SCustomTab* SCustomTabCtrl::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? tabs_[static_cast<size_t>(index)] : nullptr;
}

int SCustomTabCtrl::GetCurSel() const { return selected_ ? selected_->index_ : -1; }

void SCustomTabCtrl::ClearSelection()
{
    if (!selected_) return;
    selected_->SetCheck(false);
    selected_ = nullptr;
}

// The selection is already switched when the event goes out, so a handler calling GetCurSel sees
// the new index. Asking for the current tab again, or for -1 with nothing selected, fires nothing.
bool SCustomTabCtrl::SetCurSel(int index)
{
    // Below -1 is no tab at all; refused like an index past the end.
    if (index >= GetItemCount() || index < -1) return false;
    int old = GetCurSel();
    if (index == old) return false;
    ClearSelection();
    if (index != -1) {
        selected_ = tabs_[static_cast<size_t>(index)];
        selected_->SetCheck(true);
    }
    EventCustomTabSelChanged e(old, index);
    return FireEvent(e);
}

bool SCustomTabCtrl::CloseItem(SCustomTab* tab)
{
    // Compares pointers only and never looks into the tab, so it can still be asked after a guard
    // or handler has destroyed it.
    auto inStrip = [this, tab] { return std::find(tabs_.begin(), tabs_.end(), tab) != tabs_.end(); };
    if (!tab || !inStrip()) return false;
    if (closeGuard_ && !closeGuard_(tab)) return false;
    if (!inStrip()) return true;  // the guard closed it already
    EventCustomTabClose e(tab, tab->index_);
    FireEvent(e);
    if (!inStrip()) return true;  // a handler closed it already

    // Read only now, because handlers of the close event may have changed the strip and with it
    // these numbers.
    int index = tab->index_, order = tab->order_;
    if (middlePressed_ == tab) middlePressed_ = nullptr;
    // The selection ends here without a selection event; code that wants another tab selected must
    // do so itself.
    if (selected_ == tab) selected_ = nullptr;
    if (home_ == tab) home_ = nullptr;
    tabs_.erase(std::find(tabs_.begin(), tabs_.end(), tab));
    for (SCustomTab* t : tabs_) {
        // Closes the gap in both numberings: after index 1 of 0 to 3 goes, 2 and 3 become 1 and 2.
        // order_ needs its own test because dragging may have made it differ from index_.
        if (t->index_ > index) --t->index_;
        if (t->order_ > order) --t->order_;
    }
    DestroyChild(tab);
    AutoResize();
    PlaceTabs();
    return true;
}

// Sums the tabs at full size, the home tab and new-tab button at their own size, and 2 pixels, up
// to the limit. At 100% scale, a home tab of 80, two tabs of 200 and a button of 30 give 400 + 80
// + 32 = 512, cut to the default limit of 500. The sum is long long so many tabs cannot overflow
// it.
int SCustomTabCtrl::AutoWidth()
{
    int extra = 2;
    if (newButton_ && newButton_->IsVisible()) extra = newButton_->GetDesiredSize(-1, -1).cx + 2;
    int h = 0;
    if (home_) {
        extra += home_->GetDesiredSize(-1, -1).cx;
        h = 1;
    }
    long long width = static_cast<long long>(GetItemCount() - h) * ScaleValue(tabDesiredSize_) + extra;
    return static_cast<int>(std::min<long long>(width, ScaleValue(autoResizeWidth_)));
}

void SCustomTabCtrl::AutoResize()
{
    if (!IsAutoResizeEnabled()) return;
    RECT r = GetWindowRect();
    r.right = r.left + AutoWidth();
    Move(r);
}

void SCustomTabCtrl::UpdateChildrenPosition()
{
    // The parent places the strip by its "pos"; with auto-resize on, the
    // width is the strip's own, so a window resize does not undo it.
    if (IsAutoResizeEnabled()) {
        int width = AutoWidth();
        if (Width(rect_) != width) {
            rect_.right = rect_.left + width;
            Invalidate();
        }
    }
    PlaceTabs();
}

// Gives each tab its target along the strip, with s as the free space still left. Tabs slide there
// rather than jump, so their rectangles are not final until the animations end.
void SCustomTabCtrl::PlaceTabs()
{
    RECT c = GetClientRect();
    SIZE button{0, 0};
    if (newButton_ && newButton_->IsVisible()) button = newButton_->GetDesiredSize(-1, -1);
    RECT s = c;
    int count = GetItemCount();
    int size = ScaleValue(tabDesiredSize_);
    if (!vertical_) {
        size_t first = 0;
        int available = Width(c) - button.cx;
        // Relies on the home tab being tabs_[0], which InsertItem and ReorderWhileDragging both
        // preserve.
        if (home_ && count > 0) {
            int hw = home_->GetDesiredSize(-1, -1).cx;
            RECT r = s;
            r.right = s.left + hw;
            tabs_[0]->AnimateTo(r);
            s.left += hw;
            available -= hw;
            first = 1;
        }
        int ordinary = count - static_cast<int>(first);
        int w = size;
        // With 1000 pixels, a button of 30, a home tab of 100 and six tabs of 200, 870 are
        // available; 1200 does not fit, so each gets 870 / 6 = 145. The max stops widths from
        // going negative when the home tab and button already use up the room.
        if (ordinary > 0 && static_cast<long long>(ordinary) * w >= available) w = std::max(0, available / ordinary);
        for (size_t i = first; i < tabs_.size(); ++i) {
            RECT r = s;
            r.right = s.left + w;
            tabs_[i]->AnimateTo(r);
            s.left += w;
        }
    } else {
        int h = size;
        int available = Height(c) - button.cy;
        if (count > 0 && static_cast<long long>(count) * h >= available) h = std::max(0, available / count);
        for (SCustomTab* tab : tabs_) {
            RECT r = s;
            r.bottom = s.top + h;
            tab->AnimateTo(r);
            s.top += h;
        }
    }
    // s now begins where the last tab ends, so the button follows the tabs as they come and go. A
    // hidden button gets an empty rectangle there.
    if (newButton_) newButton_->AnimateTo(RECT{s.left, s.top, s.left + button.cx, s.top + button.cy});
}

bool SCustomTabCtrl::IsAnimating() const
{
    for (SCustomTab* t : tabs_)
        if (t->IsAnimating()) return true;
    return newButton_ && newButton_->IsAnimating();
}

void SCustomTabCtrl::FinishAnimations()
{
    for (SCustomTab* t : tabs_) t->FinishAnimation();
    if (newButton_) newButton_->FinishAnimation();
}

void SCustomTabCtrl::OnNextFrame()
{
    for (SCustomTab* t : tabs_) {
        t->StepAnimation();
        t->StepLoadingMark();
    }
    if (newButton_) newButton_->StepAnimation();
}

void SCustomTabCtrl::OnCreate()
{
    // The registration is what makes OnNextFrame run; OnDestroy drops it, after which slides and
    // loading marks no longer advance.
    if (GetContainer()) frames_ = GetContainer()->RegisterTimelineHandler(this);
}

void SCustomTabCtrl::OnDestroy() { frames_.Reset(); }

void SCustomTabCtrl::ReorderWhileDragging(SCustomTab* dragged, POINT pt)
{
    // The loop works on a copy because it rewrites tabs_ as it goes.
    std::vector<SCustomTab*> others = tabs_;
    for (SCustomTab* other : others) {
        // The home tab keeps index 0 and its place.
        if (other == dragged || other == home_) continue;
        RECT r = other->GetWindowRect();
        int cx = r.left + Width(r) / 2, cy = r.top + Height(r) / 2;
        // A swap needs the pointer in the right or lower half of the other tab. Dragging tab 0 (0
        // to 200) over tab 1 (200 to 400) swaps them once the pointer is at 300 or more, and tab 1
        // then moves to 0 to 200.
        bool hit = vertical_ ? (cy <= pt.y && pt.y <= r.bottom) : (cx <= pt.x && pt.x <= r.right);
        if (!hit) continue;
        int step = vertical_ ? Height(r) : Width(r);
        if (dragged->index_ < other->index_) step = -step;  // towards the dragged tab's old place
        r = MoveEdgesBy(r, vertical_ ? 0 : step, vertical_ ? step : 0);
        std::swap(dragged->index_, other->index_);
        // Any slide is stopped first, or its next frame would pull the tab back from its new
        // place.
        other->Stop();
        other->Move(r);
        // Written after the swap, so each tab lands in the slot its new index_ names. selected_ is
        // a pointer, so the selection travels with its tab.
        tabs_[static_cast<size_t>(dragged->index_)] = dragged;
        tabs_[static_cast<size_t>(other->index_)] = other;
    }
}

void RegisterCustomTabElements(ElementFactory& factory)
{
    factory.Register(SCustomTabCtrl::ClassName(), [] { return std::unique_ptr<SWindow>(std::make_unique<SCustomTabCtrl>()); });
    factory.Register(SCustomTab::ClassName(), [] { return std::unique_ptr<SWindow>(std::make_unique<SCustomTab>()); });
}
