#pragma once
// A native top-level window that hosts an element tree: borderless, resizable
// by a margin, caption dragging, optional translucency (layered), double-
// buffered painting, mouse and keyboard routing to elements, tooltips,
// keyboard focus, DPI scaling and modal running. Both layout vocabularies'
// host windows derive from it.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Accessible.h"
#include "toolkit/Element.h"
#include "toolkit/LayeredPresenter.h"
#include "toolkit/MessageLoop.h"
#include "toolkit/Render.h"

namespace qbui {

struct HostSettings {
    std::wstring title;
    RECT margin{};           // resize margin (unscaled)
    SIZE minSize{0, 0};      // unscaled
    SIZE initialSize{0, 0};  // unscaled
    RECT captionBand{};      // area that drags the window, "l,t,r,b" with r/b from the far edge (0 = edge)
    bool hasCaptionBand = false;
    bool resizable = false;
    bool translucent = false;
    bool appMain = false;    // ends the message loop when destroyed
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
};

class SHostCore : public ISwndContainer, private ITimelineHandler {
public:
    SHostCore();
    ~SHostCore() override;
    SHostCore(const SHostCore&) = delete;
    SHostCore& operator=(const SHostCore&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetHwnd() const { return m_hWnd; }
    SWindow* GetRoot() const { return root_.get(); }
    HostSettings& Settings() { return settings_; }

    SWindow* FindChildByName(const std::wstring& name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    template <typename T>
    T* FindChildByName2(const std::wstring& name, int depth = -1) const
    {
        return root_ ? root_->FindChildByName2<T>(name, depth) : nullptr;
    }

    // Window helpers.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageW(m_hWnd, message, wParam, lParam); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    void CenterWindow(HWND around = nullptr);  // centred on `around`, or in the work area of its monitor
    // Runs a nested loop until this window is destroyed, with the owner
    // disabled meanwhile; returns the result given to EndModal/Close.
    int RunModalLoop();
    void EndModal(int result);
    // Paints every pending change now (tests, screenshots).
    void UpdateNow();
    const SRenderTarget* RenderTarget() const { return target_.get(); }

    // ISwndContainer
    HWND GetHostHwnd() override { return m_hWnd; }
    void InvalidateHostRect(const RECT& rect) override;
    void RequestLayout() override;
    void OnElementDetached(SWindow* element) override;
    void OnElementHidden(SWindow* element) override;
    Registration SetElementTimer(SWindow* element, UINT id, UINT elapseMs) override;
    void SetFocusElement(SWindow* element) override;
    SWindow* GetFocusElement() override { return focus_; }
    void SetCaptureElement(SWindow* element) override;
    void OnToolTipChanged(SWindow* element) override;
    void ReleaseCaptureElement(SWindow* element) override;
    Registration RegisterTimelineHandler(ITimelineHandler* handler) override;
    float Scale() const override { return scale_; }
    bool OnElementEvent(EventArgs& e) override;
    void NotifyAccessibleEvent(DWORD event, SWindow* element) override;
    void NotifyAccessibleItemEvent(DWORD event, SWindow* element, int key) override;
    void ForgetAccessibleItem(SWindow* element, int key) override;
    bool ShowsFocusCues() const override { return focusCues_; }
    // From now on focused elements show their ring (the keyboard is in use).
    void ShowFocusCues();

    // Runs the default action of the element a screen reader named by its
    // id, later from this window's loop; false when the window has gone.
    bool PostAccessibleAction(LONG id);

    // Moves keyboard focus to the next (or previous) focusable element in
    // reading order (rows top to bottom, each row left to right) and brings
    // it into view.
    void CycleFocus(bool backwards);
    // The focusable elements that Tab visits, in that order.
    std::vector<SWindow*> FocusOrder();
    // Scale from the monitor's DPI, or QB_UI_SCALE (percent) when set.
    static float ScaleForWindow(HWND hwnd);

protected:
    // Registers the window class (once per name) and creates the window.
    HWND CreateHost(const wchar_t* className, HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy);
    // Takes ownership of the tree's root and attaches it to this host.
    void SetRoot(std::unique_ptr<SWindow> root);
    // Destroys the native window (quietly, when it still exists) and the
    // element tree. Each window class calls it first in its destructor, so the
    // tree goes while every member it may refer to still exists.
    void DestroyTree();
    // Called by the window procedure before the toolkit's own handling; return
    // true with `result` set to stop there.
    virtual bool PreProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The toolkit's handling.
    virtual LRESULT HandleHostMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Host-level event handlers (by sender name); true when handled.
    virtual bool OnHostEvent(EventArgs& e);
    virtual void OnHostCreated() {}   // window exists, before the tree is laid out
    virtual void OnHostDestroyed() {}
    virtual void OnEscape();          // Esc: a modal window closes with IDCANCEL
    virtual void OnFramePainted() {}  // after each frame reaches the screen
    virtual bool IsCaptionAt(POINT pt, SWindow* hit);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnNextFrame() override;
    void Layout();
    void Render(const RECT& area);
    void PaintLayered();
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    void SetHover(SWindow* element);
    void UpdateTooltip();
    LRESULT HitTestNonClient(POINT screen);
    bool RouteToFocus(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void CollectFocusable(SWindow* element, std::vector<SWindow*>& out);
    bool RouteElementTimer(UINT_PTR nativeId);
    void KillElementTimer(SWindow* element, UINT id);
    void UnregisterTimelineHandler(ITimelineHandler* handler);

    LifetimeMark alive_;  // first: the last member to go
    std::unique_ptr<SWindow> root_;
    std::unique_ptr<SRenderTarget> target_;
    HostSettings settings_;
    float scale_ = 1.0f;
    RECT dirty_{};
    LayeredPresenter presenter_;  // how a translucent window's image reaches the screen
    bool redrawPosted_ = false;
    SWindow* hover_ = nullptr;
    SWindow* capture_ = nullptr;
    SWindow* focus_ = nullptr;
    bool trackingLeave_ = false;
    HWND tooltip_ = nullptr;
    std::wstring tooltipText_;
    std::vector<ITimelineHandler*> timeline_;  // each kept registered by its own token
    Registration loopFrames_;                  // this host's frames from the loop, while timeline_ has handlers
    struct ElementTimer {
        SWindow* element;
        UINT id;           // the element's own id
        UINT_PTR nativeId; // the window timer's id
    };
    std::vector<ElementTimer> timers_;
    UINT_PTR nextTimerId_ = kFirstElementTimer;
    // Element timers take window-timer ids from here up, far from the small
    // ids that programs use for timers of their own on the same window.
    static constexpr UINT_PTR kFirstElementTimer = 0x51000000;
    std::shared_ptr<AccessibleTree> accessible_ = std::make_shared<AccessibleTree>(this);
    bool focusCues_ = false;  // focus rings shown
    bool modal_ = false;
    int modalResult_ = 0;
    HWND modalOwner_ = nullptr;
};

} // namespace qbui
