#pragma once
// A single-line text input drawn by the toolkit itself, so that it shows on
// layered windows like every other element.
#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/Element.h"

namespace qbui {

// Keyboard focus by click or Tab, a blinking caret, typing (input-method
// results arrive as characters; the composition window follows the caret),
// Backspace, Delete, Left, Right, Home, End; a selection by Shift with those
// keys, by Shift+click, by dragging and by Ctrl+A, which typing replaces;
// Ctrl+C, Ctrl+X, Ctrl+V (and Ctrl+Insert, Shift+Delete, Shift+Insert). Every
// change the user makes raises "textchanged"; SetWindowText from the program
// does not. A password is never copied.
// Attributes: "maxchar" (a paste or key that would pass it is refused with a
// beep, never cut), "readonly", "password".
class SEdit : public SWindow {
    QBUI_CLASS_NAME(SEdit, SWindow, L"edit")
public:
    SEdit();
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void SetWindowText(const std::wstring& text) override;  // caret to the end
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnPaint(IRenderTarget& target) override;
    UINT GetDlgCode() const override { return DLGC_WANTCHARS | DLGC_WANTARROWS; }
    bool IsDecorative() const override { return false; }
    void OnSize() override { CaretMoved(); }

    size_t GetCaret() const { return caret_; }
    // Moves the caret; with `extend` the selection grows or shrinks with it.
    void SetCaret(size_t position, bool extend = false);
    void SetSel(size_t start, size_t end);  // the caret goes to `end`
    size_t SelStart() const { return std::min(anchor_, caret_); }
    size_t SelEnd() const { return std::max(anchor_, caret_); }
    // Replaces the selection (or inserts at the caret) as the user would (one line; "textchanged").
    // False, with nothing changed, for line breaks or control characters,
    // past "maxchar", or when read-only.
    bool InsertText(const std::wstring& text);

protected:
    void OnDestroy() override { StopTimer(kBlinkTimer); }
    void OnClicked() override {}  // an edit is not a button

private:
    static constexpr UINT kBlinkTimer = 1;
    std::wstring Shown() const;  // the text, or its mask
    // x of every caret position 0..size(), from the start of the text.
    std::vector<int> Extents() const;
    void CaretMoved();           // keeps the caret in view and visible
    void Changed();
    void DeleteRange(size_t from, size_t to);  // the selection instead, when there is one
    void Copy(bool cut);
    void Paste();
    size_t NearestPosition(int x) const;  // the caret position nearest a point's x
    void PlaceImeWindow();
    size_t Previous(size_t pos) const;  // one character back, surrogate pairs kept whole
    size_t Next(size_t pos) const;

    size_t caret_ = 0;
    size_t anchor_ = 0;  // the selection's other end
    int scrollX_ = 0;
    bool caretOn_ = false;
    int maxChar_ = 0;  // 0: no limit
    bool readOnly_ = false;
    bool password_ = false;
};

} // namespace qbui
