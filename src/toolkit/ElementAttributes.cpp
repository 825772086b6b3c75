// Every attribute an element reads, in both vocabularies' spellings: the
// layout vocabulary's names are the core's; the markup vocabulary spells
// the space around a child "padding" and the space inside "inset".
#include "toolkit/Element.h"

#include "toolkit/Accessible.h"

#include "foundation/DebugLog.h"
#include "foundation/Text.h"

namespace qbui {

namespace {

// The attribute name as the core reads it.
std::wstring CoreAttributeName(AttributeSpelling spelling, const std::wstring& lowerName)
{
    // Both tests look at the name as written, so a markup "inset" becomes "padding" and stops
    // there instead of being turned on into "margin". Names outside these two pass through
    // unchanged, which is why a markup element also understands a literal "margin".
    if (spelling == AttributeSpelling::Markup) {
        if (lowerName == L"padding") return L"margin";  // around a child in a box
        if (lowerName == L"inset") return L"padding";   // inside the box
    }
    return lowerName;
}

// Reads one size: "full", "wrap" or a whole number. The two words are stored as the sentinels
// kSizeFill and kSizeWrap, which share the int with real sizes; FixedWidth and FixedHeight tell
// them apart by sign. On failure `out` is left untouched.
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


// Each branch parses into its member and reports through two flags: `ok` decides between S_OK and
// E_FAIL, and `layout` marks values that can change placement. The work common to the branches,
// recording the text and asking for layout and paint, is done once at the end.
HRESULT SWindow::SetAttribute(const std::wstring& rawName, const std::wstring& rawValue, bool loading)
{
    std::wstring key = CoreAttributeName(spelling_, qb::ToLower(rawName));
    // Resource references are resolved before any branch sees the value, so the text recorded for
    // GetAttribute is the resolved one too.
    std::wstring value = Resources().Resolve(rawValue);
    bool layout = false, ok = true;
    if (key == L"name") {
        name_ = value;
        // The vocabulary's id only fills an empty slot. With "id" given first it is kept, and with
        // "id" given later it overwrites the named one, so an explicit id wins in either order.
        if (id_ == 0 && container_) id_ = container_->Vocabulary().NamedId(value);
    } else if (key == L"id") {
        ok = ParseInt(value, id_);
    } else if (key == L"text") {
        // Goes through the virtual setter rather than writing text_, so a class that overrides
        // SetWindowText also sees text coming from a layout.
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
        // The state changes during loading too; only the repaint is held back.
        if ((ok = ParseBool(value, v))) EnableWindow(v, !loading);
    } else if (key == L"pos") {
        // ParsePos writes pos_ only on success, so a malformed value keeps the old placement and,
        // with `layout` false, triggers no relayout.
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
        // Both halves must parse before either is stored: "100,abc" fails and leaves the old width
        // as well as the old height.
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
            // Changes one edge and keeps the other three, so padding_left after padding refines
            // it, while a later padding replaces all four.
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
        // A plain integer is taken as an index into the resource fonts, and anything else as a
        // font description. The result goes to a local first, so a failed lookup leaves font_ and
        // hasFont_ as they were.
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
        // DT_LEFT is 0, so zero cannot stand for an unknown word; 0xFFFF does. For the same reason
        // the old alignment bits must be cleared before the new one is added, as adding DT_LEFT
        // alone would change nothing.
        UINT h = value == L"left" ? DT_LEFT : value == L"center" ? DT_CENTER : value == L"right" ? DT_RIGHT : 0xFFFF;
        if ((ok = h != 0xFFFF)) textFormat_ = (textFormat_ & ~(DT_LEFT | DT_CENTER | DT_RIGHT)) | h;
    } else if (key == L"valign") {
        UINT v = value == L"top" ? DT_TOP : value == L"center" || value == L"vcenter" ? DT_VCENTER : value == L"bottom" ? DT_BOTTOM : 0xFFFF;
        if ((ok = v != 0xFFFF)) textFormat_ = (textFormat_ & ~(DT_TOP | DT_VCENTER | DT_BOTTOM)) | v;
    } else if (key == L"multilines" || key == L"multiline") {
        bool v;
        if ((ok = ParseBool(value, v))) {
            // DrawText honours DT_VCENTER only together with DT_SINGLELINE, so both are dropped
            // when wrapping is turned on.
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
        // "mouse" states the opposite of "msgtransparent": mouse="false" makes the element
        // transparent to hits.
        if ((ok = ParseBool(value, v))) msgTransparent_ = key == L"mouse" ? !v : v;
    } else if (key == L"tag") {
        int v;
        if ((ok = ParseInt(value, v))) tag_ = static_cast<UINT_PTR>(v);
    } else if (key == L"accrole") {
        ok = ParseAccessibleRole(value, accRole_);
    } else if (key == L"accname") {
        accName_ = value;
    } else if (key == L"virtualwnd") {
        virtualWnd_ = value;
    } else {
        // An unknown name is kept as text and touches neither layout nor painting.
        extra_[key] = value;
        return S_FALSE;
    }
    // Leaves before the text is recorded, so GetAttribute goes on returning the last accepted
    // value.
    if (!ok) return E_FAIL;
    extra_[key] = value;
    // While loading, neither layout nor paint is requested here, which spares a pass over the tree
    // for each attribute read.
    if (layout && !loading) RequestRelayout();
    if (!loading) Invalidate();
    return S_OK;
}

// Returns the text last accepted by SetAttribute, not the live member: after SetVisible(false),
// "visible" still reads as it was written. A name never set gives an empty string, and aliases
// such as "show" and "visible" are recorded separately.
std::wstring SWindow::GetAttribute(const std::wstring& name) const
{
    auto it = extra_.find(qb::ToLower(name));
    return it == extra_.end() ? std::wstring() : it->second;
}

void SWindow::SetWindowText(const std::wstring& text)
{
    if (text_ == text) return;
    text_ = text;
    Invalidate();
    // An explicit accName_ outranks the text in AccessibleName, so with one set the spoken name
    // has not changed and readers are not told.
    if (accName_.empty()) NotifyAccessible(EVENT_OBJECT_NAMECHANGE);
}

std::wstring SWindow::FindVirtualWnd() const
{
    // Starts at this element, so its own name wins over those of its ancestors.
    for (const SWindow* w = this; w; w = w->parent_)
        if (!w->virtualWnd_.empty()) return w->virtualWnd_;
    return {};
}

} // namespace qbui
