// A view's dialogs, the windows its page opens, and asking its page to close.
// The engine holds the page while a dialog is open and waits for the answer
// the host gives later; new pages the engine makes for windows are closed at
// once and only their addresses reach the host.
#include "webengine/WebView.h"

#include <string>

#include "foundation/Text.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {
namespace {

// A page that neither closes nor asks within this time is taken as stuck.
constexpr unsigned kCloseAnswerMs = 2000;
// Windows told by the page whose new page never came are forgotten.
constexpr size_t kMaxWindowOpens = 8;
constexpr unsigned long long kWindowOpenLifeMs = 5000;

// A browser opens a link in a new window on Shift+click, Ctrl+click and a
// middle click; the headless engine does nothing then. Every document asks
// for the window itself, which the engine reports as any other new window.
constexpr char kLinkWindowScript[] = R"((function () {
  function open(e) {
    if (e.defaultPrevented) return;
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a || !/^https?:/i.test(a.href)) return;
    e.preventDefault();
    window.open(a.href, "_blank", "noopener");
  }
  addEventListener("click", function (e) { if (e.shiftKey || e.ctrlKey || e.metaKey) open(e); }, true);
  addEventListener("auxclick", function (e) { if (e.button == 1) open(e); }, true);
})();)";

bool KindOf(const std::string& type, wkeJSDialogKind& kind)
{
    if (type == "alert") kind = WKE_JSDIALOG_ALERT;
    else if (type == "confirm") kind = WKE_JSDIALOG_CONFIRM;
    else if (type == "prompt") kind = WKE_JSDIALOG_PROMPT;
    else if (type == "beforeunload") kind = WKE_JSDIALOG_BEFOREUNLOAD;
    else return false;
    return true;
}

} // namespace

void WebView::OnDialogOpening(const json& params)
{
    dialogType_ = TextField(params, "type");
    dialogOpen_ = true;
    leaveAskedBy_ = loadGeneration_;
    std::wstring message = qb::Utf8ToWide(TextField(params, "message"));
    std::wstring defaultText = qb::Utf8ToWide(TextField(params, "defaultPrompt"));
    std::wstring url = qb::Utf8ToWide(TextField(params, "url"));
    Record({{"kind", "dialog"}, {"type", dialogType_}, {"text", qb::WideToUtf8(message)},
            {"listener", jsDialog != nullptr}});
    wkeJSDialogKind kind = WKE_JSDIALOG_ALERT;
    bool known = KindOf(dialogType_, kind);
    if (!jsDialog || !known) {
        // Nobody to ask: answered as the engine does without a window of its
        // own, so the page goes on.
        AnswerDialog(dialogType_ == "beforeunload", L"");
        return;
    }
    wkeJSDialog dialog{kind, message.c_str(), defaultText.c_str(), url.c_str()};
    jsDialog(this, jsDialogParam, &dialog);
}

bool WebView::AnswerDialog(bool accept, const std::wstring& text)
{
    if (!dialogOpen_ || session_.empty()) return false;
    dialogOpen_ = false;
    json params = {{"accept", accept}};
    if (dialogType_ == "prompt" && accept) params["promptText"] = qb::WideToUtf8(text);
    Record({{"kind", "dialog-answer"}, {"type", dialogType_}, {"accept", accept}});
    Command("Page.handleJavaScriptDialog", std::move(params));
    if (dialogType_ == "beforeunload" && !accept) {
        // The person chose to stay: the page is not closed, and the program's
        // load that asked is over without a request of its own, so the page's
        // next navigation is the page's again.
        if (closeAsked_) {
            AnswerClose(false);
        } else if (loading_ && loadBegun_ && leaveAskedBy_ == loadGeneration_) {
            programNavigation_ = false;
            loading_ = false;
            FireFinished(pendingUrl_, WKE_LOADING_CANCELED, L"the page was kept");
        }
    }
    return true;
}

void WebView::OnDialogClosed(const json& params)
{
    // Closed by the engine (the page went elsewhere), not by our answer.
    if (dialogOpen_) TellDialogGone(Field(params, "result").is_boolean() && Field(params, "result").get<bool>()
                                        ? "closed-accepted" : "closed");
}

void WebView::TellDialogGone(const char* why)
{
    dialogOpen_ = false;
    Record({{"kind", "dialog-gone"}, {"type", dialogType_}, {"why", why}});
    if (jsDialog) jsDialog(this, jsDialogParam, nullptr);
}

void WebView::PutDialogAside()
{
    if (!dialogOpen_) return;
    AnswerDialog(false, L"");
    TellDialogGone("put-aside");
}

void WebView::AskToClose(wkeCloseAnswerCallback callback, void* param)
{
    closeAnswer_ = callback;
    closeAnswerParam_ = param;
    closeAsked_ = true;
    unsigned long long generation = ++closeGeneration_;
    Record({{"kind", "close-asked"}});
    Engine* engine = &engine_;
    int serial = serial_;
    if (session_.empty() || !engine_.Running()) {
        engine_.Post([engine, serial] {
            if (WebView* view = LiveView(engine, serial)) view->AnswerClose(true);
        });
        return;
    }
    // The page can only be asked without an alert in the way.
    if (dialogType_ != "beforeunload") PutDialogAside();
    Command("Page.close", json::object());
    engine_.PostAfter(kCloseAnswerMs, [engine, serial, generation] {
        if (WebView* view = LiveView(engine, serial)) view->CloseIfSilent(generation);
    });
}

void WebView::CloseIfSilent(unsigned long long generation)
{
    if (!closeAsked_ || generation != closeGeneration_) return;
    Engine* engine = &engine_;
    int serial = serial_;
    if (dialogOpen_ && !session_.empty()) {
        // The person is still deciding.
        engine_.PostAfter(kCloseAnswerMs, [engine, serial, generation] {
            if (WebView* view = LiveView(engine, serial)) view->CloseIfSilent(generation);
        });
        return;
    }
    if (dialogOpen_) TellDialogGone("engine-gone");
    if (!target_.empty() && engine_.Running()) engine_.Client().Send("Target.closeTarget", {{"targetId", target_}}, "");
    Record({{"kind", "close-forced"}});
    AnswerClose(true);
}

void WebView::OnPageClosed()
{
    if (dialogOpen_) TellDialogGone("page-closed");
    if (closeAsked_) AnswerClose(true);
}

void WebView::AnswerClose(bool mayClose)
{
    if (!closeAsked_) return;
    closeAsked_ = false;
    ++closeGeneration_;
    Record({{"kind", "close-answer"}, {"mayClose", mayClose}});
    wkeCloseAnswerCallback callback = closeAnswer_;
    void* param = closeAnswerParam_;
    closeAnswer_ = nullptr;
    if (callback && !detached_) callback(this, param, mayClose);
}

void WebView::AddLinkWindowScript()
{
    Command("Page.addScriptToEvaluateOnNewDocument", {{"source", kLinkWindowScript}});
}

void WebView::OnWindowOpen(const json& params)
{
    unsigned long long now = GetTickCount64();
    while (!windowOpens_.empty() &&
           (windowOpens_.size() >= kMaxWindowOpens || now - windowOpens_.front().at > kWindowOpenLifeMs))
        windowOpens_.pop_front();
    const json& gesture = Field(params, "userGesture");
    windowOpens_.push_back({qb::Utf8ToWide(TextField(params, "url")), gesture.is_boolean() && gesture.get<bool>(), now});
}

void WebView::OnPopupTarget(const json& info)
{
    std::string popup = TextField(info, "targetId");
    if (!popup.empty() && engine_.Running()) engine_.Client().Send("Target.closeTarget", {{"targetId", popup}}, "");
    std::string openerFrame = TextField(info, "openerFrameId");
    // Only the view's own top-level document speaks for the view; a frame in
    // it is another page.
    bool trusted = (openerFrame.empty() || openerFrame == target_) && ShowsTrustedDocument();
    WindowOpen opened;
    if (!windowOpens_.empty()) {
        opened = windowOpens_.front();
        windowOpens_.pop_front();
    } else {
        opened.url = qb::Utf8ToWide(TextField(info, "url"));
    }
    bool told = !opened.url.empty() && (trusted || opened.userGesture);
    Record({{"kind", "new-window"}, {"url", qb::WideToUtf8(opened.url)}, {"trusted", trusted}, {"told", told}});
    if (told) TellNewWindow(opened.url, trusted);
}

void WebView::TellNewWindow(const std::wstring& url, bool trusted)
{
    if (!newWindow || detached_) return;
    WkeStringObject text;
    text.wide = url;
    text.narrow = qb::WideToUtf8(url);
    engine_.AddString(&text);
    newWindow(this, newWindowParam, &text, trusted);
    engine_.RemoveString(&text);
}

} // namespace qbwke
