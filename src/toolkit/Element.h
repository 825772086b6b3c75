#pragma once
// The element tree: SWindow is the base of every element of a layout. An
// element owns its children, is placed by its "pos" (or by a box layout),
// draws its background, skin and text, and fires events by name and id.
// The element's jobs live in files of their own: ElementTree.cpp (children,
// lookup, the host, building from XML), ElementAttributes.cpp (every
// attribute of both vocabularies, read in one place), ElementLayout.cpp
// (placement), ElementPaint.cpp (drawing), ElementInput.cpp (state,
// mouse and keys, timers, events) and ElementAccessibility.cpp (what screen
// readers are told).
#include <windows.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Container.h"
#include "toolkit/ElementFactory.h"
#include "toolkit/Events.h"
#include "toolkit/LoopHooks.h"
#include "toolkit/Placement.h"
#include "toolkit/Registration.h"
#include "toolkit/Render.h"
#include "toolkit/UiResources.h"
#include "toolkit/Values.h"
#include "toolkit/XmlDoc.h"

namespace qbui {

class AccessibleContent;

// Declares an element class's name; it also answers to its bases' names.
#define QBUI_CLASS_NAME(ThisClass, BaseClass, elementName)                                                 \
public:                                                                                                    \
    static const wchar_t* ClassName() { return elementName; }                                               \
    const wchar_t* GetObjectClass() const override { return elementName; }                                  \
    bool IsClass(const wchar_t* n) const override { return wcscmp(n, elementName) == 0 || BaseClass::IsClass(n); }

class SWindow {
public:
    SWindow();
    virtual ~SWindow();
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    static const wchar_t* ClassName() { return L"window"; }
    virtual const wchar_t* GetObjectClass() const { return L"window"; }
    virtual bool IsClass(const wchar_t* name) const { return wcscmp(name, L"window") == 0; }

    // ---- tree ----
    SWindow* GetParent() const { return parent_; }
    // True for the ancestor itself and for anything below it.
    bool IsWithin(const SWindow* ancestor) const;
    size_t GetChildrenCount() const { return children_.size(); }
    SWindow* GetChild(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
    // Takes ownership and returns the child; index beyond the end (or -1) appends.
    SWindow* InsertChild(std::unique_ptr<SWindow> child, int index = -1);
    // Detaches without destroying and hands the child back (empty when it is not a child).
    std::unique_ptr<SWindow> RemoveChild(SWindow* child);
    bool DestroyChild(SWindow* child);
    void DestroyAllChildren();
    void BringToTop();  // last among its siblings: drawn last, hit first
    // Appends a child, places it (container style) and returns it.
    template <typename T>
    T* Add(std::unique_ptr<T> child)
    {
        T* added = child.get();
        InsertChild(std::move(child));
        if (added) RequestRelayout();
        return added;
    }
    SWindow* FindSubControl(const std::wstring& name) const { return FindChildByName(name); }
    // Lookup at any depth (depth -1) in document order; logs a miss.
    SWindow* FindChildByName(const std::wstring& name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    template <typename T>
    T* FindChildByName2(const std::wstring& name, int depth = -1) const
    {
        SWindow* found = FindChildByName(name, depth);
        if (found && !found->IsClass(T::ClassName())) {
            LogMiss(name, T::ClassName());
            return nullptr;
        }
        return static_cast<T*>(found);
    }
    // Same lookups without the log line, for optional elements.
    SWindow* FindChildByNameQuiet(const std::wstring& name, int depth = -1) const;

    ISwndContainer* GetContainer() const { return container_; }
    void SetContainer(ISwndContainer* container);  // this element and its subtree
    UiResources& Resources() const;
    float Scale() const;

    // ---- building from XML ----
    // Applies the node's attributes (style class and element defaults first),
    // then creates the children. False (logged) on an unknown child element.
    virtual bool InitFromXml(const XmlNode* node);
    virtual bool CreateChildren(const XmlNode* node);
    // Creates children from the root element's children of a layout resource.
    bool CreateChildrenFromResource(const std::wstring& ref);
    // Creates one element of the container's vocabulary as the last child.
    SWindow* CreateChild(const XmlNode* node);
    // The same with the element name given apart from the node whose
    // attributes and children it takes (a template such as "closeBtnStyle").
    SWindow* CreateChild(const std::wstring& elementName, const XmlNode* node);
    bool IsLoading() const { return loading_; }

    // ---- attributes ----
    AttributeSpelling Spelling() const { return spelling_; }
    void SetSpelling(AttributeSpelling spelling) { spelling_ = spelling; }
    // One interface for layout and run time. S_OK, E_FAIL (value cannot be
    // read; the old value stays), E_INVALIDARG, or S_FALSE for an attribute
    // kept only as text (readable with GetAttribute).
    virtual HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false);
    std::wstring GetAttribute(const std::wstring& name) const;

    const std::wstring& GetName() const { return name_; }
    void SetName(const std::wstring& name) { name_ = name; }
    int GetID() const { return id_; }
    void SetID(int id) { id_ = id; }
    std::wstring GetWindowText() const { return text_; }
    virtual void SetWindowText(const std::wstring& text);
    std::wstring GetText() const { return text_; }
    void SetText(const std::wstring& text) { SetWindowText(text); }
    const std::wstring& GetToolTipText() const { return tip_; }
    UINT_PTR GetTag() const { return tag_; }
    void SetTag(UINT_PTR tag) { tag_ = tag; }
    const std::wstring& GetVirtualWnd() const { return virtualWnd_; }
    void SetVirtualWnd(const std::wstring& name) { virtualWnd_ = name; }
    // The nearest virtual-window name on the way up to the root.
    std::wstring FindVirtualWnd() const;

    // ---- state ----
    void SetVisible(bool visible, bool redraw = true);
    bool IsVisible(bool checkParents = false) const;
    void EnableWindow(bool enable, bool redraw = true);
    void SetEnabled(bool enable) { EnableWindow(enable); }
    bool IsDisabled(bool checkParents = false) const;
    void SetCheck(bool checked);
    bool IsChecked() const { return (state_ & kStateChecked) != 0; }
    unsigned GetState() const { return state_; }
    void ModifyState(unsigned add, unsigned remove, bool redraw = true);
    bool IsFocusable() const { return focusable_; }
    void SetFocusable(bool focusable) { focusable_ = focusable; }
    void SetFocus();
    bool IsFocused() const;
    BYTE GetAlpha() const { return alpha_; }
    bool IsMsgTransparent() const { return msgTransparent_; }

    // ---- geometry (host client coordinates, pixels) ----
    RECT GetWindowRect() const { return rect_; }
    RECT GetClientRect() const { return rect_; }
    RECT GetPaddedRect() const;  // the rectangle less the inner padding
    void Move(const RECT& rect);
    void Move(int x, int y, int cx, int cy) { Move(RECT{x, y, x + cx, y + cy}); }
    // Places the children; the default places each by its "pos".
    virtual void UpdateChildrenPosition();
    // Size this element wants, from its size attributes, skin or text.
    virtual SIZE GetDesiredSize(int widthHint, int heightHint);
    // The rectangle this element takes in `parent` (pos, size, offset).
    RECT ComputePosition(const RECT& parent, const RECT* previousSibling);
    bool IsFloat() const { return floating_; }
    bool HasPos() const { return pos_.count > 0; }
    int FixedWidth() const;   // scaled pixels, or kSizeUnset/kSizeWrap/kSizeFill
    int FixedHeight() const;
    RECT Margin() const;      // scaled outer margin used by box layouts
    void RequestRelayout();   // parent places its children again

    // ---- painting ----
    void Invalidate();
    void InvalidateRect(const RECT& rect);
    void PaintTree(IRenderTarget& target, const RECT& dirty);
    virtual void OnPaint(IRenderTarget& target);
    virtual void PaintChildren(IRenderTarget& target, const RECT& dirty);
    virtual void DrawBackground(IRenderTarget& target, const RECT& rect);
    virtual void DrawText(IRenderTarget& target, const std::wstring& text, RECT rect, UINT format);
    // The state skin's frame for the current state (part of DrawBackground).
    virtual void DrawSkin(IRenderTarget& target, const RECT& rect);
    virtual void DrawFocus(IRenderTarget& target);
    HFONT GetFont() const;
    Color GetTextColor() const { return textColor_; }
    UINT GetTextFormat() const { return textFormat_; }
    void SetTextFormat(UINT format) { textFormat_ = format; Invalidate(); }
    const SkinPtr& GetSkin() const { return skin_; }
    void SetSkin(SkinPtr skin) { skin_ = std::move(skin); Invalidate(); }

    // ---- input ----
    // Deepest visible element under the point (host client coordinates).
    SWindow* HitTest(POINT pt);
    // Messages routed from the host: mouse (lParam in host client coordinates),
    // keys and characters for the focused element, WM_SETFOCUS/WM_KILLFOCUS,
    // WM_SETCURSOR, WM_MOUSEWHEEL, IME and timer messages.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Whether the host should let the caption drag through this element.
    virtual bool IsDecorative() const;
    // Keys this element wants besides the usual ones (DLGC_WANTTAB: Tab goes
    // to it instead of moving the focus).
    virtual UINT GetDlgCode() const { return 0; }
    // Brings the rectangle (host client coordinates) into view within this
    // element and its scrolling ancestors; the default asks the parent.
    virtual void MakeVisible(const RECT& rect);
    // The default action, as a click or Return would do it; nothing while
    // the element is hidden or disabled.
    void Activate();
    void SetCapture();
    void ReleaseCapture();
    // A timer of this element: OnMessage gets WM_TIMER with wParam = id every
    // elapseMs until stopped or until the element leaves its host (the element
    // keeps the timer's registration). False when the element is not in a
    // host window.
    bool StartTimer(UINT id, UINT elapseMs);
    void StopTimer(UINT id);

    // ---- accessibility ----
    // The role screen readers are told (ROLE_SYSTEM_*); 0 for a plain
    // container, whose children then stand in its place. "accRole" in a
    // layout overrides the class's role ("none": the children only).
    LONG AccessibleRole() const;
    // "accName" when given, else the text, else the tooltip.
    virtual std::wstring AccessibleName() const;
    virtual std::wstring AccessibleValue() const { return {}; }
    // Tells listening readers that something happened to this element
    // (EVENT_OBJECT_*).
    void NotifyAccessible(DWORD event);
    // Content readers see as this element's children instead of its child
    // elements (a web page); null for none.
    virtual AccessibleContent* GetAccessibleContent() { return nullptr; }
    // The same for an item of that content, and the item's end.
    void NotifyAccessibleItem(DWORD event, int key);
    void ForgetAccessibleItem(int key);

    // ---- events ----
    void SubscribeEvent(int eventId, EventHandler handler);
    // Own subscribers first, then the host's handlers; returns handled.
    bool FireEvent(EventArgs& e);
    bool FireCommand();  // click

    // ---- life in a host ----
    // Called once the element is attached to a host window (and again after a
    // container change) and before it is detached.
    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnContainerChanged(ISwndContainer* oldContainer, ISwndContainer* newContainer);
    virtual void OnSize() {}

    static void LogMiss(const std::wstring& name, const wchar_t* cls);

protected:
    int ScaleValue(int value) const;
    virtual void OnStateChanged(unsigned oldState, unsigned newState);
    // The class's own role (see AccessibleRole); the base's: a focusable
    // element is a push button, one with text is static text.
    virtual LONG DefaultAccessibleRole() const;
    // Whether "accName", the text or the tooltip gives a name.
    bool HasOwnName() const { return !accName_.empty() || !text_.empty() || !tip_.empty(); }
    // A click by mouse, or Enter/Space while focused; the default fires "click".
    virtual void OnClicked() { FireCommand(); }
    RECT rect_{};
    std::wstring text_;

private:
    void CollectByName(const std::wstring& name, int depth, SWindow*& out) const;
    SWindow* FindByID(int id, int depth) const;
    void ApplyAttrs(const std::vector<XmlAttr>& attrs, const XmlNode* where);

    SWindow* parent_ = nullptr;
    std::vector<std::unique_ptr<SWindow>> children_;
    ISwndContainer* container_ = nullptr;
    std::map<UINT, Registration> timers_;  // by the element's own timer id
    AttributeSpelling spelling_ = AttributeSpelling::Layout;
    std::wstring name_;
    std::wstring tip_;
    std::wstring virtualWnd_;
    int id_ = 0;
    UINT_PTR tag_ = 0;
    bool visible_ = true;
    unsigned state_ = 0;
    bool focusable_ = false;
    bool msgTransparent_ = false;
    bool loading_ = false;
    bool floating_ = false;
    bool pressedInside_ = false;
    PosSpec pos_;
    float offsetX_ = 0, offsetY_ = 0;
    int width_ = kSizeUnset, height_ = kSizeUnset;
    RECT padding_{};
    RECT margin_{};
    Color bkColor_ = 0;
    Color borderColor_ = 0;
    int borderSize_ = 0;
    Color textColor_ = 0xFF000000;
    UINT textFormat_ = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS;
    FontSpec font_;
    bool hasFont_ = false;
    SkinPtr skin_;
    SkinPtr bkImage_;
    BYTE alpha_ = 255;
    LPCWSTR cursor_ = nullptr;
    std::map<std::wstring, std::wstring> extra_;
    std::vector<std::pair<int, EventHandler>> handlers_;
    static constexpr LONG kRoleByClass = -1;
    LONG accRole_ = kRoleByClass;
    std::wstring accName_;
};

} // namespace qbui
