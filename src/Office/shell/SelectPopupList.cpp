/*
 * Runs a drop-down list as two windows: a pop-up frame that takes no activation and, inside it, an
 * owner-drawn list box with a replaced window procedure. Show measures the items, places the frame
 * by the anchor and fills the list box. Keys and wheel turns then arrive through OnKeyDown, OnChar
 * and OnWheel, while the mouse reaches ListProc directly. Both paths move the list box's own
 * selection, the sole record of the current row. Choosing and closing take the callback out of
 * chosen_ before the windows go, so it is called at most once per Show.
 */
#include "Office/shell/SelectPopupList.h"

#include <windowsx.h>

#include <algorithm>
#include <cwctype>

namespace {

constexpr int kMaxVisibleRows = 16;
// Typed letters within this time make one prefix, as in a browser's list.
constexpr ULONGLONG kTypeAheadMs = 1000;

bool RegisterPopupClass(WNDPROC proc)
{
    // Runs on the first call only, so a failed registration is remembered as well and later calls
    // return false without another try.
    static bool registered = [proc] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DROPSHADOW;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = SelectPopupList::kClassName;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    return true;
}

} // namespace

SelectPopupList::~SelectPopupList() { Close(true); }

bool SelectPopupList::Show(HWND owner, const RECT& anchor, HFONT font, std::vector<Item> items, int selected,
                           Chosen chosen)
{
    // A list still open goes quietly: its callback is dropped and hears nothing.
    Close(true);
    if (items.empty() || !RegisterPopupClass(&SelectPopupList::WindowProc)) return false;
    items_ = std::move(items);
    chosen_ = std::move(chosen);
    anchor_ = anchor;
    font_ = font;
    typed_.clear();

    // Rows as tall as the font with some air; as wide as the element or the longest text.
    HDC dc = GetDC(owner);
    HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // A font 16 pixels high gives rows of 16 + 8 = 24; one of 10 would give 15 and is raised to
    // 16.
    rowHeight_ = std::max<int>(metrics.tmHeight + metrics.tmHeight / 2, 16);
    int pad = std::max<int>(metrics.tmAveCharWidth, 4);
    int textWidth = 0;
    for (const auto& item : items_) {
        SIZE size{};
        GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
        textWidth = std::max<int>(textWidth, size.cx);
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(owner, dc);

    int rows = std::min<int>(static_cast<int>(items_.size()), kMaxVisibleRows);
    bool scrolls = static_cast<int>(items_.size()) > rows;
    int border = GetSystemMetrics(SM_CXBORDER);
    // The scroll bar takes its width from the client area, so it is added here; otherwise it would
    // cover the end of the longest text.
    int width = std::max<int>(anchor.right - anchor.left,
                              textWidth + 2 * pad + 2 * border + (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    int height = rows * rowHeight_ + 2 * border;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromRect(&anchor, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // The inner min pulls the list left until its right edge fits: with a work area of 0 to 1920
    // and a width of 300, an anchor at 1800 gives 1620. The outer max comes last, so a list wider
    // than the screen keeps its left edge visible.
    int x = std::max<int>(work.left, std::min<int>(anchor.left, work.right - width));
    int y = anchor.bottom;
    // Goes above only when it does not fit below and there is more room above. With an anchor from
    // 900 to 925, a height of 386 and a work area from 0 to 1040, 1311 is too low and 900 beats
    // 115, so y becomes 514.
    if (y + height > work.bottom && anchor.top - work.top > work.bottom - anchor.bottom) y = anchor.top - height;

    window_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, kClassName, L"", WS_POPUP | WS_BORDER,
                              x, y, width, height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window_) return false;
    // Set only after creation, so messages sent during CreateWindowExW find no object; WindowProc
    // tests for that.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    RECT client{};
    GetClientRect(window_, &client);
    // Without LBS_NOINTEGRALHEIGHT the list box could shrink to whole rows and leave a gap in the
    // frame. The null menu makes its control id 0, which WindowProc expects in WM_DRAWITEM.
    list_ = CreateWindowExW(0, L"LISTBOX", L"",
                            WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                                (scrolls ? WS_VSCROLL : 0),
                            0, 0, client.right, client.bottom, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!list_) {
        Close(true);
        return false;
    }
    SendMessageW(list_, LB_SETITEMHEIGHT, 0, rowHeight_);
    if (font_) SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // There is no LBS_SORT, so row i of the list box is items_[i]; the other methods use one index
    // for both.
    for (const auto& item : items_) SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    // Subclassed the plain way: the common controls' helpers would load their
    // library with the program.
    SetWindowLongPtrW(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The user data must be in place first, because ListProc reads listProc_ through it without a
    // null test.
    listProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SelectPopupList::ListProc)));
    // An index out of range, such as -1, falls back to the first enabled row. With every item
    // disabled that is -1 too, and nothing is selected.
    int first = selected >= 0 && selected < static_cast<int>(items_.size()) ? selected : Enabled(0, 1);
    if (first >= 0) SendMessageW(list_, LB_SETCURSEL, first, 0);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    return true;
}

// The members are cleared before DestroyWindow and before the callback, so a nested Close finds
// nothing left to do and the callback may call Show again. The list box is a child and is
// destroyed with the frame.
void SelectPopupList::Close(bool quietly)
{
    Chosen chosen = std::move(chosen_);
    chosen_ = nullptr;
    if (window_) {
        HWND window = window_;
        window_ = list_ = nullptr;
        DestroyWindow(window);
    }
    if (chosen && !quietly) chosen(-1);
}

// Takes the callback out first, since Close(true) would drop it, and calls it once the list is
// gone. A disabled row or -1 returns early and leaves the list open.
void SelectPopupList::Choose(int row)
{
    if (row < 0 || row >= static_cast<int>(items_.size()) || items_[row].disabled) return;
    Chosen chosen = std::move(chosen_);
    chosen_ = nullptr;
    Close(true);
    if (chosen) chosen(row);
}

int SelectPopupList::Current() const
{
    LRESULT row = list_ ? SendMessageW(list_, LB_GETCURSEL, 0, 0) : LB_ERR;
    return row == LB_ERR ? -1 : static_cast<int>(row);
}

// The starting row itself counts. A start outside the list gives -1 at once, so Down on the last
// row asks for Enabled(count, 1), and MoveTo then ignores the -1.
int SelectPopupList::Enabled(int row, int step) const
{
    for (int count = static_cast<int>(items_.size()); row >= 0 && row < count; row += step)
        if (!items_[row].disabled) return row;
    return -1;
}

void SelectPopupList::MoveTo(int row)
{
    if (row < 0 || !list_) return;
    SendMessageW(list_, LB_SETCURSEL, row, 0);
    // The list never has the focus: a screen reader is told which item is current.
    NotifyWinEvent(EVENT_OBJECT_FOCUS, list_, OBJID_CLIENT, row + 1);
}

void SelectPopupList::OnKeyDown(UINT key)
{
    if (!window_) return;
    int count = static_cast<int>(items_.size()), current = Current();
    switch (key) {
    case VK_DOWN: MoveTo(Enabled(current + 1, 1)); break;
    case VK_UP: MoveTo(current < 0 ? Enabled(count - 1, -1) : Enabled(current - 1, -1)); break;
    case VK_NEXT: {
        // Moves 15 rows, so one row of the old page stays in view: from row 3 of 40 to row 18, or
        // back to 17 if 18 is disabled. If that search ends at or before the current row, the next
        // enabled row further down is taken.
        int row = Enabled(std::min(current + kMaxVisibleRows - 1, count - 1), -1);
        MoveTo(row > current ? row : Enabled(current + 1, 1));
        break;
    }
    case VK_PRIOR: {
        int row = Enabled(std::max(current - kMaxVisibleRows + 1, 0), 1);
        MoveTo(row >= 0 && row < current ? row : Enabled(current - 1, -1));
        break;
    }
    case VK_HOME: MoveTo(Enabled(0, 1)); break;
    case VK_END: MoveTo(Enabled(count - 1, -1)); break;
    case VK_RETURN:
        if (current >= 0)
            Choose(current);
        else
            Close();
        break;
    case VK_ESCAPE:
    case VK_TAB:
    case VK_F4:
        Close();
        break;
    default: break;
    }
}

void SelectPopupList::OnChar(wchar_t c)
{
    // Return, Esc, Tab and Backspace also arrive as control characters and must not enter the
    // prefix.
    if (!window_ || c < 0x20 || c == 0x7F) return;
    ULONGLONG now = GetTickCount64();
    // The time runs from the last letter, not the first, so a long word can be typed as long as no
    // pause reaches the limit.
    bool sameWord = now - typedAt_ < kTypeAheadMs && !typed_.empty();
    typedAt_ = now;
    // One letter typed again steps through the items that start with it.
    if (sameWord && !(typed_.size() == 1 && std::towlower(typed_[0]) == std::towlower(c)))
        typed_ += c;
    else
        typed_.assign(1, c);
    int count = static_cast<int>(items_.size()), current = Current();
    // A longer prefix may stay on the current row, while a single letter starts after it. In
    // Paris, Peru, Prague with Paris current, "p" starts at row 1 and finds Peru; a quick "r"
    // makes "pr", tries Peru again and goes on to Prague.
    int start = typed_.size() > 1 && current >= 0 ? current : current + 1;
    for (int i = 0; i < count; ++i) {
        // The modulo wraps the search past the last row: with 5 items and a start of 5, the first
        // row tried is 0.
        int row = ((start < 0 ? 0 : start) + i) % count;
        if (!items_[row].disabled && StartsWith(items_[row].text, typed_)) {
            MoveTo(row);
            return;
        }
    }
}

bool SelectPopupList::OnWheel(WPARAM wParam, LPARAM lParam)
{
    RECT placed{};
    POINT pointer{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
    if (!window_ || !GetWindowRect(window_, &placed) || !PtInRect(&placed, pointer)) return false;
    SendMessageW(list_, WM_MOUSEWHEEL, wParam, lParam);
    return true;
}

int SelectPopupList::RowAt(LPARAM point) const
{
    // The low word names the nearest row even for a point off the list, so the high word has to be
    // tested first.
    LRESULT hit = SendMessageW(list_, LB_ITEMFROMPOINT, 0, point);
    if (HIWORD(hit)) return -1;  // outside every item
    return static_cast<int>(LOWORD(hit));
}

void SelectPopupList::Draw(const DRAWITEMSTRUCT& item)
{
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= items_.size()) return;
    const Item& row = items_[item.itemID];
    // Show can make a disabled item current; it is still drawn grey and without the highlight.
    bool selected = (item.itemState & ODS_SELECTED) != 0 && !row.disabled;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(row.disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ old = font_ ? SelectObject(item.hDC, font_) : nullptr;
    RECT text = item.rcItem;
    TEXTMETRICW metrics{};
    GetTextMetricsW(item.hDC, &metrics);
    // The same padding as Show reckoned into the width, measured with the same font.
    text.left += std::max<int>(metrics.tmAveCharWidth, 4);
    DrawTextW(item.hDC, row.text.c_str(), static_cast<int>(row.text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (old) SelectObject(item.hDC, old);
}

LRESULT CALLBACK SelectPopupList::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<SelectPopupList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;  // the page keeps the focus and the keys
    case WM_DRAWITEM:
        if (self && wParam == 0) self->Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK SelectPopupList::ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<SelectPopupList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const WNDPROC original = self->listProc_;
    switch (message) {
    case WM_MOUSEMOVE: {
        // The row under the pointer is the one Return would choose.
        int row = self->RowAt(lParam);
        // Only a change of row goes to MoveTo, so small movements within a row do not make a
        // screen reader repeat the item.
        if (row >= 0 && !self->items_[row].disabled && row != self->Current()) self->MoveTo(row);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Handled here: the list box would take the focus from the page.
        self->Choose(self->RowAt(lParam));
        return 0;
    case WM_LBUTTONUP:
        return 0;
    case WM_NCDESTROY:
        // The last message this window gets: the list box's own procedure is put back and still
        // receives it through the local copy.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return CallWindowProcW(original, hwnd, message, wParam, lParam);
}
