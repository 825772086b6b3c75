#pragma once
// A one-line text field: typing (the input method's committed text arrives as
// characters), the caret keys, Backspace and Delete, Ctrl+A selecting all,
// and Ctrl+C, Ctrl+X and Ctrl+V with the clipboard.
// Screen readers see an editable text whose value is the field's text.
#include "toolkit/Element.h"

namespace qbui {

class SEdit : public SWindow {
    QBUI_CLASS_NAME(SEdit, SWindow, L"edit")
public:
    SEdit();
    // The text typed so far; setting it puts the caret at its end.
    void SetWindowText(const std::wstring& text) override;
    size_t Caret() const { return caret_; }
    // Everything selected: what is typed next replaces it.
    void SelectAll();

    UINT GetDlgCode() const override { return DLGC_WANTCHARS | DLGC_WANTARROWS; }
    void OnPaint(IRenderTarget& target) override;
    // The field's own border turns blue with the focus; no ring over it.
    void DrawFocus(IRenderTarget&) override {}
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    std::wstring AccessibleValue() const override { return text_; }

protected:
    LONG DefaultAccessibleRole() const override;

private:
    void Insert(const std::wstring& text);
    void Changed();
    bool OnKey(UINT key);
    // The character boundary nearest to x (host client coordinates).
    size_t CaretAt(int x) const;
    int TextLeft() const;
    // The input method's windows follow the caret.
    void PlaceImeWindows() const;

    size_t caret_ = 0;
    bool allSelected_ = false;
};

} // namespace qbui
