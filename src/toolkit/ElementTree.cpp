// The element tree: children owned by their parent, lookup by name and id,
// the host the subtree lives in, and building children from XML.
#include "toolkit/Element.h"

#include <algorithm>
#include <cmath>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"

namespace qbui {

namespace {

UiResources& FallbackResources()
{
    static UiResources resources;  // fonts for elements outside any host
    return resources;
}

const ElementFactory& EmptyVocabulary()
{
    static const ElementFactory vocabulary;
    return vocabulary;
}

} // namespace


SWindow::SWindow() = default;

// The host is told while the children still hang on this element, so that a hovered or focused
// descendant is found through its parent chain. The children then lose their parent link before
// they die: their own destructors report to the host too, and that walk must not climb into this
// half-destroyed element.
SWindow::~SWindow()
{
    timers_.clear();
    // Deleted while still in a host: the host forgets it (hover, focus).
    if (container_) container_->OnElementDetached(this);
    for (auto& child : children_) child->parent_ = nullptr;
    children_.clear();
}

// Takes ownership and returns a plain pointer for use. The child is linked and in the list before
// SetContainer runs, because that call reaches OnCreate, which may look at its parent. A negative
// index, or one at or past the end, appends.
SWindow* SWindow::InsertChild(std::unique_ptr<SWindow> child, int index)
{
    if (!child) return nullptr;
    SWindow* inserted = child.get();
    inserted->parent_ = this;
    if (index < 0 || static_cast<size_t>(index) >= children_.size()) children_.push_back(std::move(child));
    else children_.insert(children_.begin() + index, std::move(child));
    inserted->SetContainer(container_);
    return inserted;
}

// Gives ownership back to the caller, or null when child is not a direct child. The child leaves
// the host while it is still linked here.
std::unique_ptr<SWindow> SWindow::RemoveChild(SWindow* child)
{
    auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    child->SetContainer(nullptr);
    std::unique_ptr<SWindow> removed = std::move(*it);
    children_.erase(it);
    removed->parent_ = nullptr;
    Invalidate();
    return removed;
}

// The returned owner is a temporary, so the child is deleted at the end of this statement.
bool SWindow::DestroyChild(SWindow* child) { return RemoveChild(child) != nullptr; }

bool SWindow::IsWithin(const SWindow* ancestor) const
{
    for (const SWindow* w = this; w; w = w->parent_)
        if (w == ancestor) return true;
    return false;
}

void SWindow::DestroyAllChildren()
{
    while (!children_.empty()) DestroyChild(children_.back().get());
}

void SWindow::BringToTop()
{
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it == siblings.end()) return;
    // Moves this element to the end and keeps the order of the rest: A B C D with B raised becomes
    // A C D B. The last child is painted last, thus on top.
    std::rotate(it, it + 1, siblings.end());
    Invalidate();
}

// Looks at all direct children before going deeper, so a near match wins over one inside an
// earlier sibling. Depth 1 stops at the children, 2 adds the grandchildren, and zero or less
// searches the whole subtree.
void SWindow::CollectByName(const std::wstring& name, int depth, SWindow*& out) const
{
    for (const auto& child : children_) {
        if (out) return;
        if (child->name_ == name) {
            out = child.get();
            return;
        }
    }
    if (depth == 1) return;
    for (const auto& child : children_) {
        if (out) return;
        child->CollectByName(name, depth < 0 ? -1 : depth - 1, out);
    }
}

SWindow* SWindow::FindChildByNameQuiet(const std::wstring& name, int depth) const
{
    if (name.empty()) return nullptr;
    SWindow* found = nullptr;
    CollectByName(name, depth, found);
    return found;
}

SWindow* SWindow::FindChildByName(const std::wstring& name, int depth) const
{
    SWindow* found = FindChildByNameQuiet(name, depth);
    if (!found) LogMiss(name, nullptr);
    return found;
}

SWindow* SWindow::FindByID(int id, int depth) const
{
    for (const auto& child : children_)
        if (child->id_ == id) return child.get();
    if (depth == 1) return nullptr;
    for (const auto& child : children_)
        if (SWindow* found = child->FindByID(id, depth < 0 ? -1 : depth - 1)) return found;
    return nullptr;
}

SWindow* SWindow::FindChildByID(int id, int depth) const
{
    SWindow* found = FindByID(id, depth);
    if (!found) qb::DebugLog(L"ui: element with id %d not found", id);
    return found;
}

void SWindow::LogMiss(const std::wstring& name, const wchar_t* cls)
{
    if (cls) qb::DebugLog(L"ui: element '%ls' of class '%ls' not found", name.c_str(), cls);
    else qb::DebugLog(L"ui: element '%ls' not found", name.c_str());
}

// Moves the whole subtree to another host, or to none with null. On the way out each element runs
// OnDestroy, drops its timers and is reported while container_ is still the old host, parents
// before children. On the way in the children get OnCreate before their parent, so a parent's
// OnCreate finds them attached.
void SWindow::SetContainer(ISwndContainer* container)
{
    if (container_ == container) return;
    ISwndContainer* old = container_;
    if (old) {
        OnDestroy();
        timers_.clear();  // a timer belongs to the host it was started in
        old->OnElementDetached(this);
    }
    container_ = container;
    for (auto& child : children_) child->SetContainer(container);
    OnContainerChanged(old, container);
    if (container) OnCreate();
}

void SWindow::OnContainerChanged(ISwndContainer*, ISwndContainer*) {}

UiResources& SWindow::Resources() const { return container_ ? container_->Resources() : FallbackResources(); }

float SWindow::Scale() const { return container_ ? container_->Scale() : 1.0f; }

int SWindow::ScaleValue(int value) const { return static_cast<int>(std::lround(value * Scale())); }

// ---- building from XML ---------------------------------------------------------------

void SWindow::ApplyAttrs(const std::vector<XmlAttr>& attrs, const XmlNode* where)
{
    for (const auto& a : attrs) {
        if (a.name == L"class") continue;
        HRESULT hr = SetAttribute(a.name, a.value, true);
        if (hr == E_FAIL || hr == E_INVALIDARG)
            qb::DebugLog(L"ui: %ls: value '%ls' of attribute '%ls' cannot be read; default kept",
                         where ? where->Where().c_str() : L"(code)", a.value.c_str(), a.name.c_str());
    }
}

// Attributes are applied from weakest to strongest, so that a later one can override: the
// element's defaults, its style class, its own attributes. Body text is used only if none of these
// set a text. Returns false when a child could not be built.
bool SWindow::InitFromXml(const XmlNode* node)
{
    if (!node) return false;
    loading_ = true;
    if (const auto* defaults = Resources().ElementDefaults(node->name)) ApplyAttrs(*defaults, node);
    if (const wchar_t* cls = node->Attr(L"class")) {
        if (const auto* style = Resources().Style(cls)) ApplyAttrs(*style, node);
        else qb::DebugLog(L"ui: %ls: style class '%ls' not defined", node->Where().c_str(), cls);
    }
    ApplyAttrs(node->attrs, node);
    if (text_.empty() && !node->text.empty()) SetWindowText(Trim(node->text));
    bool ok = CreateChildren(node);
    loading_ = false;
    return ok;
}

SWindow* SWindow::CreateChild(const XmlNode* node) { return node ? CreateChild(node->name, node) : nullptr; }

SWindow* SWindow::CreateChild(const std::wstring& elementName, const XmlNode* node)
{
    if (!node) return nullptr;
    const ElementFactory& vocabulary = container_ ? container_->Vocabulary() : EmptyVocabulary();
    std::unique_ptr<SWindow> made = vocabulary.Create(elementName);
    if (!made) {
        qb::DebugLog(L"ui: %ls: unknown element <%ls>", node->Where().c_str(), elementName.c_str());
        return nullptr;
    }
    // Inserted before it reads its XML, since defaults, styles, scale and the vocabulary for its
    // own children come through the host. A failure removes it again with what it had built.
    SWindow* child = InsertChild(std::move(made));
    if (!child->InitFromXml(node)) {
        DestroyChild(child);
        return nullptr;
    }
    return child;
}

bool SWindow::CreateChildren(const XmlNode* node)
{
    for (const auto& c : node->children)
        if (!CreateChild(c.get())) return false;
    return true;
}

bool SWindow::CreateChildrenFromResource(const std::wstring& ref)
{
    XmlDoc doc;
    if (!Resources().LoadXml(ref, doc)) return false;
    // Children built before a failure remain, hence the layout request in either case.
    bool ok = CreateChildren(doc.Root());
    RequestRelayout();
    return ok;
}

} // namespace qbui
