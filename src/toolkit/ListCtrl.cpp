/*
 * Implements a vertical list, its rows, and a drop list whose popup is a separate host window
 * holding such a list. A click on a row first selects it and then fires the click event; in the
 * popup that event reaches the host, which hides the window and hands the index back to the drop
 * list. A list stores its selection in the check state of its rows, while the drop list keeps an
 * index beside its own strings. The popup's rows are copied from those strings at the moment it
 * opens.
 */
#include "toolkit/ListCtrl.h"

#include <algorithm>
#include <cmath>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "toolkit/HostCore.h"

namespace qbui {

// ---- SListItem ----------------------------------------------------------------------

SListItem::SListItem() { SetAttribute(L"height", L"24", true); }

SListBox* SListItem::GetOwnerList() const
{
    SWindow* parent = GetParent();
    return parent && parent->IsClass(SListBox::ClassName()) ? static_cast<SListBox*>(parent) : nullptr;
}

// Searches the parent's children for this very object, so the index stays right after rows are
// inserted or removed. Without an owning list the loop condition fails at once and the result is
// -1.
int SListItem::GetIndex() const
{
    SListBox* list = GetOwnerList();
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (list->GetChild(static_cast<size_t>(i)) == this) return i;
    return -1;
}

LRESULT SListItem::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    LRESULT result = SWindow::OnMessage(message, wParam, lParam, handled);
    // Pressing a row gives its list the keyboard focus.
    if (message == WM_LBUTTONDOWN) {
        SListBox* list = GetOwnerList();
        if (list && list->IsFocusable()) list->SetFocus();
    }
    return result;
}

void SListItem::OnClicked()
{
    SListBox* list = GetOwnerList();
    int index = GetIndex();
    if (!list || index < 0) return;
    // SelectItem raises "itemselect" when the selection changes, so listeners hear of that before
    // the click. Clicking the row that is already selected raises "itemclick" alone.
    list->SelectItem(index);
    EventItemClick e(index);
    FireEvent(e);  // may destroy this row
}

void SListItem::DrawBackground(IRenderTarget& target, const RECT& rect)
{
    if (SListBox* list = GetOwnerList()) {
        // Selection wins over hover, and a row in neither state gets 0. The top byte is the alpha,
        // so 0 fails the test below and nothing is filled. The base class paints afterwards, which
        // puts the row's own background over this colour.
        Color c = IsChecked() ? list->SelectedColor() : (GetState() & kStateHover) ? list->HotColor() : 0;
        if (c >> 24) target.FillSolidRect(rect, c);
    }
    SWindow::DrawBackground(target, rect);
}

// ---- SListBox -----------------------------------------------------------------------

SListBox::SListBox()
{
    SetFocusable(true);
    SetAttribute(L"vscrollbar", L"true", true);
}

HRESULT SListBox::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    Color* target = key == L"itemselectedbkcolor" ? &selectedBk_ : key == L"itemhotbkcolor" ? &hotBk_ : nullptr;
    if (!target) return SVerticalLayout::SetAttribute(name, value, loading);
    if (!ParseColor(value, *target)) return E_FAIL;
    if (!loading) Invalidate();
    return S_OK;
}

SListItem* SListBox::GetItem(int index) const
{
    // The sign is tested before the cast, because -1 as a size_t would be a huge index. A child
    // that is not a list item gives null as well.
    SWindow* child = index >= 0 ? GetChild(static_cast<size_t>(index)) : nullptr;
    return child && child->IsClass(SListItem::ClassName()) ? static_cast<SListItem*>(child) : nullptr;
}

int SListBox::GetCurSel() const
{
    // The checked row is the selection, so removing rows needs no bookkeeping.
    for (int i = 0; i < GetCount(); ++i)
        if (GetChild(static_cast<size_t>(i))->IsChecked()) return i;
    return -1;
}

bool SListBox::SelectItem(int index, bool notify)
{
    if (index < -1 || index >= GetCount()) return false;
    int old = GetCurSel();
    // Selecting the current row again succeeds without scrolling or raising an event.
    if (old == index) return true;
    // The old row is unchecked before the new one is checked, because GetCurSel takes the first
    // checked row it meets. Going from row 2 to row 5 with both checked, it would still answer 2.
    if (old >= 0) GetChild(static_cast<size_t>(old))->SetCheck(false);
    if (index >= 0) {
        GetChild(static_cast<size_t>(index))->SetCheck(true);
        EnsureVisible(index);
    }
    if (notify) {
        EventItemSelect e(old, index);
        // Sent last, so a listener finds the new row checked and already scrolled into view.
        FireEvent(e);
    }
    return true;
}

void SListBox::EnsureVisible(int index)
{
    SWindow* item = index >= 0 ? GetChild(static_cast<size_t>(index)) : nullptr;
    if (!item) return;
    RECT view = GetPaddedRect(), r = item->GetWindowRect();
    // A row above the view moves down by the hidden part. For one below, the shift is capped at
    // the distance between the two tops, so a row taller than the view ends with its top showing.
    // In a view from 0 to 100, a row at 90 to 114 shifts by min(14, 90) = 14, and one at 20 to 150
    // by min(50, 20) = 20.
    if (r.top < view.top) SetScrollPos(GetScrollPos() - (view.top - r.top));
    else if (r.bottom > view.bottom) SetScrollPos(GetScrollPos() + std::min(r.bottom - view.bottom, r.top - view.top));
}

// The row is returned so that the caller can set more on it, as the drop list's popup does with
// font, colour and padding.
SListItem* SListBox::AddTextItem(const std::wstring& text)
{
    auto* item = new SListItem();
    InsertChild(item);
    item->SetWindowText(text);
    RequestRelayout();
    return item;
}

void SListBox::ClickSelected()
{
    int sel = GetCurSel();
    if (sel < 0) return;
    EventItemClick e(sel);
    // Fired from the row itself, like a mouse click, but without SelectItem since the row is
    // already the selected one.
    GetChild(static_cast<size_t>(sel))->FireEvent(e);
}

LRESULT SListBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message == WM_KEYDOWN && GetCount() > 0) {
        int sel = GetCurSel(), last = GetCount() - 1;
        SWindow* first = GetChild(0);
        RECT view = GetPaddedRect();
        // The first row's height stands for all rows when the page is worked out. The lower limit
        // of 1 avoids dividing by zero while that row has no height. A view of 200 with rows of 24
        // gives a page of 8.
        int rowHeight = std::max<LONG>(1, first->GetWindowRect().bottom - first->GetWindowRect().top);
        int page = std::max(1, static_cast<int>((view.bottom - view.top) / rowHeight));
        // -2 marks a key that does not move the selection; -1 could not serve, since SelectItem
        // takes it as "none". With nothing selected, sel is -1 and both Up and Down lead to row 0.
        int next = -2;
        switch (wParam) {
        case VK_UP: next = std::max(0, sel - 1); break;
        case VK_DOWN: next = std::min(last, sel + 1); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = last; break;
        case VK_PRIOR: next = std::max(0, sel - page); break;
        // Counts from row 0 when nothing is selected, so a page of 8 leads to row 8 and not 7.
        case VK_NEXT: next = std::min(last, std::max(0, sel) + page); break;
        case VK_RETURN:
        case VK_SPACE:
            // Enter and Space are consumed even when no row is selected and ClickSelected does
            // nothing.
            handled = true;
            ClickSelected();
            return 0;
        }
        if (next != -2) {
            handled = true;
            SelectItem(next);
            return 0;
        }
    }
    return SVerticalLayout::OnMessage(message, wParam, lParam, handled);
}

// ---- the drop list's popup window -------------------------------------------------------

// A popup host under the combo box holding a list of its items. It closes
// when an item is picked, on Esc and when another window becomes active.
class SComboDrop : public SHostCore {
public:
    explicit SComboDrop(SComboBox* combo) : combo_(combo) {}

    bool Open(const RECT& screenRect)
    {
        HWND owner = combo_->GetContainer() ? combo_->GetContainer()->GetHostHwnd() : nullptr;
        if (!owner) return false;
        int w = screenRect.right - screenRect.left, h = screenRect.bottom - screenRect.top;
        if (!CreateHost(L"QbComboDrop", owner, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, screenRect.left,
                        screenRect.top, w, h))
            return false;
        auto* list = new SListBox();
        for (int i = 0; i < combo_->GetCount(); ++i) {
            SListItem* item = list->AddTextItem(combo_->GetLBText(i));
            // The rows take over the look of the combo box. An empty value is skipped so that the
            // row keeps its own default.
            for (const wchar_t* attr : {L"font", L"textcolor", L"padding"}) {
                std::wstring v = combo_->GetAttribute(attr);
                if (!v.empty()) item->SetAttribute(attr, v, true);
            }
        }
        list->SetAttribute(L"bkcolor", L"#FFFFFFFF", true);
        SetRoot(list);
        // Must follow the loop, as an index without its row would be refused. No event is raised,
        // because showing the current choice is not a new choice.
        list->SelectItem(combo_->GetCurSel(), false);
        ::ShowWindow(m_hWnd, SW_SHOW);
        list->SetFocus();
        return true;
    }
    // The cast relies on Open, which installs an SListBox as the root.
    SListBox* List() const { return m_hWnd ? static_cast<SListBox*>(GetRoot()) : nullptr; }

    UiResources& Resources() override { return combo_->Resources(); }
    const ElementFactory& Vocabulary() override { return vocabulary_; }

protected:
    bool OnHostEvent(EventArgs& e) override
    {
        // Other events are declined, among them the "itemselect" raised while arrow keys move
        // through the open list, so moving there does not yet change the combo box.
        if (e.id != EVT_ITEM_CLICK) return false;
        int index = static_cast<EventItemClick&>(e).index;
        ::ShowWindow(m_hWnd, SW_HIDE);
        // Posted rather than done at once, because the row that fired this event is still running
        // its click code inside this window.
        PostMessage(WM_CLOSE);
        combo_->Pick(index, true);  // may destroy the combo box, and this window with it
        return true;
    }
    void OnEscape() override { PostMessage(WM_CLOSE); }
    LRESULT HandleHostMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The low word of wParam holds the activation state; the high word tells whether the
        // window is minimized.
        if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) PostMessage(WM_CLOSE);
        if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
        return SHostCore::HandleHostMessage(message, wParam, lParam);
    }

private:
    // Not owned. The combo box holds this popup in drop_, so the popup does not outlive it.
    SComboBox* combo_;
    ElementFactory vocabulary_;
};

// ---- SComboBox ----------------------------------------------------------------------

SComboBox::SComboBox()
{
    SetFocusable(true);
    SetAttribute(L"bordersize", L"1", true);
    SetAttribute(L"bordercolor", L"#FFD4D9DF", true);
    // The 20 keeps the text clear of the arrow, which OnPaint centres 10 from the right edge and
    // extends 4 to either side.
    SetAttribute(L"padding", L"4,0,20,0", true);
}

// Defined here and not in the header, because deleting through the unique_ptr needs the complete
// SComboDrop type.
SComboBox::~SComboBox() = default;

HRESULT SComboBox::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    int v;
    if (key == L"dropheight") {
        if (!ParseInt(value, v) || v <= 0 || v > 4000) return E_FAIL;
        // Kept unscaled; DropDown scales it each time the list opens.
        dropHeight_ = v;
        return S_OK;
    }
    if (key == L"cursel") {
        // The items are read after the attributes: an index past them is checked then.
        if (!ParseInt(value, v) || v < -1) return E_FAIL;
        cursel_ = v;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

bool SComboBox::CreateChildren(const XmlNode* node)
{
    for (const auto& c : node->children) {
        const wchar_t* text = c->Attr(L"text");
        if (!text) {
            qb::DebugLog(L"ui: %ls: an item of a drop list needs a text", c->Where().c_str());
            return false;
        }
        // Child elements become strings here, not child windows, and their element names play no
        // part.
        items_.push_back(Resources().Resolve(text));
    }
    if (cursel_ >= GetCount()) {
        qb::DebugLog(L"ui: %ls: selection %d of a drop list with %d items", node->Where().c_str(), cursel_, GetCount());
        return false;
    }
    if (cursel_ >= 0) SetWindowText(items_[static_cast<size_t>(cursel_)]);
    return true;
}

int SComboBox::AddString(const std::wstring& text)
{
    items_.push_back(text);
    return GetCount() - 1;
}

bool SComboBox::DeleteString(int index)
{
    if (index < 0 || index >= GetCount()) return false;
    items_.erase(items_.begin() + index);
    // Keeps the selection on the same string. With item 3 selected, deleting 1 moves the index to
    // 2, deleting 3 clears index and text, and deleting 5 changes nothing.
    if (cursel_ == index) SetCurSel(-1);
    else if (cursel_ > index) --cursel_;
    return true;
}

void SComboBox::ResetContent()
{
    // The popup goes first, since its rows report indices into the strings about to be cleared.
    CloseUp();
    items_.clear();
    SetCurSel(-1);
}

std::wstring SComboBox::GetLBText(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : std::wstring();
}

bool SComboBox::SetCurSel(int index)
{
    if (index < -1 || index >= GetCount()) return false;
    cursel_ = index;
    SetWindowText(GetLBText(index));
    return true;
}

void SComboBox::Pick(int index, bool click)
{
    // Read before SetCurSel overwrites it. Both events go out after the index and text are
    // updated, and picking the current item again raises the click alone.
    int old = cursel_;
    if (!SetCurSel(index)) return;
    if (click) {
        EventItemClick e(index);
        FireEvent(e);
    }
    if (old != index) {
        EventItemSelect e(old, index);
        FireEvent(e);
    }
}

// The object stays in drop_ after its window has closed, until the next DropDown replaces it, so
// the window has to be tested too.
bool SComboBox::IsDropped() const { return drop_ && drop_->IsWindow(); }

SListBox* SComboBox::GetDropList() const { return IsDropped() ? drop_->List() : nullptr; }

bool SComboBox::DropDown()
{
    if (IsDropped()) return true;
    ISwndContainer* host = GetContainer();
    if (!host || !host->GetHostHwnd() || items_.empty() || IsDisabled(true)) return false;
    RECT r = GetWindowRect();
    POINT topLeft{r.left, r.bottom};
    ClientToScreen(host->GetHostHwnd(), &topLeft);
    // 24 is the default row height that SListItem sets. Unscaled, 5 items give min(120, 200) + 2 =
    // 122, while 20 items stop at 202 and the list scrolls.
    int rowHeight = ScaleValue(24);
    int height = std::min(GetCount() * rowHeight, ScaleValue(dropHeight_)) + 2;  // 2: the border
    RECT below{topLeft.x, topLeft.y, topLeft.x + (r.right - r.left), topLeft.y + height};
    // Above the box when the screen ends below it.
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // The shift is the popup's height plus the box's, which puts the popup's bottom edge on the
    // box's top. For a box from 976 to 1000 and a height of 122, the popup moves from 1000 up to
    // 854 and ends at 976.
    if (GetMonitorInfoW(MonitorFromPoint(topLeft, MONITOR_DEFAULTTONEAREST), &mi) && below.bottom > mi.rcWork.bottom)
        OffsetRect(&below, 0, -(height + (r.bottom - r.top)));
    drop_.reset();  // a list closed earlier; not running now
    drop_ = std::make_unique<SComboDrop>(this);
    if (drop_->Open(below)) return true;
    drop_.reset();
    return false;
}

void SComboBox::CloseUp()
{
    if (IsDropped()) drop_->DestroyWindow();
}

LRESULT SComboBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message == WM_KEYDOWN && !IsDisabled(true)) {
        bool alt = GetKeyState(VK_MENU) < 0;
        if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
            handled = true;
            DropDown();
            return 0;
        }
        if ((wParam == VK_UP || wParam == VK_DOWN) && GetCount() > 0) {
            handled = true;
            // At either end next equals the current index, so the key is consumed without an
            // event.
            int next = wParam == VK_UP ? std::max(0, cursel_ - 1) : std::min(GetCount() - 1, cursel_ + 1);
            if (next != cursel_) Pick(next, false);
            return 0;
        }
    }
    return SWindow::OnMessage(message, wParam, lParam, handled);
}

void SComboBox::OnPaint(IRenderTarget& target)
{
    SWindow::OnPaint(target);
    // The arrow: a small triangle drawn as shrinking lines.
    RECT r = GetWindowRect();
    int size = ScaleValue(4);
    int cx = r.right - ScaleValue(10), cy = (r.top + r.bottom) / 2 - size / 2;
    Color c = IsDisabled(true) ? 0xFF999999 : GetTextColor();
    // Each line loses one pixel at both ends. With a size of 4 the widths are 8, 6, 4 and 2.
    for (int i = 0; i < size; ++i) target.FillSolidRect({cx - size + i, cy + i, cx + size - i, cy + i + 1}, c);
}

} // namespace qbui
