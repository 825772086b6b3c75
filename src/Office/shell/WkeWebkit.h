#pragma once
// The web view control: one off-screen engine view rendered into the element,
// with mouse, keyboard, focus, cursor and input-method traffic forwarded to
// the view and the view's events handed to a listener.
#include "Office/shell/WkeBinding.h"
#include "Office/shell/WkeComposition.h"
#include "Office/shell/WkePageKeys.h"
#include "toolkit/Element.h"

#include <string>

// What the control's owner hears of its view. Navigation answers false to
// cancel; a control without a listener lets every navigation happen.
class IWkeEvent {
public:
    virtual ~IWkeEvent() = default;
    virtual bool OnWkeNavigation(wkeWebView view, int navigationType, const std::wstring& url) = 0;
    virtual void OnWkeLoadingFinish(wkeWebView view, const std::wstring& url, int result,
                                    const std::wstring& failedReason) = 0;
    virtual void OnWkeTitleChanged(wkeWebView view, const std::wstring& title) = 0;
    virtual void OnWkeURLChanged(wkeWebView view, const std::wstring& url) = 0;
};

class SWkeWebkit : public qbui::SWindow, public qbui::IIdleHandler {
    QBUI_CLASS_NAME(SWkeWebkit, qbui::SWindow, L"wkeWebkit")
public:
    static constexpr char kUserAgent[] =
        "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/69.0.2228.0 Safari/537.36";

    SWkeWebkit();
    ~SWkeWebkit() override;

    wkeWebView GetWebView() const { return view_; }
    void SetListener(IWkeEvent* listener) { listener_ = listener; }
    IWkeEvent* GetListener() const { return listener_; }
    const std::wstring& GetUrl() const { return url_; }

    // The page's global script functions are bound by whoever installs a
    // binder (the script bridge); every new control calls it.
    using ScriptBinder = void (*)();
    static void SetScriptBinder(ScriptBinder binder);

    // Invalidates a rectangle given in view coordinates; the device context is ignored.
    virtual void InvalidateViewRect(HDC dc, int x, int y, int cx, int cy);

    bool OnIdle() override { return true; }
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnSize() override;
    void OnPaint(qbui::IRenderTarget& target) override;
    // The page shows its own focus (caret, focused fields); the toolkit's
    // frame would sit over the page's edge, so none is drawn.
    void DrawFocus(qbui::IRenderTarget&) override {}
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // All keys (tab, arrows, return, characters), not system keys.
    static constexpr UINT kDialogCode = 0xFFFF;
    UINT GetDlgCode() const override { return kDialogCode; }

    // Screen readers see the page as one document named after its title
    // (its address until it has one).
    std::wstring AccessibleName() const override;

    // The system cursor for an engine cursor type.
    static LPCWSTR CursorForType(int type);
    // The flags passed with a key message: repeat (16384) and extended (256) bits only.
    static unsigned KeyFlags(LPARAM lParam);

protected:
    LONG DefaultAccessibleRole() const override;

private:
    static void __cdecl OnTitleChanged(wkeWebView view, void* param, const wkeString title);
    static void __cdecl OnURLChanged(wkeWebView view, void* param, const wkeString url);
    static void __cdecl OnLoadingFinish(wkeWebView view, void* param, const wkeString url, wkeLoadingResult result,
                                        const wkeString reason);
    static bool __cdecl OnNavigation(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
    static void __cdecl OnPaintUpdated(wkeWebView view, void* param, const HDC dc, int x, int y, int cx, int cy);
    static void __cdecl OnCursorChanged(wkeWebView view, void* param, int cursorType);
    static void __cdecl OnCaretChanged(wkeWebView view, void* param, const wkeRect* caret);
    static void __cdecl OnTooltipChanged(wkeWebView view, void* param, const wchar_t* text);

    void DestroyView();
    LRESULT OnImeStartComposition();
    // Puts the input method's candidate and composition windows at the caret.
    void PlaceImeWindows(const wkeRect& caret);
    // The page is drawn at the window's scale; a change of scale redraws it.
    void ApplyScale();
    // Back, forward, reload and zoom; false when the library cannot.
    bool RunPageCommand(PageCommand command);
    // The person's keys and buttons that are the tab's, not the page's.
    bool OnPageKey(UINT message, WPARAM key, LPARAM lParam);
    LRESULT OnWheel(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    HWND HostHwnd() const;

    wkeWebView view_ = nullptr;
    IWkeEvent* listener_ = nullptr;
    std::wstring url_;
    std::wstring title_;
    WkeComposition composition_;
    float appliedScale_ = 0;  // the scale the view was given last
};

// The wide text of an engine string (empty for none).
std::wstring WkeText(const wkeString text);
