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

// The tree below the window's client area; empty when the window answers nothing.
// The calling thread must have COM initialised.
std::vector<AccessibleNode> WalkAccessibleTree(HWND window);

// The first node of that name and role, or null.
const AccessibleNode* FindNode(const std::vector<AccessibleNode>& tree, const std::wstring& name, LONG role);

// "name (role)" lines, indented by depth, for failure messages.
std::string Describe(const std::vector<AccessibleNode>& tree);

} // namespace qbtest
