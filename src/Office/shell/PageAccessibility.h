#pragma once
// What a screen reader is told of the page a web view shows: the engine's
// accessibility tree, mapped to the roles, names, values and states readers
// know, as the items of the view's element. Containers that carry no meaning
// (unnamed generic boxes, paragraphs, the engine's own text pieces) give
// their children to their parent; the parts of a control that is read as one
// (a button's text, a field's inner box) are left out.
#include "toolkit/AccessibleContent.h"
#include "webengine/WkeApi.h"

#include <vector>

class PageAccessibility : public qbui::AccessibleContent {
public:
    PageAccessibility(qbui::SWindow* owner, wkeWebView view) : AccessibleContent(owner), view_(view) {}

    // A new tree from the engine.
    void Update(const wkeAXTree& tree);

    bool DoDefaultAction(int key) override;
    bool TakeFocus(int key) override;
    bool SetValue(int key, const std::wstring& text) override;

private:
    wkeWebView view_;
};

// The items for a tree (the page itself, node 0, is the element).
std::vector<qbui::AccessibleItem> PageItems(const wkeAXTree& tree);
