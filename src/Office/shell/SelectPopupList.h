#pragma once
// The drop-down list of a page's <select>: a pop-up window of ours below the
// element, owned by the main window, drawn in the program's font. It never
// takes the focus: the web control keeps the keyboard and forwards the keys
// while the list is open, as a browser's own list does.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class SelectPopupList {
public:
    struct Item {
        std::wstring text;
        bool disabled = false;
    };
    // Hears the chosen index, or -1 when the list closed without a choice.
    using Chosen = std::function<void(int index)>;

    SelectPopupList() = default;
    ~SelectPopupList();
    SelectPopupList(const SelectPopupList&) = delete;
    SelectPopupList& operator=(const SelectPopupList&) = delete;

    // Shows the items below `anchor` (the element, in screen coordinates), or
    // above it when the screen has no room below. False when no window could
    // be made (`chosen` is then not called).
    bool Show(HWND owner, const RECT& anchor, HFONT font, std::vector<Item> items, int selected, Chosen chosen);
    bool IsOpen() const { return window_ != nullptr; }
    const RECT& Anchor() const { return anchor_; }
    // Closes the list; `chosen` hears -1 unless `quietly`.
    void Close(bool quietly = false);

    // Keys forwarded while the list is open: Up, Down, Page Up/Down, Home,
    // End move among the enabled items, Return chooses, Esc closes, a typed
    // letter (or the start of an item's text) jumps to the next item with it.
    void OnKeyDown(UINT key);
    void OnChar(wchar_t c);
    // A wheel turned over the list scrolls it; true when the pointer was there.
    bool OnWheel(WPARAM wParam, LPARAM lParam);

    static constexpr wchar_t kClassName[] = L"QbSelectPopup";

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Draw(const DRAWITEMSTRUCT& item);
    int Current() const;
    void MoveTo(int row);
    // The nearest enabled row from `row` going by `step`, or -1.
    int Enabled(int row, int step) const;
    void Choose(int row);
    int RowAt(LPARAM point) const;

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    WNDPROC listProc_ = nullptr;  // the list box's own
    HFONT font_ = nullptr;
    int rowHeight_ = 20;
    RECT anchor_{};
    std::vector<Item> items_;
    Chosen chosen_;
    std::wstring typed_;
    ULONGLONG typedAt_ = 0;
};
