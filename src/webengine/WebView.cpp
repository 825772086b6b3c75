// A view's life: its page target and session, the engine's events, and frames.
#include "webengine/WebView.h"

#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "webengine/AxTree.h"
#include "webengine/PageScripts.h"
#include "webengine/PopupWorld.h"
#include "webengine/ProtocolFields.h"
#include "webengine/RemoteValues.h"

namespace qbwke {
namespace {

// The counter only goes up, so a late reply that holds the serial of a closed view does not find a
// newer view by mistake.
std::atomic<int> g_nextSerial{1};

constexpr size_t kMaxRecord = 20000;
// Frames come as PNG: text stays as sharp as the engine drew it.
constexpr char kFrameFormat[] = "png";

// 128 random bits as hex: the key of a view's bridge calls.
std::string RandomKey()
{
    unsigned char bytes[16] = {};
    // If the system generator fails, each byte is the low eight bits of one draw from
    // random_device.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // The high half of the byte goes first: 0x3A becomes "3a", and 16 bytes make 32
        // characters.
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

} // namespace

WebView::WebView(Engine& engine) : engine_(engine), serial_(g_nextSerial++), bridgeKey_(RandomKey()) {}

WebView::~WebView() { Detach(); }

bool WebView::Alive() const { return engine_.IsAlive(this) && !detached_; }

// Runs its body once, at the latest from the destructor. detached_ is set first, so that whatever
// the steps below set off finds the view closed and leaves early. The program's callbacks are
// dropped before the waiting work is failed, so that work cannot reach the program through them.
void WebView::Detach()
{
    if (detached_) return;
    detached_ = true;
    titleChanged = nullptr;
    urlChanged = nullptr;
    loadingFinish = nullptr;
    navigation = nullptr;
    paintUpdated = nullptr;
    heldCalls_.clear();
    cursorChanged = nullptr;
    caretChanged = nullptr;
    selectPopup = nullptr;
    contextMenu = nullptr;
    afterCopies_.clear();
    download = nullptr;
    fileChooser = nullptr;
    fileChooserNode_ = 0;
    tooltipChanged = nullptr;
    // Sent, not waited for: the engine closes a page even while its script spins.
    if (!target_.empty() && engine_.Running())
        engine_.Client().Send("Target.closeTarget", {{"targetId", target_}}, "");
    // Needs session_, so it must come before ForgetSession, which empties it.
    ForgetFrames();
    target_.clear();
    ForgetSession("the page was closed");
    FailWaitingForSession();
}

void WebView::ForgetSession(const std::string& why)
{
    // session_ is emptied before the waiting handlers are failed. A handler that issues a new
    // command is then turned away by Command and does not write to a session that has gone. The
    // clear is needed because a moved-from string may still hold something.
    std::string session = std::move(session_);
    session_.clear();
    owed_.Clear();
    cursorQueryBusy_ = caretQueryBusy_ = false;
    // A session that has gone answers nothing more; whoever waits hears it now.
    if (!session.empty() && engine_.Running()) engine_.Client().FailSession(session, why);
}

void WebView::Record(nlohmann::json entry)
{
    entry["view"] = serial_;
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"QB_WKE_RECORD", path, MAX_PATH);
    // A result of MAX_PATH or more means the path did not fit, and then the buffer must not be
    // used.
    if (n > 0 && n < MAX_PATH) {
        // Another process (a test) can follow what this view did.
        std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // Opened anew for each entry, with append access and sharing, so several views can add
        // lines to one file. If it cannot be opened, the entry still goes into the record in
        // memory.
        qb::UniqueFile file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    if (record_.size() >= kMaxRecord) {
        // A long session of mouse moves must not grow without bound; what is
        // dropped is counted in the record.
        record_.erase(record_.begin(), record_.begin() + kMaxRecord / 10);
        droppedRecords_ += kMaxRecord / 10;
    }
    record_.push_back(std::move(entry));
}

std::string WebView::RecordJson() const
{
    nlohmann::json out = nlohmann::json::array();
    // Stands at the front, where the dropped entries were.
    if (droppedRecords_) out.push_back({{"kind", "dropped"}, {"count", droppedRecords_}});
    for (const auto& e : record_) out.push_back(e);
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WebView::OnEngineReady()
{
    // creating_ covers the time in which a target is asked for but target_ is still empty. Without
    // it a second call would make a second page.
    if (detached_ || !target_.empty() || creating_) return;
    if (!engine_.Running()) {
        // Posted, so that the notice and the program's callbacks do not run inside the caller. The
        // view may be gone by then, so it is looked up again by its serial.
        Engine* engine = &engine_;
        int serial = serial_;
        engine_.Post([engine, serial] {
            if (WebView* view = engine->FindViewBySerial(serial)) view->OnEngineGone(engine->Problem());
        });
        return;
    }
    CreateTarget();
}

void WebView::CreateTarget()
{
    // Stays true until the attach is answered or the target fails. In the Wait case it stays true
    // as well, and OnStartPageKnown relies on that to carry on from here.
    creating_ = true;
    std::string startPage;
    switch (engine_.ClaimStartPage(serial_, startPage)) {
    case Engine::StartPage::Wait:
        return;  // OnStartPageKnown comes
    case Engine::StartPage::Taken:
        AttachTarget(startPage);
        return;
    case Engine::StartPage::None:
        break;
    }
    Engine* engine = &engine_;
    int serial = serial_;
    // A target needs a size of at least 1 by 1.
    int width = std::max(canvas_.Width(), 1), height = std::max(canvas_.Height(), 1);
    engine_.Client().Send(
        "Target.createTarget", {{"url", "about:blank"}, {"width", width}, {"height", height}}, "",
        [engine, serial](const json& result, const std::string& error) {
            WebView* view = engine->FindViewBySerial(serial);
            std::string target = result.is_object() ? TextField(result, "targetId") : std::string();
            // When the view was detached target_ was still empty, so Detach could not close this
            // page. It has to be closed here or it would live on without an owner.
            if (!view || view->detached_) {
                // Its view went while the engine made it.
                if (!target.empty()) engine->Client().Send("Target.closeTarget", {{"targetId", target}}, "");
                return;
            }
            if (target.empty()) {
                // Cleared so that a later OnEngineReady or OnEngineBack may try again.
                view->creating_ = false;
                qb::DebugLog(L"webengine: no page target: %hs", error.c_str());
                view->FailWaitingForSession();
                return;
            }
            view->AttachTarget(target);
        });
}

void WebView::OnStartPageKnown()
{
    if (detached_ || !target_.empty() || !creating_) return;
    CreateTarget();
}

void WebView::AttachTarget(const std::string& target)
{
    // Set before the attach is answered, so that Detach can close the page in the meantime and the
    // answer can be matched with it.
    target_ = target;
    Engine* engine = &engine_;
    int serial = serial_;
    // With flatten the session's messages travel over the same connection, marked with the session
    // id.
    engine_.Client().Send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "",
                          [engine, serial, target](const json& attached, const std::string&) {
                              WebView* v = engine->FindViewBySerial(serial);
                              std::string session =
                                  attached.is_object() ? TextField(attached, "sessionId") : std::string();
                              // If the engine was lost and came back in the meantime, target_ is
                              // empty or names another page. The late answer must then not touch
                              // the new state.
                              if (v && !v->detached_ && v->target_ == target) {
                                  v->creating_ = false;
                                  if (!session.empty())
                                      v->OnAttached(session);
                                  else
                                      v->FailWaitingForSession();
                              }
                          });
}

void WebView::OnAttached(const std::string& session)
{
    // Has to be set before the commands below, as Command refuses to send without a session.
    session_ = session;
    // The target starts with a blank document of the program's own making.
    committed_ = CommittedDocument{"", "about:blank", "://"};
    // What belonged to an earlier page or session means nothing in this one.
    programLoaderId_.clear();
    heldCalls_.clear();
    bridgeScriptId_.clear();
    owed_.Clear();
    // Loads wait until every setup command is answered: commands sent together
    // may still race the renderer, and the first document must already have
    // the functions and the interception in place.
    Engine* engine = &engine_;
    int serial = serial_;
    setupPending_ = 0;
    // Each call of settle adds one to the count and gives a handler that takes one off; the
    // handler that reaches zero calls Settle. It ignores the error, so a command that fails counts
    // as answered and cannot hold up loading for good. Commands sent without settle() are not
    // waited for.
    auto settle = [this, engine, serial]() -> DevToolsClient::ReplyHandler {
        ++setupPending_;
        return [engine, serial](const json&, const std::string&) {
            WebView* view = engine->FindViewBySerial(serial);
            if (view && --view->setupPending_ == 0) view->Settle();
        };
    };
    Command("Page.enable", json::object(), settle());
    Command("Runtime.enable", json::object(), settle());
    if (!userAgent_.empty()) Command("Emulation.setUserAgentOverride", {{"userAgent", userAgent_}});
    ApplyMetrics();
    Command("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    Command("Runtime.addBinding", {{"name", kTitleBinding}}, settle());
    SetUpPopupWorld(settle);
    AddLinkWindowScript();
    RefreshBridge();
    // Calls into the program, every top-level document the listener may
    // refuse, and their answers (failures and downloads are ours to show).
    Command("Fetch.enable", {{"patterns",
                              {{{"urlPattern", std::string(kBridgePrefix) + "*"}, {"requestStage", "Request"}},
                               {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
                               {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}}}}},
            settle());
    // File inputs ask the program, which shows the system's dialog.
    Command("Page.setInterceptFileChooserDialog", {{"enabled", true}}, settle());
    // QB_WKE_FRAME_FORMAT=jpeg is for comparing the two in the benchmark.
    wchar_t format[8] = {};
    // The result is 4 only if the whole value was copied and has four letters. Unset gives 0, and
    // a value too long for the buffer gives a size above 8.
    bool jpeg = GetEnvironmentVariableW(L"QB_WKE_FRAME_FORMAT", format, 8) == 4 && std::wstring(format) == L"jpeg";
    // Comes before the screencast starts, so that the first frame already finds a bound in place.
    BoundFrames();
    Command("Page.startScreencast", {{"format", jpeg ? "jpeg" : kFrameFormat}, {"quality", 90}, {"everyNthFrame", 1}},
            settle());
    // A reader that listened before the engine came back listens again.
    StartAccessibility();
}

void WebView::BoundFrames()
{
    // Takes the canvas size of this moment, so a later change of size needs another call. The
    // slack lets frames be somewhat larger than the canvas.
    if (!session_.empty() && engine_.Running())
        engine_.Client().SetFrameBound(session_, std::max(canvas_.Width(), 1) + FrameSlack(),
                                       std::max(canvas_.Height(), 1) + FrameSlack());
}

void WebView::ForgetFrames()
{
    if (!session_.empty() && engine_.Running()) engine_.Client().ForgetFrameBound(session_);
}

void WebView::Settle()
{
    // The session may have been lost before the last answer came. The same check follows
    // RunWaitingForSession, since the work it runs may close the view.
    if (detached_ || session_.empty()) return;
    ready_ = true;
    // After the page's setup, before the load the program asked for.
    RunWaitingForSession();
    if (detached_ || session_.empty() || navigateOnAttach_.empty()) return;
    // Taken out of the member before Navigate, so that the address is loaded once and a new one
    // stored during the call is not wiped.
    std::wstring url = std::move(navigateOnAttach_);
    navigateOnAttach_.clear();
    Navigate(url);
}

void WebView::Command(const std::string& method, json params, DevToolsClient::ReplyHandler handler)
{
    if (session_.empty() || !engine_.Running()) {
        // Here the handler runs before Command returns, and it gets a null value with the error.
        // Handlers must therefore check the type of the result and must not count on running
        // later.
        if (handler) handler(json(), "no page");
        return;
    }
    engine_.Client().Send(method, std::move(params), session_, std::move(handler));
}

// Puts the view back to having no page, but unlike Detach it keeps the callbacks and the
// addresses, which OnEngineBack needs to load the page again. Session and target are forgotten
// first; the program hears of it last, when the state is already consistent.
void WebView::OnEngineGone(const std::wstring& reason)
{
    if (detached_) return;
    engineLost_ = true;
    fileChooserNode_ = 0;
    errorPagePending_ = showingErrorPage_ = false;
    ready_ = false;
    heldCalls_.clear();
    target_.clear();
    ForgetSession("the web engine is gone");
    creating_ = false;
    FailWaitingForSession();
    // 网页引擎已停止运行 / 引擎重新启动后页面会回来；也可以点击这里重新启动。
    std::wstring text = L"\u5f15\u64ce\u91cd\u65b0\u542f\u52a8\u540e\u9875\u9762\u4f1a\u56de\u6765\uff1b"
                        L"\u4e5f\u53ef\u4ee5\u70b9\u51fb\u8fd9\u91cc\u91cd\u65b0\u542f\u52a8\u3002";
    if (!reason.empty()) text += L"\n" + reason;
    ShowNotice(L"\u7f51\u9875\u5f15\u64ce\u5df2\u505c\u6b62\u8fd0\u884c", text);
    // The engine will not report the end of a load that was under way, so it is ended here as
    // failed. loading_ is cleared first, because the program may start another load from its
    // callback.
    if (loading_ && loadBegun_) {
        loading_ = false;
        FireFinished(pendingUrl_, WKE_LOADING_FAILED, reason);
    }
}

void WebView::OnEngineBack()
{
    // Acts only after OnEngineGone, and once for each loss.
    if (detached_ || !engineLost_) return;
    engineLost_ = false;
    // The view's own address goes first; pendingUrl_ serves when it has none yet. With neither,
    // the view gets just a new blank target.
    std::wstring url = !url_.empty() ? url_ : pendingUrl_;
    if (!url.empty())
        LoadUrl(url, WKE_NAVIGATION_TYPE_RELOAD);
    else if (target_.empty() && !creating_)
        CreateTarget();
}

void WebView::OnDetached()
{
    // Only this view's page is gone, so no notice is drawn and no load is reported as failed. As
    // in Detach, the frame bound must go while session_ is still known.
    ready_ = false;
    ForgetFrames();
    heldCalls_.clear();
    target_.clear();
    ForgetSession("the page is gone");
    creating_ = false;
}

void WebView::ShowNotice(const std::wstring& heading, const std::wstring& text)
{
    Record({{"kind", "notice"}, {"heading", qb::WideToUtf8(heading)}});
    canvas_.ShowNotice(heading, text);
    NotifyPaint();
}

void WebView::OnEvent(Incoming& event)
{
    if (detached_) return;
    const json& message = event.message;
    std::string method = TextField(message, "method");
    // Static and const, so that both arms of the choice below are lvalues of one type: params then
    // refers to the message itself, with no copy made.
    static const json kEmpty = json::object();
    const json& params = message.contains("params") && message["params"].is_object() ? message["params"] : kEmpty;

    if (method == "Page.screencastFrame") {
        // The picture may be missing; the scroll position in the metadata is taken all the same.
        if (event.frame) OnFrame(*event.frame);
        OnScrolled(Field(params, "metadata"));
    } else if (method == "Fetch.requestPaused") {
        if (!params.contains("request") || !params["request"].is_object()) return;
        // Looks for the prefix at position 0 only. This check comes first so that a call into the
        // program is not treated as a document. After it, a response status or error reason shows
        // that the request is paused at its response and not at its start.
        if (TextField(params["request"], "url").rfind(kBridgePrefix, 0) == 0)
            AnswerBridgeCall(params);
        else if (params.contains("responseStatusCode") || params.contains("responseErrorReason"))
            OnDocumentResponse(params);
        else
            OnDocumentRequest(params);
    } else if (method == "Page.frameNavigated" || method == "Page.frameStartedNavigating") {
        // Only a new document's start matters here: its title is told again.
        const json& frame = params.contains("frame") ? params["frame"] : params;
        // A frame with a parentId is inside the page and does not count.
        // Page.frameStartedNavigating carries no frame object, so params stands in for it, and the
        // main frame is known by its id, which equals the target's id.
        if (!frame.is_object() || frame.contains("parentId")) return;
        if (method == "Page.frameStartedNavigating" &&
            (TextField(frame, "frameId") != target_ || TextField(frame, "navigationType") == "sameDocument"))
            return;
        // Forgotten so that a new document with the same title is reported again; otherwise the
        // comparison with title_ further down would drop it.
        title_.clear();
        if (method == "Page.frameNavigated") OnCommitted(frame);
    } else if (method == "Page.navigatedWithinDocument") {
        if (TextField(params, "frameId") != target_) return;
        programNavigation_ = false;  // a part of the page shown: no request came
        SetUrl(qb::Utf8ToWide(TextField(params, "url")));
    } else if (method == "Page.frameStartedLoading") {
        if (TextField(params, "frameId") == target_) sawStart_ = true;
    } else if (method == "Page.frameStoppedLoading") {
        if (TextField(params, "frameId") == target_) OnMainFrameStopped();
    } else if (method == "Runtime.bindingCalled" && TextField(params, "name") == kPopupBinding) {
        // Must be tested before the general Runtime.bindingCalled branch, which drops any name but
        // the title's.
        OnPopupReport(params);
    } else if (method == "Runtime.executionContextCreated" || method == "Runtime.executionContextDestroyed" ||
               method == "Runtime.executionContextsCleared") {
        OnWorldContext(method, params);
    } else if (method == "Runtime.bindingCalled") {
        // The page's title changed after it loaded; during a load the end tells it.
        // Our error page's title is not the page's.
        if (TextField(params, "name") != kTitleBinding || loading_ || failedLoad_ || showingErrorPage_) return;
        std::wstring title = qb::Utf8ToWide(TextField(params, "payload"));
        if (title.empty() || title == title_) return;
        title_ = title;
        FireTitle();
    } else if (method == "Runtime.consoleAPICalled") {
        std::string text;
        if (params.contains("args") && params["args"].is_array())
            for (const auto& arg : params["args"]) {
                // Puts one space between arguments: log("a", "b") gives "a b". Nothing is added
                // while the text is empty, so log("", "b") gives "b".
                if (!text.empty()) text += ' ';
                text += qb::WideToUtf8(ToText(ValueFromRemote(arg)));
            }
        Record({{"kind", "console"}, {"text", text}});
    } else if (method == "Runtime.exceptionThrown") {
        Record({{"kind", "script"}, {"source", "page"}, {"ok", false},
                {"error", ExceptionText(params.value("exceptionDetails", json::object()))}});
    } else if (method == "Page.fileChooserOpened") {
        OnFileChooser(params);
    } else if (method == "Page.javascriptDialogOpening") {
        OnDialogOpening(params);
    } else if (method == "Page.javascriptDialogClosed") {
        OnDialogClosed(params);
    } else if (method == "Page.windowOpen") {
        OnWindowOpen(params);
    } else if (method == "Inspector.targetCrashed") {
        // Only the notice is drawn here; target_ and session_ stay as they are, unlike in
        // OnEngineGone.
        ShowNotice(L"\u9875\u9762\u5df2\u5d29\u6e83", L"The page crashed. Open it again to reload it.");
    }
}

void WebView::OnTargetInfo(const json& info)
{
    // Only the address is taken here: the engine names an untitled page after
    // its address or file, so titles come from the page itself (see OnEvent).
    if (detached_ || loadGeneration_ == 0) return;
    std::string url = TextField(info, "url");
    // about:blank is what CreateTarget opens, so it is not passed on as an address of the
    // program's choosing.
    if (!url.empty() && url != "about:blank") SetUrl(qb::Utf8ToWide(url));
}

void WebView::OnFrame(const Frame& frame)
{
    // The canvas must be filled first, because the callback is handed its DC to copy from.
    canvas_.Show(frame);
    NotifyPaint();
}

void WebView::NotifyPaint()
{
    // Reports the whole canvas as changed, even when the frame covered only a part of it.
    if (paintUpdated) paintUpdated(this, paintUpdatedParam, canvas_.Dc(), 0, 0, canvas_.Width(), canvas_.Height());
}

// Replies keep a serial and not a pointer, since the view may be destroyed while they are under
// way. A view that is detached but not yet destroyed counts as gone too.
WebView* WebView::LiveView(Engine* engine, int serial)
{
    WebView* view = engine->FindViewBySerial(serial);
    return view && !view->detached_ ? view : nullptr;
}

} // namespace qbwke
