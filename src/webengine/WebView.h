#pragma once
// One off-screen view: one page target of the engine, attached through its own
// protocol session. It keeps the last frame the engine painted, forwards input,
// answers the calls its page makes into the program, and reports to the
// program's listeners.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "webengine/BridgeGuard.h"
#include "webengine/DevToolsClient.h"
#include "webengine/Engine.h"
#include "webengine/OwedAnswers.h"
#include "webengine/ViewCanvas.h"

namespace qbwke {

struct AxTree;

class WebView : public WkeViewObject {
public:
    explicit WebView(Engine& engine);
    ~WebView() override;

    wkeWebView Handle() { return this; }
    int Serial() const { return serial_; }
    const std::string& Session() const { return session_; }
    const std::string& Target() const { return target_; }

    void SetUserAgent(const std::string& userAgent);
    // `historyEntry`: the engine's history entry to go to instead (-1: none).
    void LoadUrl(const std::wstring& url, wkeNavigationType type = WKE_NAVIGATION_TYPE_OTHER, int historyEntry = -1);
    void LoadHtml(const std::wstring& html);
    void Reload();
    void StopLoading();
    bool IsLoading() const { return loading_; }
    const std::wstring& Url() const { return url_; }
    // The first address the program asked for: the key its tab keeps.
    const std::wstring& FirstUrl() const { return firstUrl_; }
    const std::wstring& Title() const { return title_; }

    void Resize(int width, int height);
    int Width() const { return canvas_.Width(); }
    int Height() const { return canvas_.Height(); }
    HDC ViewDc() { return canvas_.Dc(); }

    wkeTitleChangedCallback titleChanged = nullptr;
    void* titleChangedParam = nullptr;
    wkeURLChangedCallback urlChanged = nullptr;
    void* urlChangedParam = nullptr;
    wkeLoadingFinishCallback loadingFinish = nullptr;
    void* loadingFinishParam = nullptr;
    wkeNavigationCallback navigation = nullptr;
    void* navigationParam = nullptr;
    wkePaintUpdatedCallback paintUpdated = nullptr;
    void* paintUpdatedParam = nullptr;
    wkeCursorChangedCallback cursorChanged = nullptr;
    void* cursorChangedParam = nullptr;
    wkeCaretChangedCallback caretChanged = nullptr;
    void* caretChangedParam = nullptr;
    wkeSelectPopupCallback selectPopup = nullptr;
    void* selectPopupParam = nullptr;
    wkeContextMenuCallback contextMenu = nullptr;
    void* contextMenuParam = nullptr;
    wkeDownloadCallback download = nullptr;
    void* downloadParam = nullptr;
    wkeFileChooserCallback fileChooser = nullptr;
    void* fileChooserParam = nullptr;

    bool FireMouse(unsigned message, int x, int y, unsigned flags);
    bool FireWheel(int x, int y, int delta, unsigned flags);
    bool FireKey(const char* kind, unsigned code, unsigned flags, bool systemKey);
    void SetFocus(bool focused);
    // The last caret and cursor the page told; never waited for.
    wkeRect CaretRect();
    int CursorType();

    // Scripts the program runs in the page, in the order given. Posted: the
    // result is only recorded. Run: the result, when the page gives it within
    // a short bound, else undefined (the script still runs).
    void PostProgramScript(const std::wstring& script);
    Value RunProgramScript(const std::wstring& script);
    using ScriptDone = std::function<void(bool ok, const Value& value, const std::string& error)>;
    void RunProgramScriptThen(const std::wstring& script, ScriptDone done);
    // Calls the page's global function `name` with arguments written as
    // script text; `done` hears the result's jsType (with its text), or -2
    // when there is no such function or it threw, -3 when the arguments do
    // not parse. The waiting form is for the engine's test operation only.
    using CallDone = std::function<void(int code, const std::wstring& text)>;
    void CallGlobal(const std::wstring& name, const std::wstring& arguments, CallDone done);
    int CallGlobal(const std::wstring& name, const std::wstring& arguments, std::wstring& text);

    std::string RecordJson() const;

    // Pop-ups (see PopupWorld): the open list's answer; false when `id` is
    // not the list open now.
    bool AnswerSelectPopup(int id, int index);
    // Editing with the Windows clipboard; false without a page.
    bool CopySelection(bool cut);
    bool PasteClipboard();
    bool SelectAll();

    // From the engine.
    void OnEngineReady();
    void OnEngineGone(const std::wstring& reason);
    void OnEvent(Incoming& event);
    void OnTargetInfo(const json& info);
    void OnDetached();
    // New documents get the bound functions by the current names and trusted
    // origins; so does the document shown now.
    void RefreshBridge();
    // Answers a call of the page into the program, or refuses it. `held`: it
    // waited for a new top-level document that arrived with it.
    void AnswerBridgeCall(const json& params, bool held = false);

    // Scale and zoom: the view's size, input positions and caret are in
    // physical pixels; the page lays out at that size divided by both.
    bool SetDeviceScale(double factor);
    double DeviceScale() const { return deviceScale_; }
    bool SetZoom(double factor);
    double Zoom() const { return zoom_; }
    // The input method's composition shown inline in the focused field.
    void SetComposition(const std::wstring& text, int selectionStart, int selectionEnd);
    void CommitComposition(const std::wstring& text);
    void CancelComposition();
    // Back (-1) or forward (+1) in the page's history.
    void GoInHistory(int step);
    bool FireHorizontalWheel(int x, int y, int delta, unsigned flags);
    wkeTooltipChangedCallback tooltipChanged = nullptr;
    void* tooltipChangedParam = nullptr;

    // Drops listeners and the engine's target; the view reports nothing more.
    void Detach();

    // The engine was started again after it died: the page comes back.
    void OnEngineBack();
    // The engine has said which pages it has: a view that waited for that
    // gets its page now.
    void OnStartPageKnown();
    // The engine began a download in this view's page (never saved).
    void OnDownloadBegin(const std::wstring& url);
    // The files for the file input that asked; none cancels. False when no
    // input is waiting or a path cannot be given to the engine.
    bool ChooseFiles(const std::vector<std::wstring>& paths);
    // Dialogs, new windows and closing (WebViewDialogs.cpp).
    wkeJSDialogCallback jsDialog = nullptr;
    void* jsDialogParam = nullptr;
    wkeNewWindowCallback newWindow = nullptr;
    void* newWindowParam = nullptr;
    // False when no dialog waits for an answer.
    bool AnswerDialog(bool accept, const std::wstring& text);
    void AskToClose(wkeCloseAnswerCallback callback, void* param);
    void OnDialogOpening(const json& params);
    void OnDialogClosed(const json& params);
    void OnWindowOpen(const json& params);
    // The engine made a page for a window this view's page opened.
    void OnPopupTarget(const json& info);
    // Links clicked with Shift, Ctrl or the middle button ask for a window.
    void AddLinkWindowScript();
    // The view's page target has gone.
    void OnPageClosed();

    // The page's accessibility tree (WebViewAccessibility.cpp): on from the
    // first host that asks; a null callback turns it off.
    bool EnableAccessibility(wkeAccessibilityCallback callback, void* param);
    // The page changed: its tree is asked again soon.
    void OnAccessibilityDirty();
    // A frame's scroll offsets (its metadata): the tree's places move.
    void OnScrolled(const json& metadata);
    bool AxDefaultAction(int id);
    bool AxFocus(int id);
    bool AxSetValue(int id, const std::wstring& text);

private:
    // The isolated world of the library's pop-up script, for every new document.
    void SetUpPopupWorld(const std::function<DevToolsClient::ReplyHandler()>& settle);
    void OnPopupReport(const json& params);
    void OnWorldContext(const std::string& method, const json& params);
    void ShowSelectPopup(const json& report, int context);
    void ShowContextMenu(const json& report);
    // Evaluates in the pop-up world of the document shown, or in the page's own world before it exists.
    void AskInPopupWorld(const std::string& expression, DevToolsClient::ReplyHandler handler);
    void PutOnClipboard(const std::wstring& text);
    void CreateTarget();
    void AttachTarget(const std::string& target);
    void OnAttached(const std::string& session);
    // The reader decodes this view's frames up to the view's size only.
    void BoundFrames();
    void ForgetFrames();
    // The session's setup is answered: a load that waited may start.
    void Settle();
    void Command(const std::string& method, json params, DevToolsClient::ReplyHandler handler = {});
    void BeginLoad(const std::wstring& url, wkeNavigationType type, int historyEntry);
    void Navigate(const std::wstring& url);
    void NavigateToHistoryEntry(int entry);
    void OnMainFrameStopped();
    void FinishFailed();
    void FinishLoaded(const std::wstring& engineUrl, const std::wstring& title);
    // Takes the address the engine reports; false when the view went away.
    bool SetUrl(const std::wstring& engineUrl);
    void OnDocumentRequest(const json& params);
    // A document's answer: a failure shows the error page, a download goes
    // to the program, anything else is shown.
    void OnDocumentResponse(const json& params);
    void ShowErrorPage(const json& params, const std::string& errorReason, int status);
    void OnFileChooser(const json& params);
    // A download the page made itself reaches the program only from a
    // trusted document or shortly after the person used the page.
    void TellDownload(const std::wstring& url, bool pageMade);
    void OnCommitted(const json& frame);
    // A new top-level document that the engine reported is not handled yet.
    bool CommitWaiting();
    // Whether the document shown now may reach the program's functions.
    bool ShowsTrustedDocument() const;
    void RefuseBridgeCall(const std::string& requestId, const std::wstring& name, const std::string& reason,
                          const std::string& origin);
    void OnFrame(const Frame& frame);
    void ShowNotice(const std::wstring& heading, const std::wstring& text);
    void QueryCursor(int x, int y);
    void QueryCaret();
    DevToolsClient::ReplyHandler CaretAfterInput();
    void TellCursor();
    void TellCaret();
    // A view that still exists and is not detached, for reply handlers.
    static WebView* LiveView(Engine* engine, int serial);
    // Evaluates a script whose answer the page owes (see OwedAnswers).
    void Ask(const std::string& expression, json options, DevToolsClient::ReplyHandler handler);
    // Runs `run` once the view has its session; `fail` when it never will.
    void WhenAttached(std::function<void()> run, std::function<void()> fail);
    void RunWaitingForSession();
    void FailWaitingForSession();
    void ForgetSession(const std::string& why);
    void SendProgramScript(const std::string& text, ScriptDone done);
    void Record(nlohmann::json entry);
    void NotifyPaint();
    // Each returns false when the view went away during the callback.
    bool FireTitle();
    bool FireUrl();
    bool FireFinished(const std::wstring& url, wkeLoadingResult result, const std::wstring& reason);
    bool Alive() const;
    void TellDialogGone(const char* why);
    // A dialog in the way of what the program does next is dismissed.
    void PutDialogAside();
    void AnswerClose(bool mayClose);
    void CloseIfSilent(unsigned long long closeGeneration);
    void TellNewWindow(const std::wstring& url, bool trusted);
    bool SetFactor(double& slot, double factor, const char* kind);
    // Sends the page's size and factor for the view's size, scale and zoom.
    void ApplyMetrics();
    // A position of the view (physical pixels) in the page's own CSS pixels,
    // for the page's scripts.
    double ToPage(int value) const { return value / (deviceScale_ * zoom_); }
    int FromPage(double value) const;
    // How far a frame may outgrow the view: the page's size is rounded up.
    int FrameSlack() const;
    void SendWheel(int x, int y, int deltaX, int deltaY, unsigned flags);
    bool ReleaseHeldButtons();
    void TellTooltip();
    void HistoryEntryChosen(const json& history, int step);
    void StartAccessibility();
    void RefreshAccessibility();
    void TellAccessibility();
    // Runs `function` on the DOM node behind tree node `id` in the library's
    // world; `then` when it answered true. False when there is no such node.
    bool RunOnAxNode(int id, const char* function, json arguments, std::function<void(WebView&)> then);

    Engine& engine_;
    int serial_;
    std::string target_;
    std::string session_;
    bool creating_ = false;
    bool ready_ = false;    // the session is set up: loads may start
    int setupPending_ = 0;  // setup commands not answered yet
    std::string userAgent_;
    std::wstring url_;
    std::wstring pendingUrl_;    // the top-level document being loaded
    std::wstring navigateOnAttach_;
    std::wstring firstUrl_;
    std::wstring title_;
    bool loading_ = false;
    bool loadBegun_ = false;          // the listener allowed the load the program asked for
    bool sawStart_ = false;           // the main frame started loading since this load's navigation
    bool programNavigation_ = false;  // the next top-level request is the program's load
    bool failedLoad_ = false;         // the engine shows its error page for pendingUrl_
    std::wstring failureReason_;
    bool engineLost_ = false;         // the engine died under this view; it reloads when it is back
    bool errorPagePending_ = false;   // the next top-level document is our error page
    bool showingErrorPage_ = false;   // the document shown is our error page: it never reaches the program
    int fileChooserNode_ = 0;         // the file input waiting for files, 0 for none
    std::wstring engineUrl_;          // pendingUrl_ as the engine was given it
    unsigned long long loadGeneration_ = 0;
    ViewCanvas canvas_;
    bool focused_ = false;
    int cursor_ = WKE_CURSOR_POINTER;
    bool cursorQueryBusy_ = false;
    int cursorX_ = -1, cursorY_ = -1;  // a move seen while a query ran
    wkeRect caret_{0, 0, 0, 0};
    bool caretQueryBusy_ = false;
    bool caretAgain_ = false;  // asked again when the running question is answered
    OwedAnswers owed_;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> waitingForSession_;
    int clickCount_ = 1;
    int bridgeDepth_ = 0;      // calls of the page into the program under way
    std::string bridgeKey_;    // carried by every call the bridge script makes
    std::string bridgeScriptId_;
    unsigned long long bridgeGeneration_ = 0;
    CommittedDocument committed_;
    std::string programLoaderId_;       // the document of the program's last load
    std::vector<json> heldCalls_;       // calls waiting for the document that replaces their caller's
    int deferredScripts_ = 0;  // program scripts waiting for such a call to end
    wchar_t highSurrogate_ = 0;
    int popupWorldContext_ = 0;  // the pop-up world of the top document, once the engine told it
    int openPopup_ = 0;          // the select list the host shows now
    int openPopupContext_ = 0;
    int copiesUnderWay_ = 0;     // pastes wait for them: Ctrl+C then Ctrl+V pastes what was copied
    std::vector<std::function<void()>> afterCopies_;
    std::vector<nlohmann::json> record_;
    size_t droppedRecords_ = 0;
    double deviceScale_ = 1.0;
    double zoom_ = 1.0;
    bool composing_ = false;
    unsigned buttonsDown_ = 0;  // buttons the page saw go down and not yet up
    unsigned long long lastUsedAt_ = 0;  // the person's last press or key in the page
    bool pageLoad_ = false;              // the load under way is the page's own, not the program's
    std::wstring answeredDownload_;      // the last download a document's answer showed, and when
    unsigned long long answeredDownloadAt_ = 0;
    POINT lastPointer_{0, 0};   // where the page last saw the pointer
    std::wstring tooltip_;
    int historyEntry_ = -1;     // the history entry the load under way goes to
    bool detached_ = false;
    // Dialogs, new windows and closing.
    bool dialogOpen_ = false;       // the page waits for the host's answer
    std::string dialogType_;
    unsigned long long leaveAskedBy_ = 0;  // the load under way when the page asked to stay
    wkeCloseAnswerCallback closeAnswer_ = nullptr;
    void* closeAnswerParam_ = nullptr;
    bool closeAsked_ = false;
    unsigned long long closeGeneration_ = 0;
    struct WindowOpen {
        std::wstring url;
        bool userGesture = false;
        unsigned long long at = 0;  // GetTickCount64
    };
    std::deque<WindowOpen> windowOpens_;  // told by the page, its new page not seen yet
    // The accessibility tree.
    wkeAccessibilityCallback axChanged_ = nullptr;
    void* axChangedParam_ = nullptr;
    std::unique_ptr<AxTree> axTree_;  // the tree last read
    std::string axWatchScriptId_;
    unsigned long long axGeneration_ = 0;  // answers of an earlier asking are dropped
    unsigned long long axLastAt_ = 0;      // GetTickCount64 of the last answer
    bool axBusy_ = false;                  // an asking is under way
    bool axAgain_ = false;                 // the page changed meanwhile
    bool axTimer_ = false;
    bool axTellPosted_ = false;
    double scrollX_ = 0, scrollY_ = 0;     // the page's scroll offsets (CSS pixels)
};

} // namespace qbwke
