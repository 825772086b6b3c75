#pragma once
// What an element needs of the host window its tree lives in.
#include <windows.h>

#include "toolkit/Registration.h"

namespace qbui {

class SWindow;
struct EventArgs;
class ITimelineHandler;
class UiResources;
class ElementFactory;

class ISwndContainer {
public:
    virtual ~ISwndContainer() = default;
    virtual HWND GetHostHwnd() = 0;
    virtual void InvalidateHostRect(const RECT& rect) = 0;
    virtual void RequestLayout() = 0;
    // The element (and its subtree) leaves the tree or is destroyed: drops
    // hover, capture and focus inside it.
    virtual void OnElementDetached(SWindow* element) = 0;
    // The element is hidden: drops hover, capture and focus inside it.
    virtual void OnElementHidden(SWindow* element) = 0;
    // An element timer: WM_TIMER with the element's own id goes to the
    // element's OnMessage until the token goes (empty when refused).
    virtual Registration SetElementTimer(SWindow* element, UINT id, UINT elapseMs) = 0;
    virtual void SetFocusElement(SWindow* element) = 0;
    virtual SWindow* GetFocusElement() = 0;
    virtual void SetCaptureElement(SWindow* element) = 0;
    virtual void ReleaseCaptureElement(SWindow* element) = 0;
    // The handler runs once a frame until the token goes; empty when it is
    // registered already.
    virtual Registration RegisterTimelineHandler(ITimelineHandler* handler) = 0;
    virtual float Scale() const = 0;
    virtual UiResources& Resources() = 0;
    virtual const ElementFactory& Vocabulary() = 0;
    // The host's own handlers; true when handled.
    virtual bool OnElementEvent(EventArgs& e) = 0;
    // Tells listening screen readers that `event` (EVENT_OBJECT_*) happened
    // to the element.
    virtual void NotifyAccessibleEvent(DWORD event, SWindow* element) = 0;
    // The same for an item of the element's content (AccessibleContent), and
    // the item's end: readers' objects naming it answer "disconnected".
    virtual void NotifyAccessibleItemEvent(DWORD, SWindow*, int) {}
    virtual void ForgetAccessibleItem(SWindow*, int) {}
    // Whether focused elements show their focus ring: once the keyboard has
    // been used in the window, or always when the system asks for it.
    virtual bool ShowsFocusCues() const = 0;
    // The element's tooltip text changed while it may be showing.
    virtual void OnToolTipChanged(SWindow*) {}
};

} // namespace qbui
