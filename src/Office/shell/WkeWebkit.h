#pragma once
// The web view control: one off-screen engine view rendered into the element,
// with mouse, keyboard, focus, cursor and input-method traffic forwarded to
// the view and the view's events handed to a listener.
#include "Office/shell/PageAccessibility.h"
#include "Office/shell/SelectPopupList.h"
#include "Office/shell/WkeBinding.h"
#include "Office/shell/WkeComposition.h"
#include "Office/shell/WkePageKeys.h"
#include "toolkit/Element.h"

#include <memory>
#include <functional>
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

// What the page asks of the program beyond the events above: its dialogs
// and the windows it opens.
class IWkePageRequests {
public:
    virtual ~IWkePageRequests() = default;
    // A dialog to show; null when the one shown has ended without an answer.
    virtual void OnWkeJSDialog(const wkeJSDialog* dialog) = 0;
    virtual void OnWkeNewWindow(const std::wstring& url, bool trustedOpener) = 0;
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
    // The page's own tree, asked of the engine from the first reader that
    // looks inside the page; null when the library cannot tell it.
    qbui::AccessibleContent* GetAccessibleContent() override;

    // The system cursor for an engine cursor type.
    static LPCWSTR CursorForType(int type);
    // The flags passed with a key message: repeat (16384) and extended (256) bits only.
    static unsigned KeyFlags(LPARAM lParam);

    // Dialogs, new windows and closing (WkeWebkitRequests.cpp).
    void SetPageRequests(IWkePageRequests* requests) { requests_ = requests; }
    // False when no dialog waits (or the engine cannot be told).
    bool AnswerDialog(bool accept, const std::wstring& text);
    // Asks the page whether it may close; `answered` hears it later, or at
    // once (true) when the engine cannot ask.
    void AskToClose(std::function<void(bool mayClose)> answered);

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
    static void __cdecl OnSelectPopup(wkeWebView view, void* param, const wkeSelectPopup* popup);
    static void __cdecl OnContextMenu(wkeWebView view, void* param, const wkeContextMenu* menu);
    static void __cdecl OnDownload(wkeWebView view, void* param, const wkeString url);
    static void __cdecl OnFileChooser(wkeWebView view, void* param, bool multiple);
    static void __cdecl OnTooltipChanged(wkeWebView view, void* param, const wchar_t* text);
    static void __cdecl OnAccessibility(wkeWebView view, void* param, const wkeAXTree* tree);

    void DestroyView();
    // Registers the listeners of WkeWebkitRequests.cpp with a new view.
    void ListenToPageRequests();
    static void __cdecl OnJSDialog(wkeWebView view, void* param, const wkeJSDialog* dialog);
    static void __cdecl OnNewWindow(wkeWebView view, void* param, const wkeString url, bool trustedOpener);
    static void __cdecl OnCloseAnswer(wkeWebView view, void* param, bool mayClose);
    LRESULT OnImeStartComposition();
    // Puts the input method's candidate and composition windows at the caret.
    void PlaceImeWindows(const wkeRect& caret);
    // A view rectangle in screen coordinates.
    RECT ViewToScreen(const wkeRect& rect) const;
    void ShowSelectPopup(const wkeSelectPopup& popup);
    void ShowContextMenu(const wkeContextMenu& menu);
    // Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+A (and Ctrl+Insert, Shift+Insert,
    // Shift+Delete) go through the Windows clipboard; true when `key` was one.
    bool OnEditingKey(UINT key);
    // While the list is open it has the keys; a click closes it first.
    bool OnKeyForPopup(UINT message, WPARAM wParam);
    bool OnMouseForPopup(UINT message, LPARAM lParam);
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
    SelectPopupList popup_;
    bool swallowMouseUp_ = false;  // the press that closed the list is not the page's
    // Cleared when the control goes: a menu's own message loop may outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    IWkePageRequests* requests_ = nullptr;
    std::function<void(bool)> closeAnswered_;
    WkeComposition composition_;
    float appliedScale_ = 0;  // the scale the view was given last
    std::unique_ptr<PageAccessibility> accessibility_;
};

// The wide text of an engine string (empty for none).
std::wstring WkeText(const wkeString text);
