// An element's state (visible, enabled, checked, focus), mouse and keys,
// its timers, and the events it fires.
#include "toolkit/Element.h"

namespace qbui {

// Records the new visibility, places the siblings again and tells screen readers. Setting the
// current value again does nothing, so no duplicate show or hide event goes out.
void SWindow::SetVisible(bool visible, bool redraw)
{
    if (visible_ == visible) return;
    // Runs while visible_ is still true, so the host gives up its references to this subtree
    // before the element counts as hidden.
    if (!visible && container_) container_->OnElementHidden(this);  // drop hover, capture, focus inside
    visible_ = visible;
    RequestRelayout();
    if (redraw) {
        // The parent repaints because the area given up or taken over shows its background and the
        // siblings as well.
        if (parent_) parent_->Invalidate();
        else Invalidate();
    }
    NotifyAccessible(visible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE);
}

bool SWindow::IsVisible(bool checkParents) const
{
    if (!checkParents) return visible_;
    for (const SWindow* w = this; w; w = w->parent_)
        if (!w->visible_) return false;
    return true;
}

void SWindow::EnableWindow(bool enable, bool redraw)
{
    ModifyState(enable ? 0u : unsigned(kStateDisabled), enable ? unsigned(kStateDisabled) : 0u, redraw);
}

bool SWindow::IsDisabled(bool checkParents) const
{
    // Without checkParents the loop ends after this element. With it, one disabled ancestor is
    // enough, although the descendants' own state bits stay clear.
    for (const SWindow* w = this; w; w = checkParents ? w->parent_ : nullptr)
        if (w->state_ & kStateDisabled) return true;
    return false;
}

void SWindow::SetCheck(bool checked) { ModifyState(checked ? unsigned(kStateChecked) : 0u, checked ? 0u : unsigned(kStateChecked)); }

// Every change to the state bits made here passes one gate: no difference means no callback,
// repaint or event. Bits are removed before others are added, so a bit given in both masks ends up
// set.
void SWindow::ModifyState(unsigned add, unsigned remove, bool redraw)
{
    unsigned old = state_;
    state_ = (state_ & ~remove) | add;
    if (old == state_) return;
    OnStateChanged(old, state_);
    if (redraw) Invalidate();
    // The XOR leaves just the bits that flipped. Pressing the mouse flips kStatePressed and is not
    // announced; checking or disabling is.
    if ((old ^ state_) & (kStateChecked | kStateDisabled)) NotifyAccessible(EVENT_OBJECT_STATECHANGE);
}

void SWindow::OnStateChanged(unsigned, unsigned) {}

void SWindow::SetFocus()
{
    if (container_) container_->SetFocusElement(this);
}

bool SWindow::IsFocused() const { return container_ && container_->GetFocusElement() == this; }

void SWindow::Activate()
{
    if (IsVisible(true) && !IsDisabled(true)) OnClicked();
}

// Passes the request up until an override handles it; at a root without one it simply ends.
void SWindow::MakeVisible(const RECT& rect)
{
    if (parent_) parent_->MakeVisible(rect);
}

void SWindow::SetCapture()
{
    if (container_) container_->SetCaptureElement(this);
}

void SWindow::ReleaseCapture()
{
    if (container_) container_->ReleaseCaptureElement(this);
}

// Needs a host, and keeps the returned registration in timers_ under the element's own id.
// Dropping that entry is how a timer ends, as StopTimer shows.
bool SWindow::StartTimer(UINT id, UINT elapseMs)
{
    if (!container_) return false;
    // The old registration goes before the new one is requested under the same id. If the host
    // then refuses, the element has no timer left for that id.
    timers_.erase(id);  // set again: restarts with the new period
    Registration timer = container_->SetElementTimer(this, id, elapseMs);
    if (!timer) return false;
    timers_[id] = std::move(timer);
    return true;
}

void SWindow::StopTimer(UINT id) { timers_.erase(id); }


// ---- input ------------------------------------------------------------------------------------

SWindow* SWindow::HitTest(POINT pt)
{
    // A point outside this rectangle ends the search for the whole subtree, so a child reaching
    // beyond its parent cannot be hit there.
    if (!visible_ || !PtInRect(&rect_, pt)) return nullptr;
    // Children are tried last to first because later ones are drawn on top.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (SWindow* hit = (*it)->HitTest(pt)) return hit;
    // Transparency covers this element alone: its children were already tried above, and a miss
    // here lets the caller go on to the siblings underneath.
    return msgTransparent_ ? nullptr : this;
}

bool SWindow::IsDecorative() const
{
    static const wchar_t* const kinds[] = {L"window", L"caption", L"text", L"img", L"hr", L"page", L"Control",
                                           L"Container", L"VerticalLayout", L"HorizontalLayout", L"Label", L"Text"};
    // Compares the exact class name, not IsClass, so a class derived from one of these under a
    // name of its own is not decorative.
    for (const wchar_t* k : kinds)
        if (wcscmp(GetObjectClass(), k) == 0) return true;
    return false;
}

// Default mouse, key and cursor handling. `handled` starts true and is cleared on the paths that
// leave the message to the caller.
LRESULT SWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    switch (message) {
    case WM_LBUTTONDOWN:
    // A double click's second press arrives as this message instead of WM_LBUTTONDOWN; treating
    // both alike lets quick clicking fire a click per release.
    case WM_LBUTTONDBLCLK:
        pressedInside_ = true;
        if (focusable_) SetFocus();
        // With the capture held, the release arrives here even when the pointer has left the
        // element, so the pressed state can be cleared.
        SetCapture();
        ModifyState(kStatePressed, 0);
        return 0;
    case WM_LBUTTONUP: {
        bool wasPressed = pressedInside_;
        pressedInside_ = false;
        ReleaseCapture();
        ModifyState(0, kStatePressed);
        // Coordinates are signed: during capture the pointer may be left of or above the client
        // area, and 0xFFFB must read as -5, not 65531.
        POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // A click needs press and release on the same element. OnClicked comes last, after capture
        // and pressed state are settled, because a handler may change or destroy the element.
        if (wasPressed && PtInRect(&rect_, pt) && !IsDisabled(true)) OnClicked();
        return 0;
    }
    case WM_KEYDOWN:
        if (focusable_ && (wParam == VK_RETURN || wParam == VK_SPACE) && !IsDisabled(true)) {
            OnClicked();
            return 0;
        }
        handled = false;
        return 0;
    case WM_SETCURSOR:
        if (cursor_) {
            ::SetCursor(LoadCursorW(nullptr, cursor_));
            // TRUE tells Windows the cursor has been set and stops further processing.
            return TRUE;
        }
        handled = false;
        return 0;
    default:
        handled = false;
        return 0;
    }
}


// ---- events ------------------------------------------------------------------------------------

void SWindow::SubscribeEvent(int eventId, EventHandler handler) { handlers_.emplace_back(eventId, std::move(handler)); }

// Subscribers run in the order they subscribed, and the first to return true or set e.handled ends
// the event there; the host sees only what they left unhandled.
bool SWindow::FireEvent(EventArgs& e)
{
    e.sender = this;
    e.nameFrom = name_;
    e.idFrom = id_;
    // Copy: a handler may destroy this element or subscribe more handlers.
    auto handlers = handlers_;
    for (auto& h : handlers) {
        if (h.first != e.id) continue;
        if (h.second(e)) e.handled = true;
        if (e.handled) return true;
    }
    if (container_ && container_->OnElementEvent(e)) e.handled = true;
    return e.handled;
}

bool SWindow::FireCommand()
{
    EventCmd e;
    return FireEvent(e);
}

} // namespace qbui
