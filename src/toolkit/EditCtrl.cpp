/*
 * A one-line text field with a ranged selection, password masking, horizontal scrolling and a
 * blinking caret. The selection runs between anchor_ and caret_, both indexes into text_; when
 * they are equal nothing is selected. Keys, mouse and clipboard end in SetCaret(), InsertText() or
 * DeleteRange(), and these call CaretMoved(), directly or through Changed(), to bring scrolling,
 * blinking and the picture up to date. Extents() supplies the pixel position of each boundary for
 * painting, clicks, scrolling and the input method alike. text_ must change before CaretMoved()
 * runs, because that indexes the fresh extents with caret_.
 */
#include "toolkit/EditCtrl.h"

#include <imm.h>
#include <algorithm>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace qbui {
namespace {

// The caret flips at each tick, so a full on and off cycle takes 1060 ms.
constexpr UINT kBlinkMs = 530;
constexpr wchar_t kMask = L'\x25CF';  // black circle
constexpr Color kSelectionColor = 0xFFB8D6F5;

// On Windows wchar_t is a UTF-16 unit, and a character beyond the first 64K takes two: a high
// surrogate, then a low one. U+1F600, for instance, is D83D DE00. Caret movement and deletion use
// these tests to avoid splitting such a pair.
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

// These are defaults that later SetAttribute() calls can replace. The padding matters beyond
// looks: GetPaddedRect() is the area in which text is clipped, scrolled and hit-tested.
SEdit::SEdit()
{
    SetFocusable(true);
    SetAttribute(L"cursor", L"ibeam", true);
    SetAttribute(L"bordersize", L"1", true);
    SetAttribute(L"bordercolor", L"#FFD4D9DF", true);
    SetAttribute(L"padding", L"4,0,4,0", true);
    SetTextFormat(DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
}

// Names match in any case, and names not known here go to the base class. A maxchar of 0 means no
// limit.
HRESULT SEdit::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    std::wstring key = qb::ToLower(name);
    bool ok;
    if (key == L"maxchar") ok = ParseInt(value, maxChar_) && maxChar_ >= 0;
    else if (key == L"readonly") ok = ParseBool(value, readOnly_);
    else if (key == L"password") ok = ParseBool(value, password_);
    else return SWindow::SetAttribute(name, value, loading);
    if (!ok) return E_FAIL;
    if (!loading) Invalidate();
    return S_OK;
}

// Unlike typing, this does not go through Changed(), so it fires no EventTextChanged here. It also
// ignores maxchar and readonly, which bind InsertText().
void SEdit::SetWindowText(const std::wstring& text)
{
    SWindow::SetWindowText(text);
    caret_ = anchor_ = text_.size();
    CaretMoved();
}

// One mask character per UTF-16 unit, so that an index into the shown text is also an index into
// text_.
std::wstring SEdit::Shown() const { return password_ ? std::wstring(text_.size(), kMask) : text_; }

// Entry i is the distance from the text's start to the boundary before unit i, so there is one
// entry more than units and caret_ can index it even at the end. Without a DC all entries are 0.
std::vector<int> SEdit::Extents() const
{
    std::wstring shown = Shown();
    std::vector<int> x(shown.size() + 1, 0);
    if (shown.empty()) return x;
    qb::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return x;
    qb::ScopedSelect font(dc.get(), GetFont());
    SIZE size{};
    // With a null fit pointer the maximum width of 0 is ignored and all the partial widths are
    // filled in. Writing starts at the second entry, as the first stays 0.
    GetTextExtentExPointW(dc.get(), shown.c_str(), static_cast<int>(shown.size()), 0, nullptr, x.data() + 1, &size);
    return x;
}

// Steps over a surrogate pair as one character: with one plain letter followed by a pair, position
// 3 goes to 1, not 2.
size_t SEdit::Previous(size_t pos) const
{
    if (pos == 0) return 0;
    --pos;
    if (pos > 0 && IsLowSurrogate(text_[pos]) && IsHighSurrogate(text_[pos - 1])) --pos;
    return pos;
}

size_t SEdit::Next(size_t pos) const
{
    if (pos >= text_.size()) return text_.size();
    ++pos;
    if (pos < text_.size() && IsLowSurrogate(text_[pos]) && IsHighSurrogate(text_[pos - 1])) ++pos;
    return pos;
}

// Clamps the position and moves it back if it would fall before a low surrogate. Without extend
// the anchor follows and the selection closes; with it the anchor stays and the selection grows or
// shrinks.
void SEdit::SetCaret(size_t position, bool extend)
{
    caret_ = std::min(position, text_.size());
    if (caret_ > 0 && caret_ < text_.size() && IsLowSurrogate(text_[caret_])) --caret_;
    if (!extend) anchor_ = caret_;
    CaretMoved();
}

void SEdit::SetSel(size_t start, size_t end)
{
    // This order matters: the first call puts the anchor at start, the second moves the caret
    // alone.
    SetCaret(start);
    SetCaret(end, true);
}

// Turns x into a distance from the text's start, then picks the closest boundary; on a tie the
// earlier one stays. With boundaries 0, 8 and 16 and a distance of 5, the result is 1.
size_t SEdit::NearestPosition(int x) const
{
    std::vector<int> ext = Extents();
    x += scrollX_ - GetPaddedRect().left;
    size_t best = 0;
    for (size_t i = 1; i < ext.size(); ++i)
        if (std::abs(ext[i] - x) < std::abs(ext[best] - x)) best = i;
    return best;
}

void SEdit::CaretMoved()
{
    // Without focus the text shows from its start; with focus the caret stays in view.
    if (!IsFocused()) {
        scrollX_ = 0;
    } else {
        RECT view = GetPaddedRect();
        // One pixel is held back so that a caret at the right edge still shows.
        int width = std::max<int>(1, view.right - view.left - 1);
        std::vector<int> ext = Extents();
        int x = ext[caret_];
        // With a width of 100, a caret at the end of 150 pixels of text scrolls to 50. If a
        // deletion leaves 120, this line brings it back to 20.
        scrollX_ = std::min(scrollX_, std::max(0, ext.back() - width));  // no empty space after a deletion
        if (x - scrollX_ > width) scrollX_ = x - width;
        if (x < scrollX_) scrollX_ = x;
        caretOn_ = true;
        StartTimer(kBlinkTimer, kBlinkMs);  // restart: the caret stays lit while typing
    }
    Invalidate();
}

void SEdit::Changed()
{
    CaretMoved();
    EventTextChanged e;
    FireEvent(e);
}

// Backspace and Delete pass the character beside the caret. At either end of the text that range
// is empty, so nothing changes and no event is fired.
void SEdit::DeleteRange(size_t from, size_t to)
{
    // With a selection, the selection goes instead.
    if (SelStart() != SelEnd()) from = SelStart(), to = SelEnd();
    if (readOnly_ || from >= to) return;
    text_.erase(from, to - from);
    caret_ = anchor_ = from;
    Changed();
}

// All or nothing: text with a control character, or too long for maxchar, is refused whole. The
// selection counts as free room: with a limit of 10, 8 units of which 3 are selected can take 5
// more.
bool SEdit::InsertText(const std::wstring& text)
{
    if (readOnly_ || text.empty()) return false;
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F) return false;
    size_t start = SelStart(), selected = SelEnd() - start;
    if (maxChar_ > 0 && text_.size() - selected + text.size() > static_cast<size_t>(maxChar_)) return false;
    text_.replace(start, selected, text);
    caret_ = anchor_ = start + text.size();
    Changed();
    return true;
}

void SEdit::Copy(bool cut)
{
    // A password is never handed out.
    if (password_ || SelStart() == SelEnd() || (cut && readOnly_)) return;
    std::wstring text = text_.substr(SelStart(), SelEnd() - SelStart());
    HWND owner = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    bool placed = false;
    if (HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        if (void* p = GlobalLock(data)) {
            memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(data);
            // On success the system owns the memory block, so it is freed below only when placing
            // it failed. The block has to be unlocked before it is handed over.
            placed = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
        }
        if (!placed) GlobalFree(data);
    }
    CloseClipboard();
    // A cut removes the text only once the clipboard has it.
    if (placed && cut) DeleteRange(SelStart(), SelEnd());
}

void SEdit::Paste()
{
    HWND owner = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (readOnly_ || !IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return;
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The search for the terminating null stops at the block's size, in case the data has
            // none.
            size_t limit = GlobalSize(data) / sizeof(wchar_t);
            text.assign(p, std::find(p, p + limit, L'\0'));
            GlobalUnlock(data);
        }
    }
    // Closed before InsertText(), whose change event may run handlers that need the clipboard
    // themselves.
    CloseClipboard();
    // One line: what comes before the first line break, as a one-line box takes it.
    size_t lineEnd = text.find_first_of(L"\r\n");
    if (lineEnd != std::wstring::npos) text.erase(lineEnd);
    // InsertText() refuses control characters, so a single tab would otherwise reject the whole
    // paste.
    std::replace(text.begin(), text.end(), L'\t', L' ');
    if (!text.empty() && !InsertText(text)) MessageBeep(MB_OK);
}

void SEdit::PlaceImeWindow()
{
    HWND hwnd = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (!hwnd) return;
    HIMC imc = ImmGetContext(hwnd);
    if (!imc) return;
    RECT view = GetPaddedRect();
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = {view.left + Extents()[caret_] - scrollX_, view.top};
    ImmSetCompositionWindow(imc, &form);
    ImmReleaseContext(hwnd, imc);
}

LRESULT SEdit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_SETFOCUS:
        handled = true;
        CaretMoved();
        return 0;
    case WM_KILLFOCUS:
        handled = true;
        StopTimer(kBlinkTimer);
        caretOn_ = false;
        // With the focus gone, this scrolls the text back to its start.
        CaretMoved();
        return 0;
    case WM_TIMER:
        handled = wParam == kBlinkTimer;
        if (handled) {
            caretOn_ = !caretOn_;
            Invalidate();
        }
        return 0;
    case WM_LBUTTONDOWN: {
        // The base handler goes first, so that CaretMoved() sees the focus as that handler leaves
        // it.
        LRESULT r = SWindow::OnMessage(message, wParam, lParam, handled);
        // The caret goes to the character boundary nearest the click; Shift extends.
        SetCaret(NearestPosition(static_cast<short>(LOWORD(lParam))), (wParam & MK_SHIFT) != 0);
        return r;
    }
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && (GetState() & kStatePressed)) {  // a drag selects
            handled = true;
            // The cast to short keeps the sign: dragging left of the host gives a low word such as
            // 0xFFF6, which must read as -10 and not 65526.
            SetCaret(NearestPosition(static_cast<short>(LOWORD(lParam))), true);
            return 0;
        }
        return SWindow::OnMessage(message, wParam, lParam, handled);
    case WM_CHAR: {
        handled = true;
        wchar_t c = static_cast<wchar_t>(wParam);
        if (c == VK_BACK) {
            DeleteRange(Previous(caret_), caret_);
        } else if (c == 0x16) {
            Paste();  // Ctrl+V
        } else if (c == 0x01) {
            SetSel(0, text_.size());  // Ctrl+A
        } else if (c == 0x03 || c == 0x18) {
            Copy(c == 0x18);  // Ctrl+C, Ctrl+X
        } else if (c >= 0x20 && c != 0x7F) {
            // A character beyond the first 64K comes as two messages: the first
            // is taken only with room for both, the second only after the first.
            bool lonelyLow = IsLowSurrogate(c) && !(caret_ > 0 && IsHighSurrogate(text_[caret_ - 1]));
            // With a limit of 10 and 9 units present, 9 + 2 exceeds 10 and the first half is
            // refused. The second half then finds no high surrogate before the caret and is
            // refused too.
            bool noRoomForPair = IsHighSurrogate(c) && maxChar_ > 0 &&
                                 text_.size() - (SelEnd() - SelStart()) + 2 > static_cast<size_t>(maxChar_);
            if ((lonelyLow || noRoomForPair || !InsertText(std::wstring(1, c))) && !readOnly_) MessageBeep(MB_OK);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        handled = true;
        bool shift = GetKeyState(VK_SHIFT) < 0, selected = SelStart() != SelEnd();
        switch (wParam) {
        // Without Shift an arrow first closes a selection at its own end.
        case VK_LEFT: SetCaret(selected && !shift ? SelStart() : Previous(caret_), shift); return 0;
        case VK_RIGHT: SetCaret(selected && !shift ? SelEnd() : Next(caret_), shift); return 0;
        case VK_HOME: SetCaret(0, shift); return 0;
        case VK_END: SetCaret(text_.size(), shift); return 0;
        // Shift+Delete, Shift+Insert and Ctrl+Insert are the older Windows keys for cut, paste and
        // copy.
        case VK_DELETE:
            if (shift) Copy(true);
            else DeleteRange(caret_, Next(caret_));
            return 0;
        case VK_INSERT:
            if (shift) Paste();
            else if (GetKeyState(VK_CONTROL) < 0) Copy(false);
            return 0;
        }
        handled = false;  // Enter, Esc and the rest go on to the window
        return 0;
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
        PlaceImeWindow();
        handled = false;  // the system's composition window does the rest
        return 0;
    default:
        return SWindow::OnMessage(message, wParam, lParam, handled);
    }
}

void SEdit::OnPaint(IRenderTarget& target)
{
    DrawBackground(target, GetWindowRect());
    RECT view = GetPaddedRect();
    target.PushClipRect(view);
    std::vector<int> ext = Extents();
    if (IsFocused() && SelStart() != SelEnd()) {
        RECT sel{view.left + ext[SelStart()] - scrollX_, view.top + 2, view.left + ext[SelEnd()] - scrollX_, view.bottom - 2};
        target.FillSolidRect(sel, kSelectionColor);
    }
    if (!text_.empty()) {
        // The rectangle starts left of the view by the scroll offset and reaches at least to the
        // text's end, so the clip set above does the cutting, not the rectangle.
        RECT r{view.left - scrollX_, view.top, std::max<LONG>(view.right, view.left - scrollX_ + ext.back() + 1), view.bottom};
        DrawText(target, Shown(), r, GetTextFormat());
    }
    if (IsFocused() && caretOn_ && !readOnly_) {
        int x = view.left + ext[caret_] - scrollX_;
        LONG h = view.bottom - view.top, line = std::min<LONG>(h, ScaleValue(16));
        // Centres the caret: a view 24 high with a 16 high caret leaves 4 above and below.
        LONG top = view.top + (h - line) / 2;
        target.FillSolidRect({x, top, x + std::max(1, ScaleValue(1)), top + line}, GetTextColor());
    }
    target.PopClip();
}

} // namespace qbui
