#include "support/AccessibleWalk.h"

#include "foundation/Text.h"

namespace qbtest {

namespace {

VARIANT Self()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

std::wstring TakeText(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

void Walk(IAccessible* parent, int depth, std::vector<AccessibleNode>& out, size_t parentIndex)
{
    LONG count = 0;
    if (FAILED(parent->get_accChildCount(&count)) || count <= 0 || depth > 32) return;
    std::vector<VARIANT> items(static_cast<size_t>(count));
    LONG got = 0;
    if (FAILED(AccessibleChildren(parent, 0, count, items.data(), &got))) return;
    for (LONG i = 0; i < got; ++i) {
        qb::ComPtr<IAccessible> child;
        if (items[i].vt == VT_DISPATCH && items[i].pdispVal)
            items[i].pdispVal->QueryInterface(__uuidof(IAccessible), child.put_void());
        VariantClear(&items[i]);
        if (!child) continue;
        AccessibleNode node;
        BSTR text = nullptr;
        child->get_accName(Self(), &text);
        node.name = TakeText(text);
        text = nullptr;
        child->get_accValue(Self(), &text);
        node.value = TakeText(text);
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(child->get_accRole(Self(), &v)) && v.vt == VT_I4) node.role = v.lVal;
        VariantInit(&v);
        if (SUCCEEDED(child->get_accState(Self(), &v)) && v.vt == VT_I4) node.state = v.lVal;
        node.depth = depth;
        node.object = child;
        const size_t index = out.size();
        out.push_back(std::move(node));
        if (parentIndex != SIZE_MAX) out[parentIndex].children.push_back(index);
        Walk(child.get(), depth + 1, out, index);
    }
}

} // namespace

std::vector<AccessibleNode> WalkAccessibleTree(HWND window)
{
    std::vector<AccessibleNode> tree;
    qb::ComPtr<IAccessible> client;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          client.put_void())))
        return tree;
    Walk(client.get(), 0, tree, SIZE_MAX);
    return tree;
}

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

} // namespace qbtest
