/*
 * A one-line text input that keeps its own text, caret and selection. OnMessage() turns mouse, key
 * and character messages into changes of text_, caret_ and allSelected_, and OnPaint() draws from
 * these three. The selection is all or nothing: allSelected_ is a flag, not a range, and while it
 * is set the caret sits at the end of the text. Typed and pasted text both pass through Insert(),
 * which keeps the length limit and reports through Changed(). caret_ is an index that must stay
 * within 0..text_.size(), because insert() and substr() throw beyond it.
 */
#include "toolkit/EditBox.h"

#include <imm.h>
#include <oleacc.h>
#include <windowsx.h>

#include "foundation/ClipboardText.h"
#include "foundation/Win32Handles.h"

namespace qbui {
namespace {

constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
// A field holds a line, not a document.
constexpr size_t kMaxLength = 4096;

// Measures on a temporary memory DC, so it works outside painting; a null font means the stock GUI
// font. If no DC can be made the width is 0, and CaretAt() can then return just the start or the
// end.
int TextWidth(HFONT font, const std::wstring& text)
{
    qb::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return 0;
    // Declared after dc and so destroyed before it, while the DC still exists.
    qb::ScopedSelect select(dc.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

} // namespace

SEdit::SEdit() { SetFocusable(true); }

LONG SEdit::DefaultAccessibleRole() const { return ROLE_SYSTEM_TEXT; }

// Cuts the text to the limit that Insert() also keeps. The caret is set from text_ after the base
// call, since its old index could lie past the end of a shorter text.
void SEdit::SetWindowText(const std::wstring& text)
{
    SWindow::SetWindowText(text.substr(0, kMaxLength));
    caret_ = text_.size();
    allSelected_ = false;
}

void SEdit::SelectAll()
{
    allSelected_ = !text_.empty();
    caret_ = text_.size();
    Invalidate();
}

// Painting, hit testing and the input method's position share this left edge; if one of them used
// another, clicks and caret would drift apart.
int SEdit::TextLeft() const { return GetPaddedRect().left + ScaleValue(4); }

void SEdit::OnPaint(IRenderTarget& target)
{
    RECT rc = GetClientRect();
    target.FillSolidRect(rc, 0xFFFFFFFF);
    target.DrawRectangle(rc, IsFocused() ? 0xFF2F80ED : 0xFFB0B7BE, 1);
    RECT text = GetPaddedRect();
    text.left = TextLeft();
    text.right -= ScaleValue(4);
    HFONT font = GetFont();
    // The band is filled before the text is drawn, so that the letters lie on top of it.
    if (allSelected_) {
        SIZE size = target.MeasureText(text_, font, kTextFormat, 0);
        RECT band{text.left, text.top + ScaleValue(4), text.left + size.cx, text.bottom - ScaleValue(4)};
        target.FillSolidRect(band, 0xFFCCE0FA);
    }
    target.PushClipRect(text);
    target.DrawText(text_, text, font, GetTextColor(), kTextFormat);
    if (IsFocused()) {
        int x = text.left + (caret_ ? target.MeasureText(text_.substr(0, caret_), font, kTextFormat, 0).cx : 0);
        target.FillSolidRect(RECT{x, text.top + ScaleValue(5), x + 1, text.bottom - ScaleValue(5)}, GetTextColor());
    }
    target.PopClip();
}

// Walks the characters and stops at the first whose midpoint lies right of x. With boundaries at
// 0, 8 and 16 from the left edge and x at 5, the midpoint 4 is passed, 12 is not, and the result
// is 1.
size_t SEdit::CaretAt(int x) const
{
    HFONT font = GetFont();
    int left = TextLeft();
    for (size_t i = 1; i <= text_.size(); ++i) {
        int before = TextWidth(font, text_.substr(0, i - 1)), after = TextWidth(font, text_.substr(0, i));
        if (x < left + (before + after) / 2) return i - 1;
    }
    return text_.size();
}

void SEdit::Changed()
{
    Invalidate();
    NotifyAccessible(EVENT_OBJECT_VALUECHANGE);
}

void SEdit::Insert(const std::wstring& text)
{
    if (allSelected_) {
        text_.clear();
        caret_ = 0;
        allSelected_ = false;
    }
    // Only what still fits is taken: with 4090 characters present, at most 6 more. The inner min
    // keeps the unsigned subtraction from wrapping if text_ is ever longer than the limit.
    std::wstring piece = text.substr(0, kMaxLength - std::min(kMaxLength, text_.size()));
    text_.insert(caret_, piece);
    caret_ += piece.size();
    Changed();
}

bool SEdit::OnKey(UINT key)
{
    const bool control = GetKeyState(VK_CONTROL) < 0;
    HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (control && key == 'A') {
        SelectAll();
        return true;
    }
    if (control && (key == 'C' || key == 'X')) {
        // The only selection a field has is all of it.
        if (!allSelected_) return true;
        // A cut whose text did not reach the clipboard keeps it.
        if (!qb::SetClipboardText(host, text_)) return true;
        if (key == 'X') {
            text_.clear();
            caret_ = 0;
            allSelected_ = false;
            Changed();
        }
        return true;
    }
    if (control && key == 'V') {
        std::wstring pasted;
        if (qb::GetClipboardText(host, pasted)) {
            // One line: the field keeps what comes before the first line break.
            Insert(pasted.substr(0, pasted.find_first_of(L"\r\n")));
        }
        return true;
    }
    // The flag is cleared up front because the keys handled below end the selection; wasAll
    // remembers it for them.
    bool wasAll = allSelected_;
    allSelected_ = false;
    switch (key) {
    case VK_LEFT: caret_ = wasAll ? 0 : (caret_ ? caret_ - 1 : 0); break;
    case VK_RIGHT: caret_ = std::min(text_.size(), caret_ + (wasAll ? text_.size() : 1)); break;
    case VK_HOME: caret_ = 0; break;
    case VK_END: caret_ = text_.size(); break;
    case VK_BACK:
        if (wasAll) {
            text_.clear();
            caret_ = 0;
        } else if (caret_) {
            text_.erase(--caret_, 1);
        }
        Changed();
        return true;
    case VK_DELETE:
        if (wasAll) {
            text_.clear();
            caret_ = 0;
        } else if (caret_ < text_.size()) {
            text_.erase(caret_, 1);
        }
        Changed();
        return true;
    default:
        // A key not handled here must leave the selection alone. Pressing Ctrl itself arrives this
        // way, and without the restore Ctrl+C would find nothing selected.
        allSelected_ = wasAll;
        return false;
    }
    Invalidate();
    return true;
}

void SEdit::PlaceImeWindows() const
{
    HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (!host) return;
    HIMC imc = ImmGetContext(host);
    if (!imc) return;
    RECT rc = GetPaddedRect();
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = {TextLeft() + TextWidth(GetFont(), text_.substr(0, caret_)), rc.top + ScaleValue(4)};
    ImmSetCompositionWindow(imc, &form);
    ImmReleaseContext(host, imc);
}

LRESULT SEdit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus();
        allSelected_ = message == WM_LBUTTONDBLCLK && !text_.empty();
        caret_ = allSelected_ ? text_.size() : CaretAt(GET_X_LPARAM(lParam));
        Invalidate();
        handled = true;
        return 0;
    case WM_LBUTTONUP:
        handled = true;
        return 0;
    case WM_KEYDOWN:
        // False for keys such as Return or Esc, which marks them as not handled here.
        handled = OnKey(static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR: {
        wchar_t c = static_cast<wchar_t>(wParam);
        // Control characters (Return, Esc, Tab, Ctrl+letters) are the window's.
        if (c < 0x20 || c == 0x7F) {
            handled = false;
            return 0;
        }
        Insert(std::wstring(1, c));
        handled = true;
        return 0;
    }
    case WM_IME_STARTCOMPOSITION:
        PlaceImeWindows();
        handled = false;  // the system shows its composition window
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        handled = true;
        return 0;
    case WM_SETCURSOR:
        ::SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        handled = true;
        // A nonzero result tells Windows that the cursor is set, so default processing does not
        // replace it.
        return TRUE;
    default:
        return SWindow::OnMessage(message, wParam, lParam, handled);
    }
}

} // namespace qbui
