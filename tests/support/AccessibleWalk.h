#pragma once
// A screen reader's view of a window, read through oleacc as an assistive
// program in another process would: the client area's tree, depth first.
#include <windows.h>

#include <oleacc.h>

#include <string>
#include <vector>

#include "foundation/Win32Handles.h"

namespace qbtest {

struct AccessibleNode {
    std::wstring name;
    LONG role = 0;
    LONG state = 0;
    std::wstring value;
    int depth = 0;                        // 0: a child of the client area
    qb::ComPtr<IAccessible> object;       // for actions
    std::vector<size_t> children;         // indexes into the walk
};

// CHILDID_SELF as a VARIANT: the object itself, in any IAccessible call.
VARIANT ChildSelf();

// One object's own answers; empty text or -1 when it gives none.
std::wstring NameOf(IAccessible* object);
LONG RoleOf(IAccessible* object);
LONG StateOf(IAccessible* object);

// The children that are objects of their own, as AccessibleChildren hands them out.
std::vector<qb::ComPtr<IAccessible>> ChildrenOf(IAccessible* parent);

// The tree below the window's client area; empty when the window answers nothing.
// The calling thread must have COM initialised. A document's own objects
// (a web page's) are walked only when asked for: looking inside a page turns
// its tree on, which tests of other things leave as a person without a
// screen reader has it.
std::vector<AccessibleNode> WalkAccessibleTree(HWND window, bool intoPages = false);

// The first node of that name and role, or null.
const AccessibleNode* FindNode(const std::vector<AccessibleNode>& tree, const std::wstring& name, LONG role);

// Where the window shows a web page: the screen position of the first
// document of at least that size in its tree, asked again for up to `waitMs`
// while the page comes. COM is initialised for the call.
bool FindDocumentOnScreen(HWND window, long minWidth, long minHeight, POINT& topLeft, DWORD waitMs = 10000);

// "name (role)" lines, indented by depth, for failure messages.
std::string Describe(const std::vector<AccessibleNode>& tree);

} // namespace qbtest
