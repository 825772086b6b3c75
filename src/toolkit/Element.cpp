/*
 * Builds, lays out, paints and routes input for a tree of UI elements in which each parent owns
 * its children. Markup nodes become elements through the host's vocabulary; an element is put into
 * the tree first and then takes its attributes, in layers, and its children. Positions run from
 * parent to child: a parent computes a rectangle for each child, and moving the child makes it
 * place its own children in turn. The host, reached through container_, supplies resources, scale,
 * focus, capture and timers, and changing it goes down the whole subtree. Events try the element's
 * own handlers before the host.
 */
#include "toolkit/Element.h"

#include <algorithm>
#include <cmath>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"

namespace qbui {

// ---- ElementFactory -----------------------------------------------------------

std::unique_ptr<SWindow> ElementFactory::Create(const std::wstring& name) const
{
    // A registered creator wins over the fallback, and null comes back when neither knows the
    // name. The spelling is stamped on here because SetAttribute needs it to map names before the
    // first attribute is read.
    auto it = creators_.find(name);
    std::unique_ptr<SWindow> element = it != creators_.end() ? it->second() : fallback ? fallback(name) : nullptr;
    if (element) element->SetSpelling(spelling_);
    return element;
}

namespace {

// One shared instance, built on first use, that also serves attribute parsing and text measuring
// while an element has no host.
UiResources& FallbackResources()
{
    static UiResources resources;  // fonts for elements outside any host
    return resources;
}

// Stands in for the host's vocabulary when CreateChild runs on an element without a host.
const ElementFactory& EmptyVocabulary()
{
    static const ElementFactory vocabulary;
    return vocabulary;
}

// The attribute name as the core reads it.
std::wstring CoreAttributeName(AttributeSpelling spelling, const std::wstring& lowerName)
{
    // The same word means different things in the two spellings: markup "padding" is stored as the
    // core's margin and markup "inset" as the core's padding. Names not listed pass through
    // unchanged.
    if (spelling == AttributeSpelling::Markup) {
        if (lowerName == L"padding") return L"margin";  // around a child in a box
        if (lowerName == L"inset") return L"padding";   // inside the box
    }
    return lowerName;
}

// Accepts "full", "wrap" or a number, and leaves `out` alone on failure. The sentinels share the
// int with real sizes, so the range check lets numbers down to kSizeFill through.
bool ParseSizeValue(const std::wstring& raw, int& out)
{
    std::wstring text = Trim(raw);
    if (text == L"full") return out = kSizeFill, true;
    if (text == L"wrap") return out = kSizeWrap, true;
    int v;
    if (!ParseInt(text, v) || v < kSizeFill) return false;
    out = v;
    return true;
}

} // namespace

// Reads two items (left, top) or four (left, top, right, bottom). For example "10,5,-10,@20" gives
// left 10, top 5, a right edge 10 short of the parent's, and a height of 20. Empty text is valid
// and yields a count of 0, which makes ComputePosition work from width and height instead. `out`
// is written only on success, so a bad value keeps the old position.
bool ParsePos(const std::wstring& text, PosSpec& out)
{
    PosSpec spec;
    std::wstring trimmed = Trim(text);
    if (trimmed.empty()) {
        out = spec;
        return true;
    }
    auto parts = SplitList(trimmed, L',');
    if (parts.size() != 2 && parts.size() != 4) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::wstring p = parts[i];
        PosItem item;
        // One leading sign character picks the reference edge and is cut off. The minus is such a
        // sign, not arithmetic: "-10" becomes kind '-' with value 10, and "--10" fails the check
        // for negative values below.
        if (!p.empty() && (p[0] == L'-' || p[0] == L'[' || p[0] == L']' || p[0] == L'@' || p[0] == L'%')) {
            item.kind = p[0];
            p.erase(0, 1);
        }
        if (item.kind == L'@' && i < 2) return false;  // a size only makes sense for the far edge
        if (p.empty()) return false;
        wchar_t* end = nullptr;
        item.value = wcstof(p.c_str(), &end);
        // Leftover characters, as in "10px", stop `end` short of the terminator and reject the
        // whole position.
        if (!end || *end || item.value < 0 || item.value > 100000) return false;
        spec.items[i] = item;
    }
    spec.count = static_cast<int>(parts.size());
    out = spec;
    return true;
}

// ---- SWindow: tree ----------------------------------------------------------------

SWindow::SWindow() = default;

SWindow::~SWindow()
{
    // Drops the timers while the host they were started in is still known.
    timers_.clear();
    // Deleted while still in a host: the host forgets it (hover, focus).
    if (container_) container_->OnElementDetached(this);
    // Children outlive this destructor's first steps, so their link to the half-destroyed parent
    // is cut before they are deleted.
    for (auto& child : children_) child->parent_ = nullptr;
    children_.clear();
}

// Takes ownership and returns a plain pointer that stays owned by children_. A negative index, or
// one at or past the end, appends. No layout is requested here; callers do that.
SWindow* SWindow::InsertChild(std::unique_ptr<SWindow> child, int index)
{
    if (!child) return nullptr;
    SWindow* inserted = child.get();
    inserted->parent_ = this;
    if (index < 0 || static_cast<size_t>(index) >= children_.size()) children_.push_back(std::move(child));
    else children_.insert(children_.begin() + index, std::move(child));
    // Comes after the child is linked in, because this can run its OnCreate, which may then use
    // the parent and siblings.
    inserted->SetContainer(container_);
    return inserted;
}

// Hands ownership back to the caller, or returns null when `child` is not a direct child. Siblings
// are repainted but keep their rectangles until the next layout.
std::unique_ptr<SWindow> SWindow::RemoveChild(SWindow* child)
{
    auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    // Detaches while parent_ is still set, so OnDestroy in the subtree can still reach the tree.
    child->SetContainer(nullptr);
    std::unique_ptr<SWindow> removed = std::move(*it);
    children_.erase(it);
    removed->parent_ = nullptr;
    Invalidate();
    return removed;
}

// The returned owner is a temporary, so the child is deleted before this function returns.
bool SWindow::DestroyChild(SWindow* child) { return RemoveChild(child) != nullptr; }

// Goes through RemoveChild one at a time, last child first, so each gets its OnDestroy and the
// host forgets it.
void SWindow::DestroyAllChildren()
{
    while (!children_.empty()) DestroyChild(children_.back().get());
}

// Later siblings paint over earlier ones and are hit first, so the top is the end of the list:
// with A, B, C, raising A gives B, C, A. The order also decides which sibling is "previous" for
// '[' and ']' positions at the next layout.
void SWindow::BringToTop()
{
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it == siblings.end()) return;
    std::rotate(it, it + 1, siblings.end());
    Invalidate();
}

// Checks the direct children first, then goes through each child's subtree in turn, so a near
// match beats a deeper one in the same subtree. Depth 1 means direct children, 2 adds
// grandchildren, and 0 or a negative number sets no limit.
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
    // Elements without a name hold an empty string, so an empty search would otherwise match the
    // first of them.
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

// Same search order and depth rules as CollectByName. It stays quiet on a miss because the
// recursion misses in subtrees on its way to a hit; FindChildByID does the logging.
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

// Moves the subtree to another host, or to none. On leaving, a parent's OnDestroy runs before its
// children's; on arrival, the children's OnCreate runs before the parent's. Setting the same host
// again does nothing, so neither is repeated.
void SWindow::SetContainer(ISwndContainer* container)
{
    if (container_ == container) return;
    ISwndContainer* old = container_;
    if (old) {
        // Runs while container_ still points to the old host, so overrides can release what they
        // hold there.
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

// Turns layout units into pixels, rounding halves away from zero: 3 at scale 1.5 is 4.5 and
// becomes 5.
int SWindow::ScaleValue(int value) const { return static_cast<int>(std::lround(value * Scale())); }

// ---- building -----------------------------------------------------------------------

void SWindow::ApplyAttrs(const std::vector<XmlAttr>& attrs, const XmlNode* where)
{
    // One unreadable value does not stop the rest. "class" is skipped because InitFromXml has
    // already looked up its style.
    for (const auto& a : attrs) {
        if (a.name == L"class") continue;
        HRESULT hr = SetAttribute(a.name, a.value, true);
        // S_FALSE, the answer for a name SWindow does not know, is not logged.
        if (hr == E_FAIL || hr == E_INVALIDARG)
            qb::DebugLog(L"ui: %ls: value '%ls' of attribute '%ls' cannot be read; default kept",
                         where ? where->Where().c_str() : L"(code)", a.value.c_str(), a.name.c_str());
    }
}

// Applies three layers, each overriding the one before: the defaults for the node's element name,
// the style named by "class", then the node's own attributes. Returns false when a descendant
// cannot be created, and the caller then discards this element.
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
    // Text between the tags is a fallback: a "text" attribute from one of the layers wins.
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
    // Inserted before its markup is read, so that resources, scale, named ids and the vocabulary
    // for nested elements come from the real host. OnCreate therefore runs before the attributes
    // are set.
    SWindow* child = InsertChild(std::move(made));
    if (!child->InitFromXml(node)) {
        // Failure travels upward: an unknown element deep inside makes each enclosing CreateChild
        // drop its own element too.
        DestroyChild(child);
        return nullptr;
    }
    return child;
}

// Stops at the first failure; children made before it stay in place.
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
    // The root node is just a wrapper: its children are added here, the root itself is not. Layout
    // is requested even after a failure, since some children may already have been added.
    bool ok = CreateChildren(doc.Root());
    RequestRelayout();
    return ok;
}

// ---- attributes -------------------------------------------------------------------------

HRESULT SWindow::SetAttribute(const std::wstring& rawName, const std::wstring& rawValue, bool loading)
{
    // Names are compared in lower case after spelling is mapped, and resource references in the
    // value are resolved before parsing.
    std::wstring key = CoreAttributeName(spelling_, qb::ToLower(rawName));
    std::wstring value = Resources().Resolve(rawValue);
    // `layout` marks attributes that change geometry. While loading, neither relayout nor repaint
    // is requested, so code that loads in bulk must ask for layout afterwards.
    bool layout = false, ok = true;
    if (key == L"name") {
        name_ = value;
        // A name can bring a predefined id, but an id already set is kept, and an "id" attribute
        // read later overwrites this one.
        if (id_ == 0 && container_) id_ = container_->Vocabulary().NamedId(value);
    } else if (key == L"id") {
        ok = ParseInt(value, id_);
    } else if (key == L"text") {
        SetWindowText(value);
    } else if (key == L"tip" || key == L"tooltip") {
        tip_ = value;
    } else if (key == L"show" || key == L"visible") {
        bool v;
        if ((ok = ParseBool(value, v))) {
            visible_ = v;
            layout = true;
        }
    } else if (key == L"enable" || key == L"enabled") {
        bool v;
        if ((ok = ParseBool(value, v))) EnableWindow(v, !loading);
    } else if (key == L"pos") {
        // The chained assignment asks for a layout only when the value was readable.
        layout = ok = ParsePos(value, pos_);
    } else if (key == L"offset") {
        layout = ok = ParseFloatPair(value, offsetX_, offsetY_);
    } else if (key == L"width") {
        layout = ok = ParseSizeValue(value, width_);
    } else if (key == L"height") {
        layout = ok = ParseSizeValue(value, height_);
    } else if (key == L"size") {
        auto parts = SplitList(value, L',');
        int w, h;
        // Both halves go into locals first, so "100,x" changes neither width nor height.
        if ((ok = parts.size() == 2 && ParseSizeValue(parts[0], w) && ParseSizeValue(parts[1], h))) {
            width_ = w;
            height_ = h;
            layout = true;
        }
    } else if (key == L"float") {
        layout = ok = ParseBool(value, floating_);
    } else if (key == L"padding" || key == L"inset") {
        layout = ok = ParseRect(value, padding_);
    } else if (key == L"padding_left" || key == L"padding_top" || key == L"padding_right" || key == L"padding_bottom") {
        int v;
        if ((ok = ParseInt(value, v))) {
            LONG* edge = key == L"padding_left" ? &padding_.left : key == L"padding_top" ? &padding_.top
                       : key == L"padding_right" ? &padding_.right : &padding_.bottom;
            *edge = v;
            layout = true;
        }
    } else if (key == L"margin") {
        layout = ok = ParseRect(value, margin_);
    } else if (key == L"colorbkgnd" || key == L"bkcolor") {
        ok = ParseColor(value, bkColor_);
    } else if (key == L"colorborder" || key == L"bordercolor") {
        ok = ParseColor(value, borderColor_);
    } else if (key == L"bordersize") {
        ok = ParseInt(value, borderSize_) && borderSize_ >= 0 && borderSize_ < 100;
    } else if (key == L"colortext" || key == L"textcolor") {
        ok = ParseColor(value, textColor_);
    } else if (key == L"font") {
        int index;
        FontSpec spec;
        // A bare number picks a font from the resource table by index; other text is parsed as a
        // font description. font_ changes only once one of them succeeds.
        if (ParseInt(value, index)) {
            ok = Resources().IndexedFont(index, spec);
        } else {
            ok = ParseFontSpec(value, spec);
        }
        if (ok) {
            font_ = spec;
            hasFont_ = true;
        }
    } else if (key == L"align") {
        // DT_LEFT is 0, so 0 cannot signal an unknown word and 0xFFFF does instead. For the same
        // reason the whole group is cleared first: or-ing in DT_LEFT would not switch DT_CENTER
        // off. "valign" follows the same pattern, as DT_TOP is 0 too.
        UINT h = value == L"left" ? DT_LEFT : value == L"center" ? DT_CENTER : value == L"right" ? DT_RIGHT : 0xFFFF;
        if ((ok = h != 0xFFFF)) textFormat_ = (textFormat_ & ~(DT_LEFT | DT_CENTER | DT_RIGHT)) | h;
    } else if (key == L"valign") {
        UINT v = value == L"top" ? DT_TOP : value == L"center" || value == L"vcenter" ? DT_VCENTER : value == L"bottom" ? DT_BOTTOM : 0xFFFF;
        if ((ok = v != 0xFFFF)) textFormat_ = (textFormat_ & ~(DT_TOP | DT_VCENTER | DT_BOTTOM)) | v;
    } else if (key == L"multilines" || key == L"multiline") {
        bool v;
        if ((ok = ParseBool(value, v))) {
            // DT_VCENTER works only together with DT_SINGLELINE, so both go. Switching back to a
            // single line does not bring vertical centring back.
            if (v) textFormat_ = (textFormat_ & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK;
            else textFormat_ = (textFormat_ & ~DT_WORDBREAK) | DT_SINGLELINE;
        }
    } else if (key == L"skin") {
        SkinPtr skin = Resources().GetSkin(value);
        if ((ok = skin != nullptr)) skin_ = skin;
    } else if (key == L"bkimage") {
        SkinPtr skin = Resources().ImageSkin(value);
        if ((ok = skin != nullptr)) bkImage_ = skin;
    } else if (key == L"alpha") {
        int v;
        if ((ok = ParseInt(value, v) && v >= 0 && v <= 255)) alpha_ = static_cast<BYTE>(v);
    } else if (key == L"cursor") {
        cursor_ = value == L"hand" ? IDC_HAND : value == L"arrow" ? IDC_ARROW : value == L"ibeam" ? IDC_IBEAM : nullptr;
        ok = cursor_ != nullptr;
    } else if (key == L"focusable") {
        ok = ParseBool(value, focusable_);
    } else if (key == L"msgtransparent" || key == L"mouse") {
        bool v;
        // The two names have opposite senses: mouse="false" equals msgtransparent="true".
        if ((ok = ParseBool(value, v))) msgTransparent_ = key == L"mouse" ? !v : v;
    } else if (key == L"tag") {
        int v;
        if ((ok = ParseInt(value, v))) tag_ = static_cast<UINT_PTR>(v);
    } else if (key == L"virtualwnd") {
        virtualWnd_ = value;
    } else {
        // Unknown names are kept so that GetAttribute can return them; S_FALSE tells an override
        // or caller that nothing here acted on them.
        extra_[key] = value;
        return S_FALSE;
    }
    // Leaves before the value is recorded, so GetAttribute keeps returning the last accepted one.
    if (!ok) return E_FAIL;
    extra_[key] = value;
    if (layout && !loading) RequestRelayout();
    if (!loading) Invalidate();
    return S_OK;
}

// Returns the value after resource references were resolved, and an empty string both for an unset
// attribute and for one set to empty. Values are filed under the core's names.
std::wstring SWindow::GetAttribute(const std::wstring& name) const
{
    auto it = extra_.find(qb::ToLower(name));
    return it == extra_.end() ? std::wstring() : it->second;
}

// Repaints without a new layout, so an element sized to its text keeps its rectangle until the
// next one.
void SWindow::SetWindowText(const std::wstring& text)
{
    text_ = text;
    Invalidate();
}

// The nearest setting wins, starting with this element and going up through its ancestors.
std::wstring SWindow::FindVirtualWnd() const
{
    for (const SWindow* w = this; w; w = w->parent_)
        if (!w->virtualWnd_.empty()) return w->virtualWnd_;
    return {};
}

// ---- state --------------------------------------------------------------------------------

void SWindow::SetVisible(bool visible, bool redraw)
{
    if (visible_ == visible) return;
    if (!visible && container_) container_->OnElementHidden(this);  // drop hover, capture, focus inside
    visible_ = visible;
    RequestRelayout();
    if (redraw) {
        // Invalidate ignores a hidden element, so after hiding, the uncovered area has to be
        // repainted through the parent.
        if (parent_) parent_->Invalidate();
        else Invalidate();
    }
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
    for (const SWindow* w = this; w; w = checkParents ? w->parent_ : nullptr)
        if (w->state_ & kStateDisabled) return true;
    return false;
}

void SWindow::SetCheck(bool checked) { ModifyState(checked ? unsigned(kStateChecked) : 0u, checked ? 0u : unsigned(kStateChecked)); }

// Removes first and adds second, so a bit in both masks ends up set. OnStateChanged runs after
// state_ is updated, and not at all when nothing changed.
void SWindow::ModifyState(unsigned add, unsigned remove, bool redraw)
{
    unsigned old = state_;
    state_ = (state_ & ~remove) | add;
    if (old == state_) return;
    OnStateChanged(old, state_);
    if (redraw) Invalidate();
}

void SWindow::OnStateChanged(unsigned, unsigned) {}

void SWindow::SetFocus()
{
    if (container_) container_->SetFocusElement(this);
}

bool SWindow::IsFocused() const { return container_ && container_->GetFocusElement() == this; }

void SWindow::SetCapture()
{
    if (container_) container_->SetCaptureElement(this);
}

void SWindow::ReleaseCapture()
{
    if (container_) container_->ReleaseCaptureElement(this);
}

// Returns false outside a host. The registration held in timers_ is what keeps the timer alive, so
// erasing the entry ends it.
bool SWindow::StartTimer(UINT id, UINT elapseMs)
{
    if (!container_) return false;
    timers_.erase(id);  // set again: restarts with the new period
    Registration timer = container_->SetElementTimer(this, id, elapseMs);
    if (!timer) return false;
    timers_[id] = std::move(timer);
    return true;
}

void SWindow::StopTimer(UINT id) { timers_.erase(id); }

// ---- geometry ------------------------------------------------------------------------------

RECT SWindow::GetPaddedRect() const
{
    // Padding larger than the element collapses to an empty rectangle instead of an inverted one:
    // 20 wide from 0 with 15 on each side gives left 15 and right 5, and right is then raised to
    // 15.
    RECT r = rect_;
    r.left += ScaleValue(padding_.left);
    r.top += ScaleValue(padding_.top);
    r.right -= ScaleValue(padding_.right);
    r.bottom -= ScaleValue(padding_.bottom);
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

void SWindow::Move(const RECT& rect)
{
    // Both comparisons need the old rectangle, so they come before it is overwritten.
    bool sized = (rect.right - rect.left) != (rect_.right - rect_.left) || (rect.bottom - rect.top) != (rect_.bottom - rect_.top);
    bool moved = !EqualRect(&rect, &rect_);
    if (moved) Invalidate();
    rect_ = rect;
    if (moved) {
        // The first call covers the old place, this one the new. Children hold rectangles in the
        // same coordinates as their parent, so even a move without resizing has to place them
        // again.
        Invalidate();
        UpdateChildrenPosition();
    }
    if (sized) OnSize();
}

// Negative values are the fill and wrap sentinels and must pass through unscaled.
int SWindow::FixedWidth() const { return width_ >= 0 ? ScaleValue(width_) : width_; }
int SWindow::FixedHeight() const { return height_ >= 0 ? ScaleValue(height_) : height_; }

RECT SWindow::Margin() const
{
    return {ScaleValue(margin_.left), ScaleValue(margin_.top), ScaleValue(margin_.right), ScaleValue(margin_.bottom)};
}

// The content size is the larger of the skin's frame and the text plus padding: text 80 wide with
// 10 of padding needs 90, but a 100-wide skin makes it 100. A fixed size overrides that, and
// "full" takes the hint when it is positive. Children are not counted.
SIZE SWindow::GetDesiredSize(int widthHint, int heightHint)
{
    SIZE size{0, 0};
    SIZE content{0, 0};
    if (skin_) content = skin_->FrameSize(), content.cx = ScaleValue(content.cx), content.cy = ScaleValue(content.cy);
    if (!text_.empty()) {
        SRenderTarget measure;
        int pad = ScaleValue(padding_.left + padding_.right);
        SIZE t = measure.MeasureText(text_, GetFont(), textFormat_, widthHint > 0 ? widthHint - pad : 0);
        content.cx = std::max(content.cx, t.cx + pad);
        content.cy = std::max(content.cy, t.cy + ScaleValue(padding_.top + padding_.bottom));
    }
    int w = FixedWidth(), h = FixedHeight();
    size.cx = w >= 0 ? w : (w == kSizeFill && widthHint > 0 ? widthHint : content.cx);
    size.cy = h >= 0 ? h : (h == kSizeFill && heightHint > 0 ? heightHint : content.cy);
    return size;
}

namespace {

// Resolves one coordinate along one axis. In a parent from 100 to 300 at scale 1.5, "-10" gives
// 300 - 15 = 285. A percentage is not scaled, because the parent's extent is already in pixels:
// "%25" gives 100 + 50 = 150.
int ResolveCoord(const PosItem& item, int start, int end, int prevStart, int prevEnd, float scale)
{
    int v = static_cast<int>(std::lround(item.value * scale));
    switch (item.kind) {
    case L'-': return end - v;
    case L'[': return prevEnd + v;
    case L']': return prevStart + v;
    case L'%': return start + static_cast<int>(std::lround((end - start) * item.value / 100.0f));
    default: return start + v;
    }
}

} // namespace

RECT SWindow::ComputePosition(const RECT& parent, const RECT* prev)
{
    RECT p = parent;
    // The first child has no predecessor, so '[' and ']' count from an empty rectangle at the
    // parent's top left corner.
    RECT before = prev ? *prev : RECT{p.left, p.top, p.left, p.top};
    float scale = Scale();
    int pw = p.right - p.left, ph = p.bottom - p.top;
    RECT r;
    if (pos_.count == 0) {
        int w = FixedWidth(), h = FixedHeight();
        // Measures only when a side wraps, since GetDesiredSize may have to measure text.
        SIZE want = (w == kSizeWrap || h == kSizeWrap) ? GetDesiredSize(pw, ph) : SIZE{0, 0};
        r.left = p.left;
        r.top = p.top;
        r.right = w >= 0 ? p.left + w : w == kSizeWrap ? p.left + want.cx : p.right;
        r.bottom = h >= 0 ? p.top + h : h == kSizeWrap ? p.top + want.cy : p.bottom;
    } else {
        r.left = ResolveCoord(pos_.items[0], p.left, p.right, before.left, before.right, scale);
        r.top = ResolveCoord(pos_.items[1], p.top, p.bottom, before.top, before.bottom, scale);
        if (pos_.count == 4) {
            const PosItem& x2 = pos_.items[2];
            const PosItem& y2 = pos_.items[3];
            r.right = x2.kind == L'@' ? r.left + static_cast<int>(std::lround(x2.value * scale))
                                      : ResolveCoord(x2, p.left, p.right, before.left, before.right, scale);
            r.bottom = y2.kind == L'@' ? r.top + static_cast<int>(std::lround(y2.value * scale))
                                       : ResolveCoord(y2, p.top, p.bottom, before.top, before.bottom, scale);
        } else {
            SIZE want = GetDesiredSize(pw, ph);
            int w = FixedWidth(), h = FixedHeight();
            // "full" here means up to the parent's far edge, not the parent's whole width:
            // starting at 50 in a parent 200 wide gives 150, where the desired size would stick
            // out by 50.
            r.right = w == kSizeFill ? p.right : r.left + want.cx;
            r.bottom = h == kSizeFill ? p.bottom : r.top + want.cy;
        }
        // The offset is a fraction of the element's own size, which allows centring: at "%50" in a
        // parent 200 wide, an element 80 wide starts at 100, and an offset of -0.5 shifts it to
        // 60..140. It applies only when a position is given.
        int dx = static_cast<int>(std::lround(offsetX_ * (r.right - r.left)));
        int dy = static_cast<int>(std::lround(offsetY_ * (r.bottom - r.top)));
        OffsetRect(&r, dx, dy);
    }
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Places children in list order, since each may refer to the one before it. Hidden children are
// placed as well and count as the previous sibling.
void SWindow::UpdateChildrenPosition()
{
    RECT area = GetPaddedRect();
    const RECT* prev = nullptr;
    RECT prevRect{};
    for (auto& child : children_) {
        RECT r = child->ComputePosition(area, prev);
        child->Move(r);
        prevRect = child->rect_;
        prev = &prevRect;
    }
}

void SWindow::RequestRelayout()
{
    // Kept to see whether the parent moved this element; if it did, Move has already placed the
    // children.
    RECT before = rect_;
    if (parent_) parent_->UpdateChildrenPosition();
    else if (container_) container_->RequestLayout();
    // Unmoved, this element still places its own children (one may be new).
    if (EqualRect(&before, &rect_)) UpdateChildrenPosition();
    Invalidate();
}

// ---- painting ------------------------------------------------------------------------------

void SWindow::Invalidate() { InvalidateRect(rect_); }

// Does nothing without a host, for an empty rectangle, or when the element or an ancestor is
// hidden.
void SWindow::InvalidateRect(const RECT& rect)
{
    if (container_ && IsVisible(true) && !IsRectEmpty(&rect)) container_->InvalidateHostRect(rect);
}

void SWindow::PaintTree(IRenderTarget& target, const RECT& dirty)
{
    if (!visible_) return;
    RECT visible;
    // The intersection is just a test for skipping; the clip below is the element's full
    // rectangle. Both early returns come before the push, so clips stay balanced.
    if (!IntersectRect(&visible, &rect_, &dirty)) return;
    target.PushClipRect(rect_);
    OnPaint(target);
    PaintChildren(target, dirty);
    // Drawn after the children so that they cannot cover the focus frame.
    if (IsFocused()) DrawFocus(target);
    target.PopClip();
}

void SWindow::PaintChildren(IRenderTarget& target, const RECT& dirty)
{
    for (auto& child : children_) child->PaintTree(target, dirty);
}

void SWindow::DrawBackground(IRenderTarget& target, const RECT& rect)
{
    // Layers go from back to front: colour, image, skin, border. A colour whose top byte, its
    // alpha, is 0 is skipped. alpha_ affects the image and the skin, not the fill or the border.
    if (bkColor_ >> 24) target.FillSolidRect(rect, bkColor_);
    if (bkImage_) bkImage_->Draw(target, rect, 0, alpha_);
    DrawSkin(target, rect);
    if (borderSize_ > 0 && (borderColor_ >> 24)) target.DrawRectangle(rect, borderColor_, ScaleValue(borderSize_));
}

void SWindow::DrawSkin(IRenderTarget& target, const RECT& rect)
{
    if (skin_) skin_->Draw(target, rect, FrameForState(state_, skin_->Frames()), alpha_);
}

void SWindow::OnPaint(IRenderTarget& target)
{
    DrawBackground(target, rect_);
    if (!text_.empty()) DrawText(target, text_, GetPaddedRect(), textFormat_);
}

void SWindow::DrawText(IRenderTarget& target, const std::wstring& text, RECT rect, UINT format)
{
    Color color = textColor_;
    // Keeps the colour's own alpha and replaces the rest with grey: 0xFF102030 becomes 0xFF999999.
    // A disabled ancestor counts too.
    if (IsDisabled(true)) color = (color & 0xFF000000) | 0x999999;
    target.DrawText(text, rect, GetFont(), color, format);
}

void SWindow::DrawFocus(IRenderTarget& target)
{
    // Pulled in by one pixel so the frame stays within the clip set by PaintTree.
    RECT r = rect_;
    InflateRect(&r, -1, -1);
    target.DrawRectangle(r, 0xC03C7FD0, 1);
}

HFONT SWindow::GetFont() const
{
    return Resources().GetFont(hasFont_ ? font_ : Resources().DefaultFont(), Scale());
}

// ---- input ----------------------------------------------------------------------------------

SWindow* SWindow::HitTest(POINT pt)
{
    if (!visible_ || !PtInRect(&rect_, pt)) return nullptr;
    // Runs against the paint order, so the child drawn on top wins. A child's area outside this
    // rectangle cannot be hit, just as it is not painted.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (SWindow* hit = (*it)->HitTest(pt)) return hit;
    // A transparent element gives up its own area but not its children, which were asked first.
    // Null lets the parent try the siblings beneath.
    return msgTransparent_ ? nullptr : this;
}

// Matches the exact class name, case included, so a derived class that reports its own name is not
// decorative unless it overrides this.
bool SWindow::IsDecorative() const
{
    static const wchar_t* const kinds[] = {L"window", L"caption", L"text", L"img", L"hr", L"page", L"Control",
                                           L"Container", L"VerticalLayout", L"HorizontalLayout", L"Label", L"Text"};
    for (const wchar_t* k : kinds)
        if (wcscmp(GetObjectClass(), k) == 0) return true;
    return false;
}

LRESULT SWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Assumed handled; the branches that do not use the message set it back to false.
    handled = true;
    switch (message) {
    case WM_LBUTTONDOWN:
    // Windows sends this in place of the second button-down, so treating it as a press lets two
    // fast clicks count as two.
    case WM_LBUTTONDBLCLK:
        pressedInside_ = true;
        if (focusable_) SetFocus();
        // Capture brings the button-up here even when the mouse is released elsewhere.
        SetCapture();
        ModifyState(kStatePressed, 0);
        return 0;
    case WM_LBUTTONUP: {
        // A click needs both ends: the press must have begun here and the release must fall
        // inside. State and capture are reset first, so OnClicked sees a released element.
        bool wasPressed = pressedInside_;
        pressedInside_ = false;
        ReleaseCapture();
        ModifyState(0, kStatePressed);
        // The casts keep the sign: with capture the mouse can be left of or above the window, and
        // 0xFFF6 must read as -10, not 65526.
        POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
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

// Fills in the sender, then runs matching handlers in subscription order until one reports the
// event handled; the host is asked last.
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
        // Returns without touching members again, so a handler that destroys this element must
        // report the event handled; otherwise the code goes on to read container_.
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
