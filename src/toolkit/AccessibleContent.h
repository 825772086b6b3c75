#pragma once
// Content an element shows that is not made of elements (a web page): its
// items stand as the element's children for screen readers. The element's
// owner hands in the items whenever they change; readers that listen are
// told what changed (shown, hidden, reordered, renamed, new values and
// states, focus). Items live on the element's thread like the elements.
#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace qbui {

class SWindow;

struct AccessibleItem {
    int key = 0;      // the content's own id for the item, kept while it lives; never 0
    int parent = -1;  // index of the parent item; -1: a child of the element
    LONG role = 0;    // ROLE_SYSTEM_*
    std::wstring name, value, description;
    // STATE_SYSTEM_* as the content knows them; where the item is on screen
    // (offscreen, invisible) and whether its focus counts are added from the
    // element and its window.
    DWORD state = 0;
    RECT place{};     // in the element's client coordinates; empty: not laid out
};

class AccessibleContent {
public:
    explicit AccessibleContent(SWindow* owner) : owner_(owner) {}
    virtual ~AccessibleContent() = default;
    AccessibleContent(const AccessibleContent&) = delete;
    AccessibleContent& operator=(const AccessibleContent&) = delete;

    SWindow* Owner() const { return owner_; }
    // New items, in tree order (a parent before its children). Items whose
    // parent index does not come before them are left out with their
    // children, as are repeated keys.
    void Replace(std::vector<AccessibleItem> items);
    const std::vector<AccessibleItem>& Items() const { return items_; }
    // The index of the item with that key, or -1.
    int IndexOf(int key) const;
    // The indexes of an item's children (-1: the element's own).
    const std::vector<int>& ChildrenOf(int index) const;
    // The item with the content's focus, or -1.
    int FocusedIndex() const;
    // The innermost item at `point` (element client coordinates) below `index`
    // (-1: anywhere), or -1.
    int HitTest(POINT point, int index = -1) const;

    // What readers ask of an item; false when it cannot be done. The content
    // says how (the page does it later, never while the reader waits).
    virtual bool DoDefaultAction(int key) = 0;
    virtual bool TakeFocus(int key) = 0;
    virtual bool SetValue(int key, const std::wstring& text) = 0;

    // More changes than this at once are told as one reorder of the element.
    static constexpr size_t kMaxEventsTold = 40;

private:
    // The readers' events for going from the old items to the new ones.
    void TellChanges(const std::vector<AccessibleItem>& old, const std::unordered_map<int, size_t>& oldIndex,
                     const std::vector<std::vector<int>>& oldChildren);

    SWindow* owner_;
    std::vector<AccessibleItem> items_;
    std::unordered_map<int, size_t> index_;
    std::vector<std::vector<int>> children_;  // per item, then the element's own last
};

} // namespace qbui
