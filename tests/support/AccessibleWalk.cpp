/*
 * Takes a snapshot of a window's accessibility tree as a flat vector, which the lookup, the text
 * dump and the on-screen document search then read. The walk is depth first, so a parent precedes
 * its descendants, and nodes refer to their children by index. Nodes keep their COM objects, so
 * COM must stay initialised on the thread until the vector is gone.
 */
#include "support/AccessibleWalk.h"

#include "foundation/Text.h"

namespace qbtest {

namespace {

// Takes ownership of the BSTR and frees it; null gives empty text. Using the stored length keeps
// embedded nulls.
std::wstring TakeText(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

// A role or state may come back as something other than VT_I4, such as a string; that counts as
// -1, and VariantClear frees whatever it held.
LONG NumberOf(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*getter)(VARIANT, VARIANT*))
{
    VARIANT v;
    VariantInit(&v);
    if (FAILED((object->*getter)(ChildSelf(), &v))) return -1;
    const LONG number = v.vt == VT_I4 ? v.lVal : -1;
    VariantClear(&v);
    return number;
}

void Walk(IAccessible* parent, int depth, std::vector<AccessibleNode>& out, size_t parentIndex, bool intoPages)
{
    // Depths 0 to 32 are recorded; the cap ends the recursion if a provider's tree loops back on
    // itself.
    if (depth > 32) return;
    for (qb::ComPtr<IAccessible>& child : ChildrenOf(parent)) {
        AccessibleNode node;
        node.name = NameOf(child.get());
        BSTR value = nullptr;
        child->get_accValue(ChildSelf(), &value);
        node.value = TakeText(value);
        node.role = RoleOf(child.get());
        node.state = StateOf(child.get());
        node.depth = depth;
        node.object = child;
        // The index is taken before the push, and the parent is reached by index too, because
        // growing the vector can move its nodes.
        const size_t index = out.size();
        const bool page = node.role == ROLE_SYSTEM_DOCUMENT;
        out.push_back(std::move(node));
        if (parentIndex != SIZE_MAX) out[parentIndex].children.push_back(index);
        // A document node is itself recorded even when its content is skipped.
        if (!page || intoPages) Walk(child.get(), depth + 1, out, index, intoPages);
    }
}

} // namespace

VARIANT ChildSelf()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

std::wstring NameOf(IAccessible* object)
{
    BSTR name = nullptr;
    if (FAILED(object->get_accName(ChildSelf(), &name))) return {};
    return TakeText(name);
}

LONG RoleOf(IAccessible* object) { return NumberOf(object, &IAccessible::get_accRole); }

LONG StateOf(IAccessible* object) { return NumberOf(object, &IAccessible::get_accState); }

std::vector<qb::ComPtr<IAccessible>> ChildrenOf(IAccessible* parent)
{
    std::vector<qb::ComPtr<IAccessible>> out;
    LONG count = 0;
    if (FAILED(parent->get_accChildCount(&count)) || count <= 0) return out;
    std::vector<VARIANT> items(static_cast<size_t>(count));
    LONG got = 0;
    if (FAILED(AccessibleChildren(parent, 0, count, items.data(), &got))) return out;
    for (LONG i = 0; i < got; ++i) {
        qb::ComPtr<IAccessible> child;
        // Simple elements arrive as VT_I4 child ids, not objects, and are dropped. QueryInterface
        // takes its own reference, so clearing the VARIANT leaves the child alive.
        if (items[i].vt == VT_DISPATCH && items[i].pdispVal)
            items[i].pdispVal->QueryInterface(__uuidof(IAccessible), child.put_void());
        VariantClear(&items[i]);
        if (child) out.push_back(std::move(child));
    }
    return out;
}

std::vector<AccessibleNode> WalkAccessibleTree(HWND window, bool intoPages)
{
    std::vector<AccessibleNode> tree;
    qb::ComPtr<IAccessible> client;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          client.put_void())))
        return tree;
    // The client object gets no node; SIZE_MAX marks its children as having no parent.
    Walk(client.get(), 0, tree, SIZE_MAX, intoPages);
    return tree;
}

// The result points into `tree`, so it lasts only while that vector lives unchanged.
const AccessibleNode* FindNode(const std::vector<AccessibleNode>& tree, const std::wstring& name, LONG role)
{
    for (const auto& node : tree)
        if (node.name == name && node.role == role) return &node;
    return nullptr;
}

std::string Describe(const std::vector<AccessibleNode>& tree)
{
    std::string text;
    for (const auto& node : tree)
        text += std::string(static_cast<size_t>(node.depth) * 2, ' ') + qb::WideToUtf8(node.name) + " (" +
                std::to_string(node.role) + ")\n";
    return text;
}

bool FindDocumentOnScreen(HWND window, long minWidth, long minHeight, POINT& topLeft, DWORD waitMs)
{
    qb::ScopedCom com;
    DWORD start = GetTickCount();
    // Looks at least once, even with `waitMs` 0. The unsigned tick difference stays right when
    // GetTickCount wraps.
    do {
        for (const auto& node : WalkAccessibleTree(window)) {
            if (node.role != ROLE_SYSTEM_DOCUMENT) continue;
            long left = 0, top = 0, width = 0, height = 0;
            if (node.object->accLocation(&left, &top, &width, &height, ChildSelf()) != S_OK) continue;
            if (width < minWidth || height < minHeight) continue;
            // `topLeft` is written only on success.
            topLeft = {left, top};
            return true;
        }
        Sleep(100);
    } while (GetTickCount() - start < waitMs);
    return false;
}

} // namespace qbtest
