// What screen readers are told about an element: its role and name, and the
// events that keep a listening reader up to date.
#include "toolkit/Element.h"

#include <oleacc.h>

namespace qbui {

LONG SWindow::AccessibleRole() const { return accRole_ != kRoleByClass ? accRole_ : DefaultAccessibleRole(); }

LONG SWindow::DefaultAccessibleRole() const
{
    if (focusable_) return ROLE_SYSTEM_PUSHBUTTON;
    return text_.empty() ? 0 : ROLE_SYSTEM_STATICTEXT;
}

namespace {

// The first text shown inside, for rows and tabs whose words are their children's.
std::wstring FirstText(const SWindow* element)
{
    for (size_t i = 0; i < element->GetChildrenCount(); ++i) {
        const SWindow* child = element->GetChild(i);
        if (!child->IsVisible()) continue;
        if (!child->GetText().empty()) return child->GetText();
        std::wstring inner = FirstText(child);
        if (!inner.empty()) return inner;
    }
    return {};
}

} // namespace

std::wstring SWindow::AccessibleName() const
{
    if (!accName_.empty()) return accName_;
    if (!text_.empty()) return text_;
    if (!tip_.empty()) return tip_;
    const LONG role = AccessibleRole();
    return role == ROLE_SYSTEM_LISTITEM || role == ROLE_SYSTEM_PAGETAB ? FirstText(this) : std::wstring();
}

void SWindow::NotifyAccessible(DWORD event)
{
    if (container_) container_->NotifyAccessibleEvent(event, this);
}

void SWindow::NotifyAccessibleItem(DWORD event, int key)
{
    if (container_) container_->NotifyAccessibleItemEvent(event, this, key);
}

void SWindow::ForgetAccessibleItem(int key)
{
    if (container_) container_->ForgetAccessibleItem(this, key);
}

} // namespace qbui
