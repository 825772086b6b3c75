/*
 * Exposes the toolkit's elements to screen readers through IAccessible. Serve hands out an object
 * for the client area, and from it readers reach elements and content items by position, id,
 * navigation, hit test or enumeration. An object holds an id and a shared tree rather than an
 * element pointer, so its calls look the element up again and fail once it is forgotten or the
 * tree is disconnected. Ids from kFirstId up name elements, negative ids name content items, and
 * smaller positive numbers are child positions. Notify and NotifyItem put the same ids into
 * events.
 */
#include "toolkit/Accessible.h"

#include <oleacc.h>

#include <algorithm>
#include <climits>
#include <string>

#include "foundation/DebugLog.h"
#include "toolkit/AccessibleContent.h"
#include "toolkit/AccessibleObjectBase.h"
#include "toolkit/HostCore.h"

namespace qbui {

// ---- what readers see ------------------------------------------------------------------------

bool ParseAccessibleRole(const std::wstring& name, LONG& role)
{
    // "none" is a known name with role 0, so it returns true; that keeps it apart from a misspelt
    // name, which returns false.
    static const struct {
        const wchar_t* name;
        LONG role;
    } kRoles[] = {
        {L"none", 0},
        {L"button", ROLE_SYSTEM_PUSHBUTTON},
        {L"link", ROLE_SYSTEM_LINK},
        {L"pagetab", ROLE_SYSTEM_PAGETAB},
        {L"progressbar", ROLE_SYSTEM_PROGRESSBAR},
        {L"text", ROLE_SYSTEM_STATICTEXT},
        {L"list", ROLE_SYSTEM_LIST},
        {L"listitem", ROLE_SYSTEM_LISTITEM},
        {L"graphic", ROLE_SYSTEM_GRAPHIC},
        {L"checkbox", ROLE_SYSTEM_CHECKBUTTON},
        {L"radio", ROLE_SYSTEM_RADIOBUTTON},
        {L"group", ROLE_SYSTEM_GROUPING},
        {L"document", ROLE_SYSTEM_DOCUMENT},
    };
    for (const auto& r : kRoles) {
        if (_wcsicmp(name.c_str(), r.name) == 0) {
            role = r.role;
            return true;
        }
    }
    // role keeps the caller's value when the name is unknown.
    return false;
}

// Walks depth first in child order and appends to out without clearing it. An element with role 0
// is replaced by its own visible descendants: a plain row holding two buttons adds both buttons
// where the row stood. An invisible element drops its whole subtree, and an element with a role is
// not searched further, since its children belong to it.
void CollectAccessibleChildren(SWindow* parent, std::vector<SWindow*>& out)
{
    if (!parent) return;
    for (size_t i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* child = parent->GetChild(i);
        if (!child->IsVisible()) continue;
        if (child->AccessibleRole() != 0) out.push_back(child);
        else CollectAccessibleChildren(child, out);
    }
}

// Climbs to the nearest ancestor with a role, the reverse of CollectAccessibleChildren. Null means
// the client area, so callers must turn it into CHILDID_SELF or the client flag.
SWindow* AccessibleParent(SWindow* element)
{
    for (SWindow* p = element ? element->GetParent() : nullptr; p && p->GetParent(); p = p->GetParent())
        if (p->AccessibleRole() != 0) return p;
    return nullptr;  // the root element is the client area itself
}

namespace {

bool HasDefaultAction(LONG role)
{
    switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON:
    case ROLE_SYSTEM_LINK:
    case ROLE_SYSTEM_PAGETAB:
    case ROLE_SYSTEM_CHECKBUTTON:
    case ROLE_SYSTEM_RADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// The words the system's own controls use for their default actions.
const wchar_t* DefaultActionName(LONG role)
{
    // The default case serves push buttons but would also answer for roles without an action, so
    // callers ask HasDefaultAction first.
    switch (role) {
    case ROLE_SYSTEM_LINK: return L"跳转";
    case ROLE_SYSTEM_PAGETAB: return L"切换";
    case ROLE_SYSTEM_CHECKBUTTON: return L"切换选中";
    case ROLE_SYSTEM_RADIOBUTTON: return L"选中";
    default: return L"按下";
    }
}

} // namespace

const wchar_t* DefaultActionOf(LONG role) { return HasDefaultAction(role) ? DefaultActionName(role) : nullptr; }

// A minimized window still counts as visible to IsWindowVisible, hence the separate IsIconic test.
bool IsShownIn(SWindow* element, HWND host)
{
    return element->IsVisible(true) && IsWindowVisible(host) && !IsIconic(host);
}

// An element can stay the focused one inside its window while the keyboard is elsewhere, so the
// window must hold the focus too. GetFocus only knows the calling thread's focus, which ties this
// to the window's thread.
bool HasKeyboardFocusIn(SWindow* element, HWND host) { return element->IsFocused() && GetFocus() == host; }

// Builds the MSAA state bits from visibility, clipping, focus and the element's own state flags.
// Hidden and offscreen are separate: an element scrolled out of view gets only
// STATE_SYSTEM_OFFSCREEN.
DWORD AccessibleStateOf(SWindow* element, HWND host)
{
    DWORD state = 0;
    if (!IsShownIn(element, host)) state |= STATE_SYSTEM_INVISIBLE;
    // Scrolled out of a box, or outside the window: on no screen.
    RECT shown = element->GetWindowRect();
    // Cuts the rectangle down by each ancestor in turn. An element at y 300 to 350 in a box
    // covering y 0 to 200 has no overlap, so the result is empty and stays empty through the later
    // cuts.
    for (SWindow* p = element->GetParent(); p; p = p->GetParent()) {
        RECT r = p->GetWindowRect();
        IntersectRect(&shown, &shown, &r);
    }
    RECT client{};
    GetClientRect(host, &client);
    IntersectRect(&shown, &shown, &client);
    if (IsRectEmpty(&shown)) state |= STATE_SYSTEM_OFFSCREEN;
    if (element->IsDisabled(true)) state |= STATE_SYSTEM_UNAVAILABLE;
    if (element->IsFocusable()) state |= STATE_SYSTEM_FOCUSABLE;
    if (HasKeyboardFocusIn(element, host)) state |= STATE_SYSTEM_FOCUSED;
    const unsigned flags = element->GetState();
    if (flags & kStateHover) state |= STATE_SYSTEM_HOTTRACKED;
    if (flags & kStatePressed) state |= STATE_SYSTEM_PRESSED;
    // The same checked flag means selected for tabs and list items but checked for check boxes and
    // radio buttons, so the role decides which bit readers get.
    switch (element->AccessibleRole()) {
    case ROLE_SYSTEM_PAGETAB:
    case ROLE_SYSTEM_LISTITEM:
        state |= STATE_SYSTEM_SELECTABLE;
        if (flags & kStateChecked) state |= STATE_SYSTEM_SELECTED;
        break;
    case ROLE_SYSTEM_CHECKBUTTON:
    case ROLE_SYSTEM_RADIOBUTTON:
        if (flags & kStateChecked) state |= STATE_SYSTEM_CHECKED;
        break;
    case ROLE_SYSTEM_LINK:
        state |= STATE_SYSTEM_LINKED;
        break;
    case ROLE_SYSTEM_PROGRESSBAR:
    case ROLE_SYSTEM_STATICTEXT:
        state |= STATE_SYSTEM_READONLY;
        break;
    default:
        break;
    }
    return state;
}

// ---- the objects readers hold ----------------------------------------------------------------

namespace {

// One element (or, with id 0, the client area) as an IAccessible. It also
// enumerates its children, so oleacc's AccessibleChildren hands out objects
// rather than positions.
class AccessibleObject final : public AccessibleObjectBase {
public:
    // The id is not checked here; a wrong or outdated one shows up as a failure in Self.
    AccessibleObject(std::shared_ptr<AccessibleTree> tree, LONG id) : tree_(std::move(tree)), id_(id) {}
    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override;
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override;
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override;
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override;
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override;
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override;
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override;
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override;
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override;
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override;
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override;
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
    // Readers cannot change a value through this interface, whichever child they name.
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

    // IEnumVARIANT over the children, as objects.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

private:
    // Private, so outside code can neither put an object on the stack nor delete it; its life
    // follows the reference count.
    ~AccessibleObject() override = default;

    // The element this object stands for; null with `client` set for the
    // client area. Fails when the element or the window has gone, or the
    // call comes from another thread.
    HRESULT Self(SWindow*& element, bool& client) const;
    // The element a call names: this object's own (CHILDID_SELF), a child by
    // position, or any element of the window by the id readers were given.
    HRESULT Resolve(const VARIANT& child, SWindow*& element, bool& client) const;
    // Collected afresh on each call, so a position is good only until an element is shown or
    // hidden, whereas an id stays with its element.
    std::vector<SWindow*> Children(SWindow* element, bool client) const;
    // The content standing as the element's children, or null.
    static AccessibleContent* ContentOf(SWindow* element, bool client)
    {
        // The client area has no content of its own; its children are elements.
        return client || !element ? nullptr : element->GetAccessibleContent();
    }
    // The number of children readers see: the content's items, or elements.
    size_t ChildCount(SWindow* element, bool client) const
    {
        AccessibleContent* content = ContentOf(element, client);
        return content ? content->ChildrenOf(-1).size() : Children(element, client).size();
    }
    // Child `index` (from 0) of the element as a new object.
    void WrapChild(SWindow* element, bool client, size_t index, VARIANT* out) const;
    // A new object for item `index` of the content `owner` shows.
    IDispatch* ItemOf(SWindow* owner, AccessibleContent* content, int index) const;
    // Call only after Self or Resolve has succeeded, because the host is null once the tree is
    // disconnected.
    HWND Window() const { return tree_->Host()->GetHwnd(); }
    // A new object for the element, as a VARIANT (VT_DISPATCH).
    void Wrap(SWindow* element, VARIANT* out) const;
    // The getters: the element the call names, then `read` gives the text
    // (empty: none) or the number.
    template <typename Read>
    HRESULT ReadText(const VARIANT& child, BSTR* out, Read read) const
    {
        // The output is cleared before anything can fail, so a caller never reads a leftover
        // pointer after an error.
        if (!out) return E_POINTER;
        *out = nullptr;
        SWindow* element;
        bool client;
        HRESULT hr = Resolve(child, element, client);
        return FAILED(hr) ? hr : Text(read(element, client), out);
    }
    template <typename Read>
    HRESULT ReadNumber(const VARIANT& child, VARIANT* out, Read read) const
    {
        if (!out) return E_POINTER;
        VariantInit(out);
        SWindow* element;
        bool client;
        HRESULT hr = Resolve(child, element, client);
        if (FAILED(hr)) return hr;
        out->vt = VT_I4;
        out->lVal = read(element, client);
        return S_OK;
    }

    // Shared, because a reader may keep this object after the window has gone; the tree must still
    // be there to say so.
    std::shared_ptr<AccessibleTree> tree_;
    // CHILDID_SELF for the client area, otherwise an element id that is looked up again on use.
    LONG id_;
};

// The gate in front of the element lookups: the methods that touch an element come through here
// directly or through Resolve, and go on only if it succeeds.
HRESULT AccessibleObject::Self(SWindow*& element, bool& client) const
{
    element = nullptr;
    client = false;
    // Comes first because the host and the id tables are read without a lock.
    if (!tree_->OnOwnerThread()) return RPC_E_WRONG_THREAD;
    SHostCore* host = tree_->Host();
    if (!host || !host->GetHwnd()) return CO_E_OBJNOTCONNECTED;
    if (id_ == CHILDID_SELF) {
        client = true;
        // Without a root element there is nothing to describe, so the client area counts as
        // disconnected as well.
        return host->GetRoot() ? S_OK : CO_E_OBJNOTCONNECTED;
    }
    element = tree_->Find(id_);
    return element ? S_OK : CO_E_OBJNOTCONNECTED;
}

std::vector<SWindow*> AccessibleObject::Children(SWindow* element, bool client) const
{
    std::vector<SWindow*> children;
    CollectAccessibleChildren(client ? tree_->Host()->GetRoot() : element, children);
    return children;
}

// Starts from Self, so even a call naming another element by id fails once this object's own
// element is gone. On success either client is true or element is set.
HRESULT AccessibleObject::Resolve(const VARIANT& child, SWindow*& element, bool& client) const
{
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    if (child.vt != VT_I4) return E_INVALIDARG;
    const LONG id = child.lVal;
    if (id == CHILDID_SELF) return S_OK;
    // Positions start at 1: position 2 takes children[1], and one past the count is refused. They
    // count elements, not content items, which get_accChild handles before it comes here.
    if (id > 0 && id < AccessibleTree::kFirstId) {
        std::vector<SWindow*> children = Children(element, client);
        if (static_cast<size_t>(id) > children.size()) return E_INVALIDARG;
        element = children[static_cast<size_t>(id) - 1];
        client = false;
        return S_OK;
    }
    // The lookup covers the whole window, so the named element need not lie below this one.
    // Negative item ids are not in this table and end as E_INVALIDARG.
    SWindow* named = tree_->Find(id);
    if (!named) return E_INVALIDARG;
    element = named;
    client = false;
    return S_OK;
}

// IdOf assigns an id if the element has none yet, so wrapping an element may add it to the tree's
// tables.
void AccessibleObject::Wrap(SWindow* element, VARIANT* out) const
{
    AsVariant(new AccessibleObject(tree_, tree_->IdOf(element)), out);
}

// The index must be valid for Items(). The new object is given the item's key instead, together
// with the owner's id, so it does not depend on the item's position.
IDispatch* AccessibleObject::ItemOf(SWindow* owner, AccessibleContent* content, int index) const
{
    return NewItemObject(tree_, tree_->IdOf(owner), content->Items()[static_cast<size_t>(index)].key);
}

// The index is not checked; callers compare it with ChildCount first. ChildrenOf yields indices
// into Items(), which is what ItemOf expects.
void AccessibleObject::WrapChild(SWindow* element, bool client, size_t index, VARIANT* out) const
{
    if (AccessibleContent* content = ContentOf(element, client)) {
        AsVariant(ItemOf(element, content, content->ChildrenOf(-1)[index]), out);
        return;
    }
    Wrap(Children(element, client)[index], out);
}

HRESULT AccessibleObject::get_accParent(IDispatch** parent)
{
    if (!parent) return E_POINTER;
    *parent = nullptr;
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    // The client area's parent is the system's own object for the window, which also knows the
    // title bar and borders.
    if (client) return AccessibleObjectFromWindow(Window(), static_cast<DWORD>(OBJID_WINDOW), __uuidof(IDispatch),
                                                  reinterpret_cast<void**>(parent));
    // Containers with role 0 are passed over, so the parent matches the list in which readers
    // found this element.
    SWindow* up = AccessibleParent(element);
    *parent = new AccessibleObject(tree_, up ? tree_->IdOf(up) : CHILDID_SELF);
    return S_OK;
}

HRESULT AccessibleObject::get_accChildCount(LONG* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    *count = static_cast<LONG>(ChildCount(element, client));
    return S_OK;
}

// Sorts the number by range: negative ids go to the item table, small positions go to the content
// if the element has one, and everything else goes to Resolve. What comes back is a separate
// object, never a bare position.
HRESULT AccessibleObject::get_accChild(VARIANT child, IDispatch** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // This value names the object itself, not a child.
    if (child.vt == VT_I4 && child.lVal == CHILDID_SELF) return E_INVALIDARG;
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    // An item of some element's content, as events name them.
    LONG ownerId;
    int key;
    if (child.vt == VT_I4 && child.lVal < 0) {
        // The owner comes from the table, so any object of the window can answer for an item named
        // in an event.
        if (!tree_->FindItem(child.lVal, ownerId, key)) return E_INVALIDARG;
        *out = NewItemObject(tree_, ownerId, key);
        return S_OK;
    }
    // A position among the content's items.
    if (child.vt == VT_I4 && child.lVal > 0 && child.lVal < AccessibleTree::kFirstId && ContentOf(element, client)) {
        if (static_cast<size_t>(child.lVal) > ChildCount(element, client)) return E_INVALIDARG;
        VARIANT wrapped;
        // The variant is not cleared afterwards, so the reference it holds passes to the caller
        // with the pointer.
        WrapChild(element, client, static_cast<size_t>(child.lVal) - 1, &wrapped);
        *out = wrapped.pdispVal;
        return S_OK;
    }
    hr = Resolve(child, element, client);
    if (FAILED(hr)) return hr;
    *out = new AccessibleObject(tree_, tree_->IdOf(element));
    return S_OK;
}

HRESULT AccessibleObject::get_accName(VARIANT child, BSTR* name)
{
    return ReadText(child, name, [this](SWindow* element, bool client) {
        if (!client) return element->AccessibleName();
        // The buffer includes the terminator, so a title is cut at 255 characters.
        wchar_t title[256] = {};
        GetWindowTextW(Window(), title, 256);
        return std::wstring(title);
    });
}

HRESULT AccessibleObject::get_accValue(VARIANT child, BSTR* value)
{
    return ReadText(child, value, [](SWindow* element, bool client) {
        return client ? std::wstring() : element->AccessibleValue();
    });
}

HRESULT AccessibleObject::get_accDescription(VARIANT child, BSTR* description)
{
    // The tooltip, unless it already serves as the name.
    return ReadText(child, description, [](SWindow* element, bool client) {
        if (client || element->GetToolTipText() == element->AccessibleName()) return std::wstring();
        return element->GetToolTipText();
    });
}

HRESULT AccessibleObject::get_accRole(VARIANT child, VARIANT* role)
{
    return ReadNumber(child, role, [](SWindow* element, bool client) {
        return client ? ROLE_SYSTEM_CLIENT : element->AccessibleRole();
    });
}

HRESULT AccessibleObject::get_accState(VARIANT child, VARIANT* state)
{
    return ReadNumber(child, state, [this](SWindow* element, bool client) {
        // Elements go through AccessibleStateOf; the client area takes its bits from the window
        // itself.
        if (!client) return static_cast<LONG>(AccessibleStateOf(element, Window()));
        HWND window = Window();
        LONG bits = STATE_SYSTEM_FOCUSABLE;
        if (!IsWindowVisible(window) || IsIconic(window)) bits |= STATE_SYSTEM_INVISIBLE;
        if (GetFocus() == window) bits |= STATE_SYSTEM_FOCUSED;
        return bits;
    });
}

// Answers with CHILDID_SELF when this object has the focus, with a new object when something
// inside it has, and with S_FALSE when the focus is elsewhere.
HRESULT AccessibleObject::get_accFocus(VARIANT* focus)
{
    if (!focus) return E_POINTER;
    VariantInit(focus);
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    if (GetFocus() != Window()) return S_FALSE;
    SWindow* focused = tree_->Host()->GetFocusElement();
    // Focus on an element that readers do not see is reported for its nearest visible-to-readers
    // ancestor. If there is none, the client area has it.
    if (focused && focused->AccessibleRole() == 0) focused = AccessibleParent(focused);
    if (!focused) {
        if (!client) return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = CHILDID_SELF;
        return S_OK;
    }
    // Inside content, its focused item has the focus.
    if (AccessibleContent* content = ContentOf(focused, false)) {
        // Tested before the comparison with this element; otherwise an element with content would
        // answer for itself and its focused item would never be reported.
        const int index = content->FocusedIndex();
        if (index >= 0 && (client || focused->IsWithin(element))) {
            AsVariant(ItemOf(focused, content, index), focus);
            return S_OK;
        }
    }
    if (focused == element) {
        focus->vt = VT_I4;
        focus->lVal = CHILDID_SELF;
        return S_OK;
    }
    if (!client && !focused->IsWithin(element)) return S_FALSE;
    Wrap(focused, focus);
    return S_OK;
}

HRESULT AccessibleObject::get_accDefaultAction(VARIANT child, BSTR* action)
{
    return ReadText(child, action, [](SWindow* element, bool client) {
        const LONG role = client ? 0 : element->AccessibleRole();
        return HasDefaultAction(role) ? std::wstring(DefaultActionName(role)) : std::wstring();
    });
}

// Only a plain request for focus is accepted; other flags, even combined with that one, are
// refused. S_FALSE means the element cannot take the focus at present.
HRESULT AccessibleObject::accSelect(LONG flags, VARIANT child)
{
    SWindow* element;
    bool client;
    HRESULT hr = Resolve(child, element, client);
    if (FAILED(hr)) return hr;
    if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
    if (client) {
        SetFocus(Window());
        return S_OK;
    }
    if (!element->IsFocusable() || element->IsDisabled(true) || !element->IsVisible(true)) return S_FALSE;
    element->SetFocus();
    return S_OK;
}

HRESULT AccessibleObject::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child)
{
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    SWindow* element;
    bool client;
    HRESULT hr = Resolve(child, element, client);
    if (FAILED(hr)) return hr;
    RECT r{};
    if (client) GetClientRect(Window(), &r);
    else r = element->GetWindowRect();
    // Both rectangles are in client coordinates; with a null target window the two corners are
    // converted to screen coordinates, which MSAA expects.
    MapWindowPoints(Window(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
}

// First and last child look below the start element, next and previous look along its siblings.
// S_FALSE with an empty result means there is nothing that way.
HRESULT AccessibleObject::accNavigate(LONG direction, VARIANT start, VARIANT* end)
{
    if (!end) return E_POINTER;
    VariantInit(end);
    SWindow* element;
    bool client;
    HRESULT hr = Resolve(start, element, client);
    if (FAILED(hr)) return hr;
    std::vector<SWindow*> list;
    SWindow* found = nullptr;
    switch (direction) {
    case NAVDIR_FIRSTCHILD:
    case NAVDIR_LASTCHILD:
        // Content stands in for child elements, so its items are offered and the element list is
        // not consulted.
        if (ContentOf(element, client)) {
            const size_t count = ChildCount(element, client);
            if (count == 0) return S_FALSE;
            WrapChild(element, client, direction == NAVDIR_FIRSTCHILD ? 0 : count - 1, end);
            return S_OK;
        }
        list = Children(element, client);
        if (!list.empty()) found = direction == NAVDIR_FIRSTCHILD ? list.front() : list.back();
        break;
    case NAVDIR_NEXT:
    case NAVDIR_PREVIOUS: {
        if (client) return S_FALSE;  // the window object knows the client area's siblings
        SWindow* parent = AccessibleParent(element);
        // A null parent means the siblings are the client area's children, so it doubles as the
        // client flag.
        list = Children(parent, parent == nullptr);
        auto it = std::find(list.begin(), list.end(), element);
        // The start element is missing from the list when it is hidden, because only visible
        // elements are collected.
        if (it == list.end()) return S_FALSE;
        if (direction == NAVDIR_NEXT && it + 1 != list.end()) found = *(it + 1);
        // Both ends leave found null: in a list A, B, C, next from C and previous from A return
        // S_FALSE.
        if (direction == NAVDIR_PREVIOUS && it != list.begin()) found = *(it - 1);
        break;
    }
    default:
        return E_NOTIMPL;  // spatial directions
    }
    if (!found) return S_FALSE;
    Wrap(found, end);
    return S_OK;
}

// Takes screen coordinates and answers with the deepest element or content item that readers can
// see at that point. A point outside this object's own rectangle gives S_FALSE.
HRESULT AccessibleObject::accHitTest(LONG x, LONG y, VARIANT* hit)
{
    if (!hit) return E_POINTER;
    VariantInit(hit);
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    POINT pt{x, y};
    ScreenToClient(Window(), &pt);
    RECT area{};
    if (client) GetClientRect(Window(), &area);
    else area = element->GetWindowRect();
    if (!PtInRect(&area, pt)) return S_FALSE;
    // The search starts at the root rather than at this element, so an element lying over this one
    // is noticed. The result then climbs until it meets a role or the root.
    SWindow* found = tree_->Host()->GetRoot()->HitTest(pt);
    while (found && found->GetParent() && found->AccessibleRole() == 0) found = found->GetParent();
    if (found && !found->GetParent()) found = nullptr;  // the root: the client area
    if (found && (client || found->IsWithin(element))) {
        if (AccessibleContent* content = ContentOf(found, false)) {
            const RECT area = found->GetClientRect();
            // Content expects a point relative to its element's client area: a point at (30, 50)
            // with the area starting at (20, 40) becomes (10, 10).
            const int index = content->HitTest(POINT{pt.x - area.left, pt.y - area.top});
            if (index >= 0) {
                AsVariant(ItemOf(found, content, index), hit);
                return S_OK;
            }
        }
    }
    // The point is already known to be inside this object, so if the search ended on nothing, on
    // this element or on one outside it, the object answers for itself.
    if (!found || found == element || (!client && !found->IsWithin(element))) {
        hit->vt = VT_I4;
        hit->lVal = CHILDID_SELF;
        return S_OK;
    }
    Wrap(found, hit);
    return S_OK;
}

// S_OK means the action was queued, not that it has run. The id is posted instead of the pointer,
// so the element can be looked up again when the message arrives.
HRESULT AccessibleObject::accDoDefaultAction(VARIANT child)
{
    SWindow* element;
    bool client;
    HRESULT hr = Resolve(child, element, client);
    if (FAILED(hr)) return hr;
    // The client area and roles without an action name are refused in the same way, matching
    // get_accDefaultAction.
    if (client || !HasDefaultAction(element->AccessibleRole())) return DISP_E_MEMBERNOTFOUND;
    if (element->IsDisabled(true) || !element->IsVisible(true)) return S_FALSE;
    // Later, from the window's own loop: the action may open a modal window,
    // and the reader must not wait on it.
    return tree_->Host()->PostAccessibleAction(tree_->IdOf(element)) ? S_OK : E_FAIL;
}

// Hands out up to count children from the cursor on. With 5 children, the cursor at 3 and a
// request for 4, it gives 2, leaves the cursor at 5 and returns S_FALSE.
HRESULT AccessibleObject::Next(ULONG count, VARIANT* items, ULONG* fetched)
{
    if (fetched) *fetched = 0;
    if (!items) return E_POINTER;
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    // Counted again on each call, because elements may have come or gone since the last one.
    const size_t total = ChildCount(element, client);
    ULONG given = 0;
    while (given < count && cursor_ < total) WrapChild(element, client, cursor_++, &items[given++]);
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT AccessibleObject::Skip(ULONG count)
{
    SWindow* element;
    bool client;
    HRESULT hr = Self(element, client);
    if (FAILED(hr)) return hr;
    const size_t total = ChildCount(element, client);
    cursor_ += count;
    if (cursor_ <= total) return S_OK;
    cursor_ = static_cast<ULONG>(total);
    return S_FALSE;
}

HRESULT AccessibleObject::Clone(IEnumVARIANT** out)
{
    if (!out) return E_POINTER;
    // The copy starts at the same position but moves its own cursor from then on.
    auto* copy = new AccessibleObject(tree_, id_);
    copy->cursor_ = cursor_;
    *out = copy;
    return S_OK;
}

} // namespace

// ---- the host's table ------------------------------------------------------------------------

AccessibleTree::AccessibleTree(SHostCore* host) : host_(host), thread_(GetCurrentThreadId()) {}

LRESULT AccessibleTree::Serve(WPARAM wParam)
{
    // shared_from_this needs the tree to be owned by a shared_ptr already.
    auto* client = new AccessibleObject(shared_from_this(), CHILDID_SELF);
    LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(client));
    // LresultFromObject takes the references it needs, so the local one is given up whether it
    // succeeded or not.
    client->Release();
    if (FAILED(static_cast<HRESULT>(result))) qb::DebugLog(L"toolkit: accessible object not handed out (0x%08lx)", static_cast<unsigned long>(result));
    return result;
}

// Raises a WinEvent for an element, doing nothing when no hook is installed for the event. The id
// sent is what a reader then passes to get_accChild.
void AccessibleTree::Notify(DWORD event, SWindow* element)
{
    HWND window = host_ ? host_->GetHwnd() : nullptr;
    if (!window || !element || !IsWindowVisible(window) || !IsWinEventHookInstalled(event)) return;
    // A hide is still worth sending for an element that has already become invisible.
    if (!element->IsVisible(true) && event != EVENT_OBJECT_HIDE) return;
    LONG target;
    // The root is left out even if it has a role, since readers know it as the client area.
    if (element->GetParent() && element->AccessibleRole() != 0) {
        target = IdOf(element);
    } else if (event == EVENT_OBJECT_SHOW || event == EVENT_OBJECT_HIDE) {
        // A container came or went: its reader-visible parent has other children now.
        SWindow* parent = element->GetParent() ? AccessibleParent(element) : nullptr;
        target = parent ? IdOf(parent) : CHILDID_SELF;
        event = EVENT_OBJECT_REORDER;
    } else {
        return;  // a plain container: readers do not see it
    }
    NotifyWinEvent(event, window, OBJID_CLIENT, target);
}

// Must run before the element is destroyed: the tables hold raw pointers, and Find would otherwise
// return a dead one.
void AccessibleTree::Forget(SWindow* element)
{
    // Keys are ordered by element and then by item key, so starting at INT_MIN reaches the
    // element's first item and the loop ends at the next element.
    for (auto item = itemIds_.lower_bound({element, INT_MIN}); item != itemIds_.end() && item->first.first == element;) {
        items_.erase(item->second);
        item = itemIds_.erase(item);
    }
    auto it = ids_.find(element);
    if (it == ids_.end()) return;
    elements_.erase(it->second);
    ids_.erase(it);
}

// Cuts the tree off from its window. Objects that readers still hold keep the tree alive, and the
// null host makes Self answer CO_E_OBJNOTCONNECTED.
void AccessibleTree::Disconnect()
{
    host_ = nullptr;
    ids_.clear();
    elements_.clear();
    itemIds_.clear();
    items_.clear();
}

// Returns the item's id, assigning one at first use. Ids count downwards and wrap from LONG_MIN +
// 1 to -1, skipping those still in use, so they stay negative and cannot collide with element ids.
LONG AccessibleTree::IdOfItem(SWindow* owner, int key)
{
    auto it = itemIds_.find({owner, key});
    if (it != itemIds_.end()) return it->second;
    while (items_.count(nextItemId_)) nextItemId_ = nextItemId_ == LONG_MIN + 1 ? -1 : nextItemId_ - 1;
    const LONG id = nextItemId_;
    nextItemId_ = nextItemId_ == LONG_MIN + 1 ? -1 : nextItemId_ - 1;
    itemIds_[{owner, key}] = id;
    items_[id] = {owner, key};
    return id;
}

bool AccessibleTree::FindItem(LONG id, LONG& ownerId, int& key) const
{
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    // The item's element needs an id of its own, because item objects are built from the owner's
    // id; without one the item counts as unknown.
    auto owner = ids_.find(it->second.first);
    if (owner == ids_.end()) return false;
    ownerId = owner->second;
    key = it->second.second;
    return true;
}

void AccessibleTree::NotifyItem(DWORD event, SWindow* owner, int key)
{
    HWND window = host_ ? host_->GetHwnd() : nullptr;
    if (!window || !owner || !IsWindowVisible(window) || !IsWinEventHookInstalled(event)) return;
    if (!owner->IsVisible(true) && event != EVENT_OBJECT_HIDE) return;
    // The content's focus is the person's only while its element has the window's.
    if (event == EVENT_OBJECT_FOCUS && !HasKeyboardFocusIn(owner, window)) return;
    IdOf(owner);  // readers reach the item through its element
    NotifyWinEvent(event, window, OBJID_CLIENT, IdOfItem(owner, key));
}

// Both tables are cleared together, so the old id is no longer found and the same key gets a new
// one when next asked for.
void AccessibleTree::ForgetItem(SWindow* owner, int key)
{
    auto it = itemIds_.find({owner, key});
    if (it == itemIds_.end()) return;
    items_.erase(it->second);
    itemIds_.erase(it);
}

// Gives code outside this namespace block access to the class. The id is not checked until the
// object is used.
IDispatch* NewElementObject(std::shared_ptr<AccessibleTree> tree, LONG id)
{
    return new AccessibleObject(std::move(tree), id);
}

SWindow* AccessibleTree::Find(LONG id) const
{
    auto it = elements_.find(id);
    return it == elements_.end() ? nullptr : it->second;
}

// Returns the element's id, assigning one at first use. After LONG_MAX the counter goes back to
// kFirstId and skips ids still held, so the numbers below it stay free for child positions.
LONG AccessibleTree::IdOf(SWindow* element)
{
    auto it = ids_.find(element);
    if (it != ids_.end()) return it->second;
    // Ids stay positive and unique, even after billions of elements.
    while (elements_.count(nextId_) || nextId_ < kFirstId) nextId_ = nextId_ == LONG_MAX ? kFirstId : nextId_ + 1;
    const LONG id = nextId_;
    nextId_ = nextId_ == LONG_MAX ? kFirstId : nextId_ + 1;
    ids_[element] = id;
    elements_[id] = element;
    return id;
}

} // namespace qbui
