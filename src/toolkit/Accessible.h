#pragma once
// Screen-reader access to a host window's element tree through oleacc: the
// window answers WM_GETOBJECT for its client area with an IAccessible whose
// children are the elements a user can perceive (visible elements with a
// role; plain containers give their children to their parent), and tells
// listening readers of focus, name, value and state changes.
//
// Readers hold objects for as long as they like, possibly from another
// process; an object names its element by an id from the host's table, so
// an element that has gone (or a host that has gone) answers
// "disconnected" instead of being touched.
#include <windows.h>

#include <map>
#include <string>
#include <memory>
#include <vector>

namespace qbui {

class SHostCore;
class SWindow;

class AccessibleTree : public std::enable_shared_from_this<AccessibleTree> {
public:
    explicit AccessibleTree(SHostCore* host);
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // Ids given to readers start here; smaller child ids are positions among
    // a parent's children (1 = first), as oleacc uses them when a client
    // walks children without enumerating them.
    static constexpr LONG kFirstId = 0x10000;

    // The answer to WM_GETOBJECT for OBJID_CLIENT.
    LRESULT Serve(WPARAM wParam);
    // Tells listening readers (NotifyWinEvent) that `event` happened to the
    // element; nothing while the window is not shown.
    void Notify(DWORD event, SWindow* element);
    // The element leaves the tree: objects naming it answer "disconnected".
    void Forget(SWindow* element);
    // The host goes: every object answers "disconnected" from now on.
    void Disconnect();

    // For the objects.
    SHostCore* Host() const { return host_; }
    SWindow* Find(LONG id) const;
    LONG IdOf(SWindow* element);
    // Items of an element's content (AccessibleContent) are named to readers
    // by negative ids.
    LONG IdOfItem(SWindow* owner, int key);
    bool FindItem(LONG id, LONG& ownerId, int& key) const;
    void NotifyItem(DWORD event, SWindow* owner, int key);
    void ForgetItem(SWindow* owner, int key);

    // Calls come through the window's thread (its COM apartment); any other
    // thread is refused rather than let near the tree.
    bool OnOwnerThread() const { return GetCurrentThreadId() == thread_; }

private:
    SHostCore* host_;
    DWORD thread_;
    LONG nextId_ = kFirstId;
    std::map<SWindow*, LONG> ids_;
    std::map<LONG, SWindow*> elements_;
    LONG nextItemId_ = -1;
    std::map<std::pair<SWindow*, int>, LONG> itemIds_;
    std::map<LONG, std::pair<SWindow*, int>> items_;
};

// New objects for readers, with one reference each: an element's (by its id,
// or CHILDID_SELF for the client area), and an item of an element's content.
IDispatch* NewElementObject(std::shared_ptr<AccessibleTree> tree, LONG id);
IDispatch* NewItemObject(std::shared_ptr<AccessibleTree> tree, LONG ownerId, int key);
// The words of a role's default action; null for a role without one.
const wchar_t* DefaultActionOf(LONG role);
// Whether the element and its window are shown (not hidden, not minimised).
bool IsShownIn(SWindow* element, HWND host);
// Whether the element has the keyboard focus: its window's focus element,
// with the window focused.
bool HasKeyboardFocusIn(SWindow* element, HWND host);

// What readers see below `parent` (null: the host's root), in tree order.
void CollectAccessibleChildren(SWindow* parent, std::vector<SWindow*>& out);
// The nearest ancestor readers see; null when it is the client area itself.
SWindow* AccessibleParent(SWindow* element);
// A role by its layout name ("button", "link", "pagetab", "progressbar",
// "text", "list", "listitem", "graphic", "checkbox", "radio", "group",
// "document"; "none" is 0); false for any other name.
bool ParseAccessibleRole(const std::wstring& name, LONG& role);
// The state bits (STATE_SYSTEM_*) of an element as readers see it.
DWORD AccessibleStateOf(SWindow* element, HWND host);

} // namespace qbui
