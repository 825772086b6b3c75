#pragma once
// The browser-like tab strip of the title bar: a fixed home tab, ordinary
// tabs with a close button, an optional new-tab button. The strip places its
// tabs itself (equal widths that shrink when room runs out), slides them into
// place on the host's timeline, reorders them by dragging and reports what
// happens through four events. It knows nothing of the pages behind the tabs.
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Controls.h"
#include "toolkit/Element.h"
#include "toolkit/XmlDoc.h"

class SCustomTabCtrl;

// ---- events ----------------------------------------------------------------------
class SCustomTab;

enum : int {
    EVT_CUSTOMTAB_NEW = 10000440,
    EVT_CUSTOMTAB_CLOSE = 10000441,
    EVT_CUSTOMTAB_SELCHANGED = 10000442,
    EVT_CUSTOMTAB_DBCLICK = 10000443,
};

struct EventCustomTabNew : qbui::EventArgs {
    static constexpr int kId = EVT_CUSTOMTAB_NEW;
    EventCustomTabNew(SCustomTab* t, int i) : EventArgs(kId, L"on_customtab_new"), tab(t), index(i) {}
    SCustomTab* tab;
    int index;
};

struct EventCustomTabClose : qbui::EventArgs {
    static constexpr int kId = EVT_CUSTOMTAB_CLOSE;
    EventCustomTabClose(SCustomTab* t, int i) : EventArgs(kId, L"on_customtab_close"), tab(t), index(i) {}
    SCustomTab* tab;
    int index;
};

struct EventCustomTabSelChanged : qbui::EventArgs {
    static constexpr int kId = EVT_CUSTOMTAB_SELCHANGED;
    EventCustomTabSelChanged(int o, int n) : EventArgs(kId, L"on_customtab_sel_changed"), oldIndex(o), newIndex(n) {}
    int oldIndex;  // -1 when nothing was selected
    int newIndex;
};

// Fired by the tab itself, not by the strip.
struct EventCustomTabDbClick : qbui::EventArgs {
    static constexpr int kId = EVT_CUSTOMTAB_DBCLICK;
    EventCustomTabDbClick(int o, int i) : EventArgs(kId, L"on_customtab_dbclick"), order(o), index(i) {}
    int order;
    int index;
};

// ---- one tab ---------------------------------------------------------------------------
class SCustomTab : public qbui::SWindow, public qbui::SAnimator {
    QBUI_CLASS_NAME(SCustomTab, qbui::SWindow, L"customTab")
public:
    static constexpr DWORD kSlideMs = 200;

    SCustomTab() { SetFocusable(true); }

    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void DrawText(qbui::IRenderTarget& target, const std::wstring& text, RECT rect, UINT format) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    int GetIndex() const { return index_; }
    int GetOrder() const { return order_; }
    bool AllowClose() const { return allowClose_ != 0; }
    bool IsAnimating() const { return IsRunning(); }
    SCustomTabCtrl* GetOwnerStrip() const { return owner_; }
    RECT TextInset() const { return textInset_; }  // unscaled

    // A page tab whose page is loading shows a turning mark before its title
    // and tells screen readers so (its value).
    void SetLoading(bool loading);
    bool IsLoading() const { return loading_; }
    std::wstring AccessibleValue() const override;
    // Turns the mark on the strip's frames; false when nothing is turning.
    bool StepLoadingMark();

    // Slides from the current rectangle to `to`; a running slide is dropped.
    void AnimateTo(const RECT& to);
    // Advances a running slide; false once the tab is idle.
    bool StepAnimation();
    void FinishAnimation();

protected:
    // A page tab; the strip's new-tab button is a push button.
    LONG DefaultAccessibleRole() const override;

private:
    friend class SCustomTabCtrl;
    void ApplyStep(int percent);
    bool DragEnabled() const;

    RECT from_{};
    RECT to_{};
    int allowClose_ = 1;
    POINT lastPoint_{};
    int index_ = -1;
    int order_ = -1;
    bool moved_ = false;
    SCustomTabCtrl* owner_ = nullptr;
    RECT textInset_{};
    bool dragging_ = false;  // pressed with drag enabled, until the release
    bool loading_ = false;
    int markStep_ = -1;      // the mark's step last drawn
};

// ---- the strip ---------------------------------------------------------------------------
class SCustomTabCtrl : public qbui::SWindow, public qbui::ITimelineHandler {
    QBUI_CLASS_NAME(SCustomTabCtrl, qbui::SWindow, L"customTabCtrl")
public:
    SCustomTabCtrl();
    ~SCustomTabCtrl() override;

    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    bool CreateChildren(const qbui::XmlNode* node) override;
    void UpdateChildrenPosition() override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnNextFrame() override;

    // An ordinary tab; a null title leaves it untitled. An index below 0 or
    // beyond the count appends; index 0 is after the home tab when there is
    // one. Fires "on_customtab_new". Always true.
    bool InsertItem(const wchar_t* title, int index = -1);
    // The home tab: index 0, no close button, its own template.
    bool InsertHomeItem(const wchar_t* title);
    // Selects tabs[index], or nothing with -1. Returns the event's handled
    // result, or false when nothing changed or the index is out of range.
    bool SetCurSel(int index);
    int GetCurSel() const;
    // Fires "on_customtab_close" and removes the tab; false for a tab not in
    // the strip, or one the close guard keeps for now.
    bool CloseItem(SCustomTab* tab);
    // Asked before each close; false keeps the tab (its owner closes it later).
    void SetCloseGuard(std::function<bool(SCustomTab*)> guard) { closeGuard_ = std::move(guard); }
    // The tab's text and tip.
    void SetItemTitle(SCustomTab* tab, const std::wstring& title);

    int GetItemCount() const { return static_cast<int>(tabs_.size()); }
    SCustomTab* GetItem(int index) const;
    SCustomTab* GetSelectedItem() const { return selected_; }
    // Clears the selection without an event (the main window's close step).
    void ClearSelection();
    SCustomTab* GetHomeItem() const { return home_; }
    SCustomTab* GetNewButton() const { return newButton_; }

    int TabDesiredSize() const { return tabDesiredSize_; }
    int AutoResizeWidth() const { return autoResizeWidth_; }
    bool IsVertical() const { return vertical_; }
    bool IsDragEnabled() const { return enableDrag_ != 0; }
    bool IsAutoResizeEnabled() const { return enableAutoResize_ != 0; }
    // The strip's width for the current tabs (scaled pixels).
    int AutoWidth();
    // True while any tab (or the new-tab button) is still sliding.
    bool IsAnimating() const;
    // Puts every sliding tab at the end of its slide now.
    void FinishAnimations();

private:
    friend class SCustomTab;
    SCustomTab* NewTab(const qbui::XmlNode* style);
    // A tab inserted by the program: its title (also its tip) and selection on click.
    SCustomTab* NewTitledTab(const qbui::XmlNode* style, const wchar_t* title);
    void AddCloseButton(SCustomTab* tab);
    void AutoResize();
    void PlaceTabs();
    void InsertAt(SCustomTab* tab, int index);
    RECT StartRect(int index) const;
    // Drag support, called by the dragged tab.
    void ReorderWhileDragging(SCustomTab* dragged, POINT pt);

    int tabDesiredSize_ = 200;
    int autoResizeWidth_ = 500;
    bool vertical_ = false;
    int enableDrag_ = 1;
    int enableAutoResize_ = 0;
    std::vector<SCustomTab*> tabs_;
    SCustomTab* newButton_ = nullptr;
    SCustomTab* selected_ = nullptr;
    SCustomTab* home_ = nullptr;
    SCustomTab* middlePressed_ = nullptr;  // where the middle button went down, if on a tab
    std::unique_ptr<qbui::XmlNode> tabTemplate_;    // "tabStyle"
    std::unique_ptr<qbui::XmlNode> closeTemplate_;  // "closeBtnStyle", once read
    std::unique_ptr<qbui::XmlNode> homeTemplate_;   // "tabHomeStyle"
    qbui::Registration frames_;  // on the host's timeline while in a host
    std::function<bool(SCustomTab*)> closeGuard_;
};

// Registers "customTabCtrl" and "customTab" with a vocabulary.
void RegisterCustomTabElements(qbui::ElementFactory& factory);
