#pragma once
// Lists: a scrolling vertical list of items with one selected item, and a
// drop list (combo box) that opens such a list in a popup under itself.
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Controls.h"

namespace qbui {

class SListBox;

// One row of a list. A click selects it and raises "itemclick" with its
// index; its children are placed like any element's, so a row can hold more
// than its text. 24 pixels high unless the layout says otherwise.
class SListItem : public SWindow {
    QBUI_CLASS_NAME(SListItem, SWindow, L"listitem")
public:
    SListItem();
    SListBox* GetOwnerList() const;
    int GetIndex() const;  // -1 outside a list
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void DrawBackground(IRenderTarget& target, const RECT& rect) override;

protected:
    void OnClicked() override;
};

// The items are its children. It scrolls ("vscrollbar"), keeps one item
// selected ("itemselect" when that changes) and takes Up, Down, Home, End,
// Page Up, Page Down and Enter while focused. "itemselectedbkcolor" and
// "itemhotbkcolor" colour the selected and the hovered row.
class SListBox : public SVerticalLayout {
    QBUI_CLASS_NAME(SListBox, SVerticalLayout, L"list")
public:
    SListBox();
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    int GetCount() const { return static_cast<int>(GetChildrenCount()); }
    SListItem* GetItem(int index) const;
    int GetCurSel() const;  // -1: none
    // Selects the item (-1: none) and scrolls it into view; "itemselect"
    // when the selection changes and `notify` is set. False for an index
    // out of range.
    bool SelectItem(int index, bool notify = true);
    void EnsureVisible(int index);
    // Appends a row showing this text.
    SListItem* AddTextItem(const std::wstring& text);
    Color SelectedColor() const { return selectedBk_; }
    Color HotColor() const { return hotBk_; }

private:
    void ClickSelected();
    Color selectedBk_ = 0xFFCCE4F7;
    Color hotBk_ = 0xFFE5F3FB;
};

class SComboDrop;

// A drop list: shows the selected item's text with an arrow. A click, Enter,
// Space, F4 or Alt+Down opens its items in a list under it (Esc or a click
// elsewhere closes it); Up and Down change the selection in place. Picking
// an item raises "itemclick" with its index and, when the selection changes,
// "itemselect". Items come from child elements with a "text" attribute
// ("item", or the markup's "ListLabelElement") or from AddString.
class SComboBox : public SWindow {
    QBUI_CLASS_NAME(SComboBox, SWindow, L"combobox")
public:
    SComboBox();
    ~SComboBox() override;
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    bool CreateChildren(const XmlNode* node) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnPaint(IRenderTarget& target) override;
    void OnDestroy() override { CloseUp(); }

    int AddString(const std::wstring& text);  // returns its index
    bool DeleteString(int index);
    void ResetContent();
    int GetCount() const { return static_cast<int>(items_.size()); }
    std::wstring GetLBText(int index) const;
    int GetCurSel() const { return cursel_; }
    // Selects without events, as the program does; -1 clears.
    bool SetCurSel(int index);
    // Opens the drop list; false when there is nothing to show or no window.
    bool DropDown();
    void CloseUp();
    bool IsDropped() const;
    SListBox* GetDropList() const;  // the open drop list, or null

protected:
    void OnClicked() override { DropDown(); }

private:
    friend class SComboDrop;
    // The user chose this item (from the drop list or by key).
    void Pick(int index, bool click);
    std::vector<std::wstring> items_;
    int cursel_ = -1;
    int dropHeight_ = 200;
    std::unique_ptr<SComboDrop> drop_;
};

} // namespace qbui
