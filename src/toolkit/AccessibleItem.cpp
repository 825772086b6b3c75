// An item of an element's content as readers hold it. It names the item by
// its element's id and the content's key, so an item, element or window that
// has gone answers "disconnected" instead of being touched.
#include "toolkit/Accessible.h"

#include <oleacc.h>

#include "toolkit/AccessibleContent.h"
#include "toolkit/AccessibleObjectBase.h"
#include "toolkit/HostCore.h"

namespace qbui {

namespace {

// Holds only the tree, the element's id and the item's key, never a pointer to the item. Calls
// that read or act on the item look it up again through Self, so a Replace between two calls
// cannot leave the object with a stale index. The object is also the enumerator over the item's
// children, with cursor_ as its position.
class ItemObject final : public AccessibleObjectBase {
public:
    ItemObject(std::shared_ptr<AccessibleTree> tree, LONG ownerId, int key)
        : tree_(std::move(tree)), ownerId_(ownerId), key_(key)
    {
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override;
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override;
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override;
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return ReadText(child, name, [](const AccessibleItem& item) { return item.name; });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return ReadText(child, value, [](const AccessibleItem& item) { return item.value; });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return ReadText(child, description, [](const AccessibleItem& item) { return item.description; });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override;
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override;
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return ReadText(child, action, [](const AccessibleItem& item) {
            const wchar_t* words = DefaultActionOf(item.role);
            return words ? std::wstring(words) : std::wstring();
        });
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override;
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override;
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override;
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override
    {
        if (!out) return E_POINTER;
        auto* copy = new ItemObject(tree_, ownerId_, key_);
        // The copy continues from the same child: after three have been fetched, both objects give
        // the fourth next.
        copy->cursor_ = cursor_;
        *out = copy;
        return S_OK;
    }

private:
    // Private, so outside code cannot delete an object through this type or keep one on the stack.
    ~ItemObject() override = default;

    // What a call works on: the element, its content and the item's index there.
    struct Place {
        SWindow* owner = nullptr;
        AccessibleContent* content = nullptr;
        // Good only within the call that filled it, because Replace renumbers the items. It must
        // be 0 or more before Item() is used, which a successful Self ensures.
        int index = -1;
        const AccessibleItem& Item() const { return content->Items()[static_cast<size_t>(index)]; }
    };
    HRESULT Self(Place& place) const
    {
        // The thread is checked first, since everything after it reads the tree and elements that
        // belong to the window's thread.
        if (!tree_->OnOwnerThread()) return RPC_E_WRONG_THREAD;
        SHostCore* host = tree_->Host();
        // The host is null once the tree is disconnected. Passing this test is also what lets
        // Window() use the host without checking it again.
        if (!host || !host->GetHwnd()) return CO_E_OBJNOTCONNECTED;
        place.owner = tree_->Find(ownerId_);
        place.content = place.owner ? place.owner->GetAccessibleContent() : nullptr;
        // Each step depends on the one before, so a missing element, an element without content
        // and a missing key all end as -1 and give the same answer.
        place.index = place.content ? place.content->IndexOf(key_) : -1;
        return place.index >= 0 ? S_OK : CO_E_OBJNOTCONNECTED;
    }
    // Only the item itself: its children are objects of their own.
    HRESULT SelfOnly(const VARIANT& child, Place& place) const
    {
        // The type is tested before lVal is read, as the VARIANT is a union. A bad child id is
        // refused before the lookup, so it answers E_INVALIDARG even when the item has gone.
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF) return E_INVALIDARG;
        return Self(place);
    }
    // Shared by the text getters; each passes a small function that picks its string from the
    // item. The output is null before anything can fail, so the caller never sees an unset
    // pointer.
    template <typename Read>
    HRESULT ReadText(const VARIANT& child, BSTR* out, Read read) const
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        Place place;
        HRESULT hr = SelfOnly(child, place);
        return FAILED(hr) ? hr : Text(read(place.Item()), out);
    }
    IDispatch* ObjectOf(const Place& place, int index) const
    {
        // Turns the index into a key, which still names the same item after a later Replace has
        // moved it.
        return NewItemObject(tree_, ownerId_, place.content->Items()[static_cast<size_t>(index)].key);
    }
    // Call only after Self has succeeded, as Host() may be null otherwise.
    HWND Window() const { return tree_->Host()->GetHwnd(); }
    // The item's place on the screen, cut to what the element shows.
    bool ScreenPlace(const Place& place, RECT& out, bool clip) const;

    std::shared_ptr<AccessibleTree> tree_;
    LONG ownerId_;
    int key_;
};

// Goes from element to window to screen coordinates. With an element area of left 100, top 50,
// right 300, bottom 250, an item at 10, 20, 110, 40 becomes 110, 70, 210, 90 in the window before
// the move to the screen. False means the item is not laid out or, with clip, that nothing of it
// lies inside the area.
bool ItemObject::ScreenPlace(const Place& place, RECT& out, bool clip) const
{
    const RECT& own = place.Item().place;
    if (IsRectEmpty(&own)) return false;
    const RECT area = place.owner->GetClientRect();
    out = own;
    OffsetRect(&out, area.left, area.top);
    if (clip && !IntersectRect(&out, &out, &area)) return false;
    // Both corners go in one call so that they are mapped as a rectangle, which keeps left and
    // right in order in a mirrored window.
    MapWindowPoints(Window(), nullptr, reinterpret_cast<POINT*>(&out), 2);
    return true;
}

HRESULT ItemObject::get_accParent(IDispatch** parent)
{
    if (!parent) return E_POINTER;
    *parent = nullptr;
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    // A top-level item has parent -1, and its parent object is then the element's own.
    const int up = place.Item().parent;
    *parent = up >= 0 ? ObjectOf(place, up) : NewElementObject(tree_, ownerId_);
    return S_OK;
}

HRESULT ItemObject::get_accChildCount(LONG* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    *count = static_cast<LONG>(place.content->ChildrenOf(place.index).size());
    return S_OK;
}

HRESULT ItemObject::get_accChild(VARIANT child, IDispatch** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    // Child ids here are positions counted from 1, so child 1 is children[0]. CHILDID_SELF is 0
    // and is refused, and ruling out negatives first makes the cast to size_t below valid.
    if (child.vt != VT_I4 || child.lVal <= 0) return E_INVALIDARG;
    const std::vector<int>& children = place.content->ChildrenOf(place.index);
    if (static_cast<size_t>(child.lVal) > children.size()) return E_INVALIDARG;
    *out = ObjectOf(place, children[static_cast<size_t>(child.lVal) - 1]);
    return S_OK;
}

HRESULT ItemObject::get_accRole(VARIANT child, VARIANT* role)
{
    if (!role) return E_POINTER;
    VariantInit(role);
    Place place;
    HRESULT hr = SelfOnly(child, place);
    if (FAILED(hr)) return hr;
    role->vt = VT_I4;
    role->lVal = place.Item().role;
    return S_OK;
}

HRESULT ItemObject::get_accState(VARIANT child, VARIANT* state)
{
    if (!state) return E_POINTER;
    VariantInit(state);
    Place place;
    HRESULT hr = SelfOnly(child, place);
    if (FAILED(hr)) return hr;
    DWORD bits = place.Item().state;
    HWND window = Window();
    if (!IsShownIn(place.owner, window)) bits |= STATE_SYSTEM_INVISIBLE;
    RECT shown{};
    // The clipped form is used, so an item without a rectangle counts as offscreen just like one
    // scrolled out of the element's area.
    if (!ScreenPlace(place, shown, true)) bits |= STATE_SYSTEM_OFFSCREEN;
    // The content's focus is the person's only while the element has the window's.
    if (!HasKeyboardFocusIn(place.owner, window)) bits &= ~static_cast<DWORD>(STATE_SYSTEM_FOCUSED);
    state->vt = VT_I4;
    state->lVal = static_cast<LONG>(bits);
    return S_OK;
}

HRESULT ItemObject::get_accFocus(VARIANT* focus)
{
    if (!focus) return E_POINTER;
    VariantInit(focus);
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    if (!HasKeyboardFocusIn(place.owner, Window())) return S_FALSE;
    // When no item has focus this is -1: it cannot equal place.index, the climb below does not
    // start, and the answer is S_FALSE. The climb ends because Replace keeps only parents that
    // come before their children.
    int focused = place.content->FocusedIndex();
    if (focused == place.index) {
        focus->vt = VT_I4;
        focus->lVal = CHILDID_SELF;
        return S_OK;
    }
    // Only when it is inside this item.
    for (int up = focused; up >= 0; up = place.content->Items()[static_cast<size_t>(up)].parent) {
        if (up == place.index) {
            AsVariant(ObjectOf(place, focused), focus);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT ItemObject::accSelect(LONG flags, VARIANT child)
{
    Place place;
    HRESULT hr = SelfOnly(child, place);
    if (FAILED(hr)) return hr;
    // The flags must be exactly this one; a combination with selection flags is refused too.
    if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
    if (!(place.Item().state & STATE_SYSTEM_FOCUSABLE) || !place.owner->IsVisible(true)) return S_FALSE;
    // Focus moves from the outside in: window, element, then item. An item's focus is reported
    // only while its element has the keyboard focus, so moving it in the content alone would not
    // show to readers.
    if (GetFocus() != Window()) SetFocus(Window());
    place.owner->SetFocus();
    return place.content->TakeFocus(key_) ? S_OK : S_FALSE;
}

HRESULT ItemObject::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child)
{
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    Place place;
    HRESULT hr = SelfOnly(child, place);
    if (FAILED(hr)) return hr;
    RECT r{};
    // Not clipped, so an item scrolled out of view still reports its full rectangle. One that is
    // not laid out leaves the four zeros and S_FALSE.
    if (!ScreenPlace(place, r, false)) return S_FALSE;
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
}

HRESULT ItemObject::accNavigate(LONG direction, VARIANT start, VARIANT* end)
{
    if (!end) return E_POINTER;
    VariantInit(end);
    Place place;
    HRESULT hr = SelfOnly(start, place);
    if (FAILED(hr)) return hr;
    const std::vector<int>* list = nullptr;
    int found = -1;
    switch (direction) {
    case NAVDIR_FIRSTCHILD:
    case NAVDIR_LASTCHILD:
        list = &place.content->ChildrenOf(place.index);
        if (!list->empty()) found = direction == NAVDIR_FIRSTCHILD ? list->front() : list->back();
        break;
    case NAVDIR_NEXT:
    case NAVDIR_PREVIOUS: {
        // Siblings come from the parent's child list; for a top-level item the parent is -1, which
        // selects the element's own list. With siblings 3, 5, 9 and this item at 5, next is 9 and
        // previous is 3; next from 9 finds nothing.
        list = &place.content->ChildrenOf(place.Item().parent);
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i] != place.index) continue;
            if (direction == NAVDIR_NEXT && i + 1 < list->size()) found = (*list)[i + 1];
            if (direction == NAVDIR_PREVIOUS && i > 0) found = (*list)[i - 1];
        }
        break;
    }
    default:
        return E_NOTIMPL;  // spatial directions
    }
    // Running off either end is not an error: the result stays empty.
    if (found < 0) return S_FALSE;
    AsVariant(ObjectOf(place, found), end);
    return S_OK;
}

HRESULT ItemObject::accHitTest(LONG x, LONG y, VARIANT* hit)
{
    if (!hit) return E_POINTER;
    VariantInit(hit);
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    POINT pt{x, y};
    // The reverse of ScreenPlace: screen to window, then to the element's coordinates in which
    // items are placed. With the area's corner at 100, 50, window point 110, 70 becomes 10, 20.
    ScreenToClient(Window(), &pt);
    const RECT area = place.owner->GetClientRect();
    pt.x -= area.left;
    pt.y -= area.top;
    const int inner = place.content->HitTest(pt, place.index);
    if (inner >= 0) {
        AsVariant(ObjectOf(place, inner), hit);
        return S_OK;
    }
    // The content's hit test looks only below this item, so its own rectangle is tested here,
    // after its descendants. An empty rectangle contains no point.
    if (!PtInRect(&place.Item().place, pt)) return S_FALSE;
    hit->vt = VT_I4;
    hit->lVal = CHILDID_SELF;
    return S_OK;
}

HRESULT ItemObject::accDoDefaultAction(VARIANT child)
{
    Place place;
    HRESULT hr = SelfOnly(child, place);
    if (FAILED(hr)) return hr;
    // The answers differ by cause: a role without an action has no such member, an unavailable
    // item or hidden element gives S_FALSE, and a refusal by the content gives E_FAIL.
    if (!DefaultActionOf(place.Item().role)) return DISP_E_MEMBERNOTFOUND;
    if ((place.Item().state & STATE_SYSTEM_UNAVAILABLE) || !place.owner->IsVisible(true)) return S_FALSE;
    // The content acts later; the reader never waits on it.
    return place.content->DoDefaultAction(key_) ? S_OK : E_FAIL;
}

HRESULT ItemObject::put_accValue(VARIANT child, BSTR value)
{
    Place place;
    HRESULT hr = SelfOnly(child, place);
    if (FAILED(hr)) return hr;
    if (place.Item().state & (STATE_SYSTEM_READONLY | STATE_SYSTEM_UNAVAILABLE)) return E_ACCESSDENIED;
    // The length is taken from the BSTR, so text with embedded null characters is passed whole. A
    // null BSTR is valid and stands for empty text.
    return place.content->SetValue(key_, value ? std::wstring(value, SysStringLen(value)) : std::wstring())
               ? S_OK
               : E_ACCESSDENIED;
}

HRESULT ItemObject::Next(ULONG count, VARIANT* items, ULONG* fetched)
{
    if (fetched) *fetched = 0;
    if (!items) return E_POINTER;
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    // The list is read anew on each call and is no snapshot, so after a Replace the cursor counts
    // into the new children. With five children and the cursor at 3, asking for four gives two and
    // S_FALSE.
    const std::vector<int>& children = place.content->ChildrenOf(place.index);
    ULONG given = 0;
    while (given < count && cursor_ < children.size()) AsVariant(ObjectOf(place, children[cursor_++]), &items[given++]);
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT ItemObject::Skip(ULONG count)
{
    Place place;
    HRESULT hr = Self(place);
    if (FAILED(hr)) return hr;
    const size_t total = place.content->ChildrenOf(place.index).size();
    cursor_ += count;
    // Landing exactly on the end is still a full skip. With five children and the cursor at 3,
    // skipping two gives S_OK, while skipping four stops at 5 and gives S_FALSE.
    if (cursor_ <= total) return S_OK;
    cursor_ = static_cast<ULONG>(total);
    return S_FALSE;
}

} // namespace

// The key is not looked up here; if no item has it, the object is still made and its calls answer
// through Self that it is disconnected.
IDispatch* NewItemObject(std::shared_ptr<AccessibleTree> tree, LONG ownerId, int key)
{
    return new ItemObject(std::move(tree), ownerId, key);
}

} // namespace qbui
