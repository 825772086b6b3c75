#include "webengine/WebView.h"

#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <random>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Encoding.h"
#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/KeyMap.h"
#include "webengine/PageScripts.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {
namespace {

std::atomic<int> g_nextSerial{1};

constexpr size_t kMaxRecord = 20000;
// The engine stops a program script that runs longer than this.
constexpr unsigned kProgramScriptTimeoutMs = 8000;
// wkeRunJSW promises a result: it waits this long at most, and not at all for
// a page that has already owed an answer for longer.
constexpr unsigned kResultWaitMs = 500;
// The test operation's wait for a call (tests only; the program never calls it).
constexpr unsigned kTestCallWaitMs = 10000;
// A page that owes this many answers gets no more scripts until it answers.
constexpr size_t kMaxOwedAnswers = 1000;
// Frames come as PNG: text stays as sharp as the engine drew it.
constexpr char kFrameFormat[] = "png";

std::string Utf8(const std::wstring& text) { return qb::WideToUtf8(text); }

nlohmann::json ValueJson(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Undefined: return {{"type", "undefined"}};
    case ValueKind::Null: return {{"type", "null"}};
    case ValueKind::Boolean: return {{"type", "boolean"}, {"value", v.boolean}};
    case ValueKind::Number: return {{"type", "number"}, {"value", v.number}};
    case ValueKind::String: return {{"type", "string"}, {"value", Utf8(v.text)}};
    case ValueKind::Object: return {{"type", "object"}, {"value", Utf8(v.text)}};
    }
    return nullptr;
}

nlohmann::json ArgsJson(const std::vector<Value>& args)
{
    nlohmann::json out = nlohmann::json::array();
    for (const Value& v : args) out.push_back(ValueJson(v));
    return out;
}

// A value the page sent as [kind, value]; anything else is undefined.
Value ValueFromPair(const json& pair)
{
    if (!pair.is_array() || pair.empty() || !pair[0].is_string()) return Value::Undefined();
    const std::string& kind = pair[0].get_ref<const std::string&>();
    const json* v = pair.size() > 1 ? &pair[1] : nullptr;
    if (kind == "n") return Value::Null();
    if (kind == "b" && v && v->is_boolean()) return Value::Boolean(v->get<bool>());
    if (kind == "d" && v && v->is_number()) return Value::Number(v->get<double>());
    if (kind == "d" && v && v->is_string()) return Value::Number(ToNumber(Value::String(qb::Utf8ToWide(v->get<std::string>()))));
    if (kind == "s" && v && v->is_string()) return Value::String(qb::Utf8ToWide(v->get<std::string>()));
    if (kind == "o" && v && v->is_string()) return Value::Object(qb::Utf8ToWide(v->get<std::string>()));
    return Value::Undefined();
}

json PairFromValue(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Null: return {"n"};
    case ValueKind::Boolean: return {"b", v.boolean};
    case ValueKind::Number:
        if (v.number != v.number || v.number - v.number != 0) return {"d", Utf8(NumberToText(v.number))};
        return {"d", v.number};
    case ValueKind::String:
    case ValueKind::Object: return {"s", Utf8(v.text)};
    default: return {"u"};
    }
}

// A value the engine returned by value.
Value ValueFromRemote(const json& remote)
{
    if (!remote.is_object()) return Value::Undefined();
    std::string type = TextField(remote, "type");
    auto value = remote.find("value");
    if (type == "string" && value != remote.end() && value->is_string())
        return Value::String(qb::Utf8ToWide(value->get<std::string>()));
    if (type == "number") {
        if (value != remote.end() && value->is_number()) return Value::Number(value->get<double>());
        // NaN, Infinity and -0 come as "unserializableValue".
        return Value::Number(ToNumber(Value::String(qb::Utf8ToWide(TextField(remote, "unserializableValue", "NaN")))));
    }
    if (type == "boolean" && value != remote.end() && value->is_boolean()) return Value::Boolean(value->get<bool>());
    if (type == "object" && TextField(remote, "subtype") == "null") return Value::Null();
    if (type == "object" || type == "function") {
        std::string text = value != remote.end() ? value->dump(-1, ' ', false, json::error_handler_t::replace)
                                                 : TextField(remote, "description");
        return Value::Object(qb::Utf8ToWide(text));
    }
    return Value::Undefined();
}

std::string ExceptionText(const json& details)
{
    if (!details.is_object()) return "error";
    if (details.contains("exception") && details["exception"].is_object()) {
        std::string description = TextField(details["exception"], "description");
        if (!description.empty()) return description;
    }
    return TextField(details, "text", "error");
}

// A text that callbacks receive; registered so the engine can check handles.
class CallbackString {
public:
    CallbackString(Engine& engine, const std::wstring& text) : engine_(engine)
    {
        object_.wide = text;
        object_.narrow = qb::WideToUtf8(text);
        engine_.AddString(&object_);
    }
    ~CallbackString() { engine_.RemoveString(&object_); }
    wkeString get() { return &object_; }

private:
    Engine& engine_;
    WkeStringObject object_;
};

// 128 random bits as hex: the key of a view's bridge calls.
std::string RandomKey()
{
    unsigned char bytes[16] = {};
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

std::wstring SchemeOf(const std::wstring& url)
{
    size_t colon = url.find(L':');
    return colon == std::wstring::npos ? std::wstring() : qb::ToLower(url.substr(0, colon));
}

} // namespace

WebView::WebView(Engine& engine) : engine_(engine), serial_(g_nextSerial++), bridgeKey_(RandomKey()) {}

WebView::~WebView() { Detach(); }

bool WebView::Alive() const { return engine_.IsAlive(this) && !detached_; }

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
    // Sent, not waited for: the engine closes a page even while its script spins.
    if (!target_.empty() && engine_.Running())
        engine_.Client().Send("Target.closeTarget", {{"targetId", target_}}, "");
    ForgetFrames();
    target_.clear();
    ForgetSession("the page was closed");
    FailWaitingForSession();
}

void WebView::ForgetSession(const std::string& why)
{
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
    if (n > 0 && n < MAX_PATH) {
        // Another process (a test) can follow what this view did.
        std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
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
    if (droppedRecords_) out.push_back({{"kind", "dropped"}, {"count", droppedRecords_}});
    for (const auto& e : record_) out.push_back(e);
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// --- The engine's target ----------------------------------------------------

void WebView::OnEngineReady()
{
    if (detached_ || !target_.empty() || creating_) return;
    if (!engine_.Running()) {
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
    creating_ = true;
    Engine* engine = &engine_;
    int serial = serial_;
    int width = std::max(canvas_.Width(), 1), height = std::max(canvas_.Height(), 1);
    engine_.Client().Send(
        "Target.createTarget", {{"url", "about:blank"}, {"width", width}, {"height", height}}, "",
        [engine, serial](const json& result, const std::string& error) {
            WebView* view = engine->FindViewBySerial(serial);
            std::string target = result.is_object() ? TextField(result, "targetId") : std::string();
            if (!view || view->detached_) {
                // Its view went while the engine made it.
                if (!target.empty()) engine->Client().Send("Target.closeTarget", {{"targetId", target}}, "");
                return;
            }
            if (target.empty()) {
                view->creating_ = false;
                qb::DebugLog(L"webengine: no page target: %hs", error.c_str());
                view->FailWaitingForSession();
                return;
            }
            view->target_ = target;
            engine->Client().Send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "",
                                  [engine, serial, target](const json& attached, const std::string&) {
                                      WebView* v = engine->FindViewBySerial(serial);
                                      std::string session = attached.is_object()
                                                                ? TextField(attached, "sessionId")
                                                                : std::string();
                                      if (v && !v->detached_ && v->target_ == target) {
                                          v->creating_ = false;
                                          if (!session.empty())
                                              v->OnAttached(session);
                                          else
                                              v->FailWaitingForSession();
                                      }
                                  });
        });
}

void WebView::OnAttached(const std::string& session)
{
    session_ = session;
    // The target starts with a blank document of the program's own making.
    committed_ = CommittedDocument{"", "about:blank", "://"};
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
    Command("Emulation.setDeviceMetricsOverride", {{"width", std::max(canvas_.Width(), 1)},
                                                    {"height", std::max(canvas_.Height(), 1)},
                                                    {"deviceScaleFactor", 1},
                                                    {"mobile", false}});
    Command("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    Command("Runtime.addBinding", {{"name", kTitleBinding}}, settle());
    RefreshBridge();
    // Calls into the program, and every top-level document the listener may refuse.
    Command("Fetch.enable", {{"patterns",
                              {{{"urlPattern", std::string(kBridgePrefix) + "*"}, {"requestStage", "Request"}},
                               {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}}}},
            settle());
    // QB_WKE_FRAME_FORMAT=jpeg is for comparing the two in the benchmark.
    wchar_t format[8] = {};
    bool jpeg = GetEnvironmentVariableW(L"QB_WKE_FRAME_FORMAT", format, 8) == 4 && std::wstring(format) == L"jpeg";
    BoundFrames();
    Command("Page.startScreencast", {{"format", jpeg ? "jpeg" : kFrameFormat}, {"quality", 90}, {"everyNthFrame", 1}},
            settle());
}

void WebView::BoundFrames()
{
    if (!session_.empty() && engine_.Running())
        engine_.Client().SetFrameBound(session_, std::max(canvas_.Width(), 1), std::max(canvas_.Height(), 1));
}

void WebView::ForgetFrames()
{
    if (!session_.empty() && engine_.Running()) engine_.Client().ForgetFrameBound(session_);
}

void WebView::Settle()
{
    if (detached_ || session_.empty()) return;
    ready_ = true;
    // After the page's setup, before the load the program asked for.
    RunWaitingForSession();
    if (detached_ || session_.empty() || navigateOnAttach_.empty()) return;
    std::wstring url = std::move(navigateOnAttach_);
    navigateOnAttach_.clear();
    Navigate(url);
}

void WebView::Command(const std::string& method, json params, DevToolsClient::ReplyHandler handler)
{
    if (session_.empty() || !engine_.Running()) {
        if (handler) handler(json(), "no page");
        return;
    }
    engine_.Client().Send(method, std::move(params), session_, std::move(handler));
}

void WebView::RefreshBridge()
{
    if (session_.empty()) return;  // the script goes in when the target is attached
    std::string script = BridgeScript(engine_.BoundNames(), engine_.Trusted().List(), bridgeKey_);
    // One script at a time: the one it replaces goes, and so does one whose
    // answer comes after a newer script was asked for.
    if (!bridgeScriptId_.empty()) Command("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", bridgeScriptId_}});
    bridgeScriptId_.clear();
    unsigned long long generation = ++bridgeGeneration_;
    // Loads wait until the next document is sure to get the new script.
    ready_ = false;
    setupPending_ += 2;
    Engine* engine = &engine_;
    int serial = serial_;
    Command("Page.addScriptToEvaluateOnNewDocument", {{"source", script}},
            [engine, serial, generation](const json& result, const std::string&) {
                WebView* view = engine->FindViewBySerial(serial);
                if (!view) return;
                std::string id = TextField(result, "identifier");
                if (generation == view->bridgeGeneration_)
                    view->bridgeScriptId_ = id;
                else if (!id.empty())
                    view->Command("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}});
                if (--view->setupPending_ == 0) view->Settle();
            });
    // The document shown now.
    Command("Runtime.evaluate", {{"expression", script}}, [engine, serial](const json&, const std::string&) {
        WebView* view = engine->FindViewBySerial(serial);
        if (view && --view->setupPending_ == 0) view->Settle();
    });
}

void WebView::OnEngineGone(const std::wstring& reason)
{
    if (detached_) return;
    ready_ = false;
    heldCalls_.clear();
    target_.clear();
    ForgetSession("the web engine is gone");
    creating_ = false;
    FailWaitingForSession();
    ShowNotice(L"\u7f51\u9875\u65e0\u6cd5\u663e\u793a", reason.empty() ? L"The web engine stopped." : reason);
    if (loading_ && loadBegun_) {
        loading_ = false;
        FireFinished(pendingUrl_, WKE_LOADING_FAILED, reason);
    }
}

void WebView::OnDetached()
{
    ready_ = false;
    ForgetFrames();
    heldCalls_.clear();
    target_.clear();
    ForgetSession("the page is gone");
    creating_ = false;
}

void WebView::ShowNotice(const std::wstring& heading, const std::wstring& text)
{
    canvas_.ShowNotice(heading, text);
    NotifyPaint();
}

// --- Loading ------------------------------------------------------------------

void WebView::SetUserAgent(const std::string& userAgent)
{
    userAgent_ = userAgent;
    Command("Emulation.setUserAgentOverride", {{"userAgent", userAgent_}});
}

void WebView::LoadUrl(const std::wstring& url, wkeNavigationType type)
{
    if (firstUrl_.empty()) firstUrl_ = url;
    Record({{"kind", "load"}, {"url", Utf8(url)}});
    pendingUrl_ = url;
    loading_ = true;
    loadBegun_ = false;
    // The page before may have ended a moment ago with its end still queued:
    // only a start seen after this load's own navigation counts.
    sawStart_ = false;
    failedLoad_ = false;
    failureReason_.clear();
    unsigned long long generation = ++loadGeneration_;
    Engine* engine = &engine_;
    int serial = serial_;
    // Events start from the engine's window, after this call returns, so a
    // caller can register its listeners after asking for the page.
    engine_.Post([engine, serial, generation, url, type] {
        WebView* view = engine->FindViewBySerial(serial);
        if (view && !view->detached_ && view->loadGeneration_ == generation) view->BeginLoad(url, type);
    });
}

void WebView::BeginLoad(const std::wstring& url, wkeNavigationType type)
{
    bool allowed = true;
    if (navigation) {
        unsigned long long generation = loadGeneration_;
        CallbackString text(engine_, url);
        allowed = navigation(this, navigationParam, type, text.get());
        if (!Alive() || generation != loadGeneration_) return;
    }
    Record({{"kind", "navigation"}, {"url", Utf8(url)}, {"type", static_cast<int>(type)}, {"allowed", allowed}});
    if (!allowed) {
        // The listener said no: the page stays as it was.
        loading_ = false;
        return;
    }
    loadBegun_ = true;
    std::wstring scheme = SchemeOf(url);
    if (scheme != L"http" && scheme != L"https" && scheme != L"file" && scheme != L"about" && scheme != L"data") {
        loading_ = false;
        FireFinished(url, WKE_LOADING_FAILED, scheme.empty() ? L"not a web address" : L"the address's scheme is not supported");
        return;
    }
    if (!engine_.EnsureRunning()) {
        OnEngineGone(engine_.Problem());
        return;
    }
    if (session_.empty() || !ready_) {
        navigateOnAttach_ = url;
        if (target_.empty() && !creating_) CreateTarget();
        return;
    }
    Navigate(url);
}

void WebView::Navigate(const std::wstring& url)
{
    // The listener was asked already: the document request this makes is let through.
    programNavigation_ = true;
    sawStart_ = false;
    engineUrl_ = FileUrlForEngine(url);
    Engine* engine = &engine_;
    int serial = serial_;
    unsigned long long generation = loadGeneration_;
    Command("Page.navigate", {{"url", Utf8(engineUrl_)}}, [engine, serial, generation](const json& result, const std::string& error) {
        std::string failure = result.is_object() ? TextField(result, "errorText") : error;
        WebView* view = engine->FindViewBySerial(serial);
        if (!view) return;
        // The document this load makes is the program's own, whatever its address.
        std::string loaderId = TextField(result, "loaderId");
        if (!loaderId.empty()) view->programLoaderId_ = loaderId;
        if (view->loadGeneration_ != generation) return;
        if (failure.empty() && result.is_object() && !result.contains("loaderId")) {
            // Nothing to load (about:blank, a fragment): finished at once.
            engine->Post([engine, serial, generation] {
                WebView* v = engine->FindViewBySerial(serial);
                if (v && v->loadGeneration_ == generation) v->FinishLoaded(v->engineUrl_, v->title_);
            });
            return;
        }
        if (failure.empty()) return;
        view->failedLoad_ = true;
        view->failureReason_ = qb::Utf8ToWide(failure);
        // Reported from the message loop, never from inside a wait.
        engine->Post([engine, serial, generation] {
            WebView* v = engine->FindViewBySerial(serial);
            if (v && v->loadGeneration_ == generation) v->FinishFailed();
        });
    });
}

void WebView::FinishFailed()
{
    if (!loading_ || detached_) return;
    loading_ = false;
    failedLoad_ = false;
    // The address that failed is told before the end, as a loaded page's is,
    // so the engine's own late word on the address changes nothing after it.
    if (!pendingUrl_.empty() && pendingUrl_ != url_) {
        url_ = pendingUrl_;
        if (!FireUrl()) return;
    }
    FireFinished(pendingUrl_, WKE_LOADING_FAILED, failureReason_.empty() ? L"the page could not be loaded" : failureReason_);
}

void WebView::LoadHtml(const std::wstring& html)
{
    std::string encoded = UrlEncode(Utf8(html));
    LoadUrl(L"data:text/html;charset=utf-8," + qb::Utf8ToWide(encoded));
}

void WebView::Reload()
{
    if (!url_.empty()) LoadUrl(url_, WKE_NAVIGATION_TYPE_RELOAD);
}

void WebView::StopLoading()
{
    if (!loading_) return;
    Command("Page.stopLoading", json::object());
    loading_ = false;
    Record({{"kind", "failed"}, {"url", Utf8(pendingUrl_)}, {"reason", "cancelled"}, {"result", 2}});
    FireFinished(pendingUrl_, WKE_LOADING_CANCELED, L"cancelled");
}

void WebView::OnDocumentRequest(const json& params)
{
    std::string requestId = TextField(params, "requestId");
    const json& request = params["request"];
    std::wstring url = qb::Utf8ToWide(TextField(request, "url"));
    bool topLevel = TextField(params, "frameId") == target_;
    // Frames inside the page, the program's own load (asked already) and the
    // redirects of an allowed load go on.
    bool fromProgram = programNavigation_;
    if (topLevel) programNavigation_ = false;
    if (!topLevel || fromProgram || params.contains("redirectedRequestId")) {
        Command("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    wkeNavigationType type = TextField(request, "method") == "POST" ? WKE_NAVIGATION_TYPE_FORMSUBMITTE
                                                                     : WKE_NAVIGATION_TYPE_LINKCLICK;
    url = FileUrlFromEngine(url);
    bool allowed = true;
    std::string session = session_;  // the listener may destroy the view
    // A page of the web never opens the user's files; the program may, and
    // so may a page that is itself a local file.
    if (SchemeOf(url) == L"file" && SchemeOf(url_) != L"file") allowed = false;
    if (allowed && navigation) {
        CallbackString text(engine_, url);
        allowed = navigation(this, navigationParam, type, text.get());
        if (!Alive()) {
            engine_.Client().Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, session);
            return;
        }
    }
    Record({{"kind", "navigation"}, {"url", Utf8(url)}, {"type", static_cast<int>(type)}, {"allowed", allowed}});
    if (!allowed) {
        // The page stays as it was.
        if (pendingUrl_ == url) loading_ = false;
        Command("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
        return;
    }
    ++loadGeneration_;  // a load the program asked for earlier is over
    pendingUrl_ = url;
    engineUrl_.clear();
    loading_ = true;
    failedLoad_ = false;
    failureReason_.clear();
    Command("Fetch.continueRequest", {{"requestId", requestId}});
}

// --- Events ---------------------------------------------------------------------

void WebView::OnEvent(Incoming& event)
{
    if (detached_) return;
    const json& message = event.message;
    std::string method = TextField(message, "method");
    static const json kEmpty = json::object();
    const json& params = message.contains("params") && message["params"].is_object() ? message["params"] : kEmpty;

    if (method == "Page.screencastFrame") {
        if (event.frame) OnFrame(*event.frame);
    } else if (method == "Fetch.requestPaused") {
        if (!params.contains("request") || !params["request"].is_object()) return;
        if (TextField(params["request"], "url").rfind(kBridgePrefix, 0) == 0)
            AnswerBridgeCall(params);
        else
            OnDocumentRequest(params);
    } else if (method == "Page.frameNavigated" || method == "Page.frameStartedNavigating") {
        // Only a new document's start matters here: its title is told again.
        const json& frame = params.contains("frame") ? params["frame"] : params;
        if (!frame.is_object() || frame.contains("parentId")) return;
        if (method == "Page.frameStartedNavigating" &&
            (TextField(frame, "frameId") != target_ || TextField(frame, "navigationType") == "sameDocument"))
            return;
        title_.clear();
        if (method == "Page.frameNavigated") OnCommitted(frame);
    } else if (method == "Page.navigatedWithinDocument") {
        if (TextField(params, "frameId") != target_) return;
        SetUrl(qb::Utf8ToWide(TextField(params, "url")));
    } else if (method == "Page.frameStartedLoading") {
        if (TextField(params, "frameId") == target_) sawStart_ = true;
    } else if (method == "Page.frameStoppedLoading") {
        // The main frame's end (about:blank has no load event of its own), of
        // a load that started after ours was asked for.
        if (!loading_ || !sawStart_ || TextField(params, "frameId") != target_) return;
        if (failedLoad_) {
            FinishFailed();
            return;
        }
        // The title is read first, so the listener hears it before the end.
        Engine* engine = &engine_;
        int serial = serial_;
        unsigned long long generation = loadGeneration_;
        Command("Runtime.evaluate", {{"expression", "[location.href, document.title]"}, {"returnByValue", true}},
                [engine, serial, generation](const json& result, const std::string&) {
                    std::wstring url, title;
                    if (result.is_object() && result.contains("result") && result["result"].is_object()) {
                        const json& value = result["result"].value("value", json());
                        if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
                            url = qb::Utf8ToWide(value[0].get<std::string>());
                            title = qb::Utf8ToWide(value[1].get<std::string>());
                        }
                    }
                    engine->Post([engine, serial, generation, url, title] {
                        WebView* view = engine->FindViewBySerial(serial);
                        if (view && view->loadGeneration_ == generation) view->FinishLoaded(url, title);
                    });
                });
    } else if (method == "Runtime.bindingCalled") {
        // The page's title changed after it loaded; during a load the end tells it.
        if (TextField(params, "name") != kTitleBinding || loading_ || failedLoad_) return;
        std::wstring title = qb::Utf8ToWide(TextField(params, "payload"));
        if (title.empty() || title == title_) return;
        title_ = title;
        FireTitle();
    } else if (method == "Runtime.consoleAPICalled") {
        std::string text;
        if (params.contains("args") && params["args"].is_array())
            for (const auto& arg : params["args"]) {
                if (!text.empty()) text += ' ';
                text += Utf8(ToText(ValueFromRemote(arg)));
            }
        Record({{"kind", "console"}, {"text", text}});
    } else if (method == "Runtime.exceptionThrown") {
        Record({{"kind", "script"}, {"source", "page"}, {"ok", false},
                {"error", ExceptionText(params.value("exceptionDetails", json::object()))}});
    } else if (method == "Inspector.targetCrashed") {
        ShowNotice(L"\u9875\u9762\u5df2\u5d29\u6e83", L"The page crashed. Open it again to reload it.");
    }
}

void WebView::FinishLoaded(const std::wstring& engineUrl, const std::wstring& title)
{
    if (!loading_ || detached_) return;
    loading_ = false;
    if (!engineUrl.empty() && !SetUrl(engineUrl)) return;
    if (!title.empty() && title != title_) {
        title_ = title;
        if (!FireTitle()) return;
    }
    FireFinished(url_, WKE_LOADING_SUCCEEDED, L"");
}

bool WebView::SetUrl(const std::wstring& engineUrl)
{
    if (engineUrl.rfind(L"chrome-error:", 0) == 0) {
        // The engine's own error page: the address stays the one asked for.
        failedLoad_ = true;
        return true;
    }
    std::wstring url = !engineUrl_.empty() && engineUrl == engineUrl_ ? pendingUrl_ : FileUrlFromEngine(engineUrl);
    if (url == url_) return true;
    url_ = url;
    return FireUrl();
}

void WebView::OnTargetInfo(const json& info)
{
    // Only the address is taken here: the engine names an untitled page after
    // its address or file, so titles come from the page itself (see OnEvent).
    if (detached_ || loadGeneration_ == 0) return;
    std::string url = TextField(info, "url");
    if (!url.empty() && url != "about:blank") SetUrl(qb::Utf8ToWide(url));
}

void WebView::OnFrame(const Frame& frame)
{
    canvas_.Show(frame);
    NotifyPaint();
}

void WebView::NotifyPaint()
{
    if (paintUpdated) paintUpdated(this, paintUpdatedParam, canvas_.Dc(), 0, 0, canvas_.Width(), canvas_.Height());
}

bool WebView::FireTitle()
{
    if (!titleChanged) return true;
    CallbackString text(engine_, title_);
    titleChanged(this, titleChangedParam, text.get());
    return Alive();
}

bool WebView::FireUrl()
{
    if (!urlChanged) return true;
    CallbackString text(engine_, url_);
    urlChanged(this, urlChangedParam, text.get());
    return Alive();
}

bool WebView::FireFinished(const std::wstring& url, wkeLoadingResult result, const std::wstring& reason)
{
    Record({{"kind", "finished"}, {"url", Utf8(url)}, {"result", static_cast<int>(result)}});
    if (!loadingFinish) return true;
    CallbackString urlText(engine_, url);
    CallbackString reasonText(engine_, reason);
    loadingFinish(this, loadingFinishParam, urlText.get(), result, reasonText.get());
    return Alive();
}

// --- Calls from the page --------------------------------------------------------

void WebView::OnCommitted(const json& frame)
{
    committed_ = CommittedDocument{TextField(frame, "loaderId"), TextField(frame, "url"), TextField(frame, "securityOrigin")};
    // Calls that came with this change are judged by the document now shown.
    std::vector<json> held = std::move(heldCalls_);
    heldCalls_.clear();
    for (const json& call : held) {
        if (!Alive()) return;
        AnswerBridgeCall(call, true);
    }
}

bool WebView::CommitWaiting()
{
    std::string session = session_;
    return engine_.Client().HasWaitingEvent([&session](const json& message) {
        if (TextField(message, "method") != "Page.frameNavigated" || TextField(message, "sessionId") != session) return false;
        auto params = message.find("params");
        if (params == message.end() || !params->is_object()) return false;
        auto frame = params->find("frame");
        return frame != params->end() && frame->is_object() && !frame->contains("parentId");
    });
}

void WebView::RefuseBridgeCall(const std::string& requestId, const std::wstring& name, const std::string& reason,
                               const std::string& origin)
{
    // No answer: the page's request fails, and nothing of the program ran.
    engine_.Client().Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "AccessDenied"}}, session_);
    Record({{"kind", "refused"}, {"name", Utf8(name)}, {"reason", reason}, {"origin", origin},
            {"document", committed_.origin}});
}

void WebView::AnswerBridgeCall(const json& params, bool held)
{
    std::string requestId = TextField(params, "requestId");
    const json& request = Field(params, "request");
    std::string url = TextField(request, "url");
    std::wstring name = qb::Utf8ToWide(PercentDecoded(url.substr(std::char_traits<char>::length(kBridgePrefix))));
    std::string body;
    if (request.contains("postDataEntries") && request["postDataEntries"].is_array()) {
        for (const auto& entry : request["postDataEntries"]) {
            std::vector<unsigned char> bytes;
            if (entry.is_object() && entry.contains("bytes") && entry["bytes"].is_string() &&
                DecodeBase64(entry["bytes"].get<std::string>(), bytes))
                body.append(bytes.begin(), bytes.end());
        }
    } else {
        body = TextField(request, "postData");
    }
    json call = json::parse(body, nullptr, false);
    const json* headers = request.contains("headers") && request["headers"].is_object() ? &request["headers"] : nullptr;

    BridgeRequest facts;
    facts.topFrame = TextField(params, "frameId") == target_ && !target_.empty();
    facts.method = TextField(request, "method");
    facts.keyMatches = TextField(call, "k") == bridgeKey_ && call.contains("a") && call["a"].is_array();
    if (headers) {
        for (const auto& [header, value] : headers->items()) {
            if (!value.is_string() || qb::ToLower(qb::Utf8ToWide(header)) != L"origin") continue;
            facts.hasOrigin = true;
            facts.origin = value.get<std::string>();
        }
    }
    // The document that made the call may be on its way out: the call waits
    // for the new one, and is judged by it.
    if (CommitWaiting()) {
        heldCalls_.push_back(params);
        return;
    }
    std::string refusal = BridgeRefusal(facts, committed_, committed_.loaderId == programLoaderId_, engine_.Trusted());
    if (!refusal.empty()) {
        // A call that waited for a new document of another origin came from the one before it.
        if (held && (refusal == "untrusted" || refusal == "other-document") &&
            WebOriginOf(facts.origin) != WebOriginOf(committed_.origin))
            refusal = "navigated";
        RefuseBridgeCall(requestId, name, refusal, facts.origin);
        return;
    }

    std::vector<Value> args;
    for (const auto& pair : call["a"]) args.push_back(ValueFromPair(pair));
    Value result;
    std::string session = session_;
    ++bridgeDepth_;
    bool called = engine_.CallBound(this, name, args, result);
    if (engine_.IsAlive(this)) --bridgeDepth_;
    if (called) {
        if (engine_.IsAlive(this))
            Record({{"kind", "native"}, {"name", Utf8(name)}, {"args", ArgsJson(args)}, {"result", ValueJson(result)}});
    } else {
        result = Value::Undefined();
    }
    std::string answer = PairFromValue(result).dump(-1, ' ', true);
    engine_.Client().Send("Fetch.fulfillRequest",
                          {{"requestId", requestId},
                           {"responseCode", 200},
                           {"responseHeaders",
                            {{{"name", "Access-Control-Allow-Origin"}, {"value", "*"}},
                             {{"name", "Content-Type"}, {"value", "application/json; charset=utf-8"}},
                             {{"name", "Cache-Control"}, {"value", "no-store"}}}},
                           {"body", EncodeBase64(answer)}},
                          session);
}

// --- Scripts from the program ---------------------------------------------------

WebView* WebView::LiveView(Engine* engine, int serial)
{
    WebView* view = engine->FindViewBySerial(serial);
    return view && !view->detached_ ? view : nullptr;
}

void WebView::Ask(const std::string& expression, json options, DevToolsClient::ReplyHandler handler)
{
    if (session_.empty() || !engine_.Running()) {
        handler(json(), "the page is not available");
        return;
    }
    json params = {{"expression", expression}, {"returnByValue", true}};
    if (options.is_object()) params.update(options);
    owed_.Asked(GetTickCount64());
    Engine* engine = &engine_;
    int serial = serial_;
    std::string session = session_;
    engine_.Client().Send("Runtime.evaluate", std::move(params), session_,
                          [engine, serial, session, handler](const json& result, const std::string& error) {
                              WebView* view = engine->FindViewBySerial(serial);
                              if (view && view->session_ == session) view->owed_.Answered();
                              handler(result, error);
                          });
}

void WebView::WhenAttached(std::function<void()> run, std::function<void()> fail)
{
    if (detached_ || !engine_.Running() || waitingForSession_.size() >= kMaxOwedAnswers) {
        fail();
        return;
    }
    if (!session_.empty()) {
        run();
        return;
    }
    waitingForSession_.push_back({std::move(run), std::move(fail)});
    if (target_.empty() && !creating_) CreateTarget();
}

void WebView::RunWaitingForSession()
{
    auto waiting = std::move(waitingForSession_);
    waitingForSession_.clear();
    for (auto& entry : waiting) entry.first();
}

void WebView::FailWaitingForSession()
{
    auto waiting = std::move(waitingForSession_);
    waitingForSession_.clear();
    for (auto& entry : waiting) entry.second();
}

void WebView::SendProgramScript(const std::string& text, ScriptDone done)
{
    Engine* engine = &engine_;
    int serial = serial_;
    // Each outcome is recorded once, whenever and however it comes.
    auto finish = [engine, serial, text, done](bool ok, const Value& value, const std::string& error) {
        if (WebView* view = LiveView(engine, serial))
            view->Record({{"kind", "script"}, {"source", "program"}, {"text", text}, {"ok", ok}, {"error", error},
                          {"result", ValueJson(value)}});
        if (done) done(ok, value, error);
    };
    auto send = [engine, serial, text, finish] {
        WebView* view = LiveView(engine, serial);
        if (!view) return finish(false, Value::Undefined(), "the page is not available");
        if (view->owed_.Count() >= kMaxOwedAnswers) {
            // The page has not answered for a long time: what it owes is not
            // allowed to grow without bound.
            return finish(false, Value::Undefined(), "the page does not answer");
        }
        view->Ask(text, {{"userGesture", true}, {"timeout", kProgramScriptTimeoutMs}},
                  [finish](const json& result, const std::string& error) {
                      bool ok = error.empty() && result.is_object() && !result.contains("exceptionDetails");
                      std::string why = !error.empty() ? error
                                        : result.is_object() && result.contains("exceptionDetails")
                                            ? ExceptionText(result["exceptionDetails"])
                                            : std::string();
                      Value value =
                          ok && result.contains("result") ? ValueFromRemote(result["result"]) : Value::Undefined();
                      finish(ok, value, why);
                  });
    };
    WhenAttached(send, [finish] { finish(false, Value::Undefined(), "the page is not available"); });
}

void WebView::PostProgramScript(const std::wstring& script) { SendProgramScript(Utf8(script), {}); }

void WebView::RunProgramScriptThen(const std::wstring& script, ScriptDone done)
{
    SendProgramScript(Utf8(script), std::move(done));
}

Value WebView::RunProgramScript(const std::wstring& script)
{
    struct Answer {
        bool done = false;
        bool ok = false;
        Value value;
    };
    auto answer = std::make_shared<Answer>();
    // Not waited for: a page that waits for the program's answer right now
    // (the script runs once it has it), a page without a session yet, and a
    // page that has left an answer owed for a while (it may spin for ever).
    bool wait = bridgeDepth_ == 0 && !session_.empty() && !owed_.Overdue(GetTickCount64(), kResultWaitMs);
    SendProgramScript(Utf8(script), [answer](bool ok, const Value& value, const std::string&) {
        answer->done = true;
        answer->ok = ok;
        answer->value = value;
    });
    if (wait && !answer->done) engine_.Client().WaitUntil([answer] { return answer->done; }, kResultWaitMs);
    return answer->done && answer->ok ? answer->value : Value::Undefined();
}

void WebView::CallGlobal(const std::wstring& name, const std::wstring& arguments, CallDone done)
{
    static const char kBody[] = R"JS(
(function (name, args) {
  var f = globalThis[name];
  if (typeof f !== "function") return [-2, ""];
  var a;
  try { a = (0, eval)("[" + args + "\n]"); } catch (e) { return [-3, ""]; }
  var r = f.apply(globalThis, a);
  switch (typeof r) {
    case "number": return [0, String(r)];
    case "string": return [1, r];
    case "boolean": return [2, String(r)];
    case "undefined": return [5, ""];
    case "function": return [4, String(r)];
    default: return r === null ? [6, ""] : [3, String(r)];
  }
})(%NAME%, %ARGS%)
)JS";
    std::string expression = kBody;
    std::string nameText = Utf8(name), argText = Utf8(arguments);
    expression.replace(expression.find("%NAME%"), 6, json(nameText).dump(-1, ' ', true));
    expression.replace(expression.find("%ARGS%"), 6, json(argText).dump(-1, ' ', true));
    Engine* engine = &engine_;
    int serial = serial_;
    auto answered = [engine, serial, nameText, argText, done](const json& result, const std::string& error) {
        int code = -2;
        std::wstring text;
        if (error.empty()) {
            const json& value = Field(Field(result, "result"), "value");
            if (value.is_array() && value.size() == 2 && value[0].is_number_integer() && value[1].is_string()) {
                code = value[0].get<int>();
                text = qb::Utf8ToWide(value[1].get<std::string>());
            }
        }
        std::string why = !error.empty() ? error
                          : result.is_object() && result.contains("exceptionDetails")
                              ? ExceptionText(result["exceptionDetails"])
                              : std::string();
        auto finish = [engine, serial, nameText, argText, why, code, text, done] {
            WebView* view = LiveView(engine, serial);
            if (view && code >= 0)
                view->Record({{"kind", "test-call"}, {"name", nameText}, {"args", argText}, {"ok", true},
                              {"error", why}, {"result", Utf8(text)}});
            done(code, text);
        };
        WebView* view = LiveView(engine, serial);
        // What the program ran in the page during the call has run too: the
        // page answers in order, so an answer to a later question says so.
        if (!view || view->owed_.Count() == 0) return finish();
        view->Ask("0", json::object(), [finish](const json&, const std::string&) { finish(); });
    };
    WhenAttached([engine, serial, expression, answered] {
        if (WebView* view = LiveView(engine, serial))
            view->Ask(expression, {{"userGesture", true}, {"timeout", kProgramScriptTimeoutMs}}, answered);
        else
            answered(json(), "the page is not available");
    },
                 [answered] { answered(json(), "the page is not available"); });
}

int WebView::CallGlobal(const std::wstring& name, const std::wstring& arguments, std::wstring& text)
{
    struct Answer {
        bool done = false;
        int code = -2;
        std::wstring text;
    };
    auto answer = std::make_shared<Answer>();
    CallGlobal(name, arguments, [answer](int code, const std::wstring& result) {
        answer->done = true;
        answer->code = code;
        answer->text = result;
    });
    if (!answer->done) engine_.Client().WaitUntil([answer] { return answer->done; }, kTestCallWaitMs);
    text = answer->done ? answer->text : std::wstring();
    return answer->done ? answer->code : -2;
}

// --- Size and input -------------------------------------------------------------

void WebView::Resize(int width, int height)
{
    if (width == canvas_.Width() && height == canvas_.Height()) return;
    if (!canvas_.Resize(width, height)) {
        qb::DebugLog(L"webengine: refused view size %d x %d", width, height);
        Record({{"kind", "resize-refused"}, {"width", width}, {"height", height}});
        return;
    }
    BoundFrames();
    Command("Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

bool WebView::FireMouse(unsigned message, int x, int y, unsigned flags)
{
    bool inside = x >= 0 && y >= 0 && x < canvas_.Width() && y < canvas_.Height();
    bool mouse = message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK;
    bool handled = mouse && inside && !session_.empty();
    if (message != WM_MOUSEMOVE || record_.empty() || record_.back().value("message", 0u) != WM_MOUSEMOVE)
        Record({{"kind", "mouse"}, {"message", message}, {"x", x}, {"y", y}, {"flags", flags}, {"handled", handled}});
    if (!handled) return false;
    const char* type = "mouseMoved";
    const char* button = "none";
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: type = "mousePressed"; button = "left"; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: type = "mousePressed"; button = "right"; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: type = "mousePressed"; button = "middle"; break;
    case WM_LBUTTONUP: type = "mouseReleased"; button = "left"; break;
    case WM_RBUTTONUP: type = "mouseReleased"; button = "right"; break;
    case WM_MBUTTONUP: type = "mouseReleased"; button = "middle"; break;
    case WM_MOUSEMOVE: break;
    default: return false;
    }
    if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK)
        clickCount_ = 2;
    else if (std::string(type) == "mousePressed")
        clickCount_ = 1;
    int buttons = ((flags & MK_LBUTTON) ? 1 : 0) | ((flags & MK_RBUTTON) ? 2 : 0) | ((flags & MK_MBUTTON) ? 4 : 0);
    json params = {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"buttons", buttons},
                   {"modifiers", MouseModifiers(flags)}};
    if (std::string(type) != "mouseMoved") params["clickCount"] = clickCount_;
    if (message == WM_MOUSEMOVE) {
        Command("Input.dispatchMouseEvent", std::move(params));
        QueryCursor(x, y);
    } else {
        Command("Input.dispatchMouseEvent", std::move(params), CaretAfterInput());  // a click may move it
    }
    return true;
}

void WebView::QueryCursor(int x, int y)
{
    if (cursorQueryBusy_) {
        cursorX_ = x;  // asked again when the running question is answered
        cursorY_ = y;
        return;
    }
    cursorQueryBusy_ = true;
    cursorX_ = cursorY_ = -1;
    Engine* engine = &engine_;
    int serial = serial_;
    Ask(CursorQuery(x, y), json::object(), [engine, serial](const json& result, const std::string&) {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        view->cursorQueryBusy_ = false;
        if (result.is_object() && result.contains("result") && result["result"].is_object()) {
            const json& value = result["result"].value("value", json());
            if (value.is_number_integer() && value.get<int>() != view->cursor_) {
                view->cursor_ = value.get<int>();
                view->TellCursor();
            }
        }
        if (view->cursorX_ >= 0) view->QueryCursor(view->cursorX_, view->cursorY_);
    });
}

// The last answer, at once: a page that is slow or spins never holds up the
// window. A different answer later reaches the host through its listener.
int WebView::CursorType() { return cursor_; }

void WebView::TellCursor()
{
    Engine* engine = &engine_;
    int serial = serial_;
    // From the message loop, never from inside a wait.
    engine_.Post([engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (view && view->cursorChanged) view->cursorChanged(view, view->cursorChangedParam, view->cursor_);
    });
}

void WebView::QueryCaret()
{
    if (session_.empty()) return;
    if (caretQueryBusy_) {
        caretAgain_ = true;
        return;
    }
    caretQueryBusy_ = true;
    caretAgain_ = false;
    Engine* engine = &engine_;
    int serial = serial_;
    Ask(CaretQuery(), json::object(), [engine, serial](const json& result, const std::string&) {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        view->caretQueryBusy_ = false;
        if (result.is_object() && result.contains("result") && result["result"].is_object()) {
            const json& value = result["result"].value("value", json());
            if (value.is_array() && value.size() == 4) {
                int v[4] = {};
                for (int i = 0; i < 4; ++i)
                    v[i] = value[i].is_number() ? static_cast<int>(value[i].get<double>()) : 0;
                wkeRect caret{v[0], v[1], v[2], v[3]};
                if (caret.x != view->caret_.x || caret.y != view->caret_.y || caret.w != view->caret_.w ||
                    caret.h != view->caret_.h) {
                    view->caret_ = caret;
                    view->TellCaret();
                }
            }
        }
        if (view->caretAgain_) view->QueryCaret();
    });
}

DevToolsClient::ReplyHandler WebView::CaretAfterInput()
{
    // The engine answers an input event once the page has handled it: only
    // then does the caret stand where the input put it.
    Engine* engine = &engine_;
    int serial = serial_;
    return [engine, serial](const json&, const std::string& error) {
        WebView* view = LiveView(engine, serial);
        if (view && error.empty()) view->QueryCaret();
    };
}

void WebView::TellCaret()
{
    Engine* engine = &engine_;
    int serial = serial_;
    engine_.Post([engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (!view || !view->caretChanged) return;
        wkeRect caret = view->caret_;
        view->caretChanged(view, view->caretChangedParam, &caret);
    });
}

bool WebView::FireWheel(int x, int y, int delta, unsigned flags)
{
    Record({{"kind", "wheel"}, {"x", x}, {"y", y}, {"delta", delta}, {"flags", flags}});
    if (session_.empty()) return false;
    // A positive Windows delta scrolls up; the engine's positive deltaY scrolls down.
    Command("Input.dispatchMouseEvent",
            {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", 0}, {"deltaY", -delta},
             {"modifiers", MouseModifiers(flags)}},
            CaretAfterInput());  // scrolling moves it
    return true;
}

bool WebView::FireKey(const char* kind, unsigned code, unsigned flags, bool systemKey)
{
    Record({{"kind", "key"}, {"event", kind}, {"code", code}, {"flags", flags}, {"system", systemKey}});
    if (session_.empty()) return false;
    int modifiers = CurrentModifiers();
    std::string event = kind;
    if (event == "press") {
        // Characters come one UTF-16 unit at a time: a pair is sent whole.
        wchar_t c = static_cast<wchar_t>(code);
        std::wstring text;
        if (c >= 0xD800 && c <= 0xDBFF) {
            highSurrogate_ = c;
            return true;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!highSurrogate_) return true;
            text = {highSurrogate_, c};
        } else if (c == L'\r' || (c >= 0x20 && c != 0x7F)) {
            text = std::wstring(1, c);
        }
        highSurrogate_ = 0;
        if (text.empty()) return true;  // control characters: their key events did the work
        std::string utf8 = Utf8(text);
        Command("Input.dispatchKeyEvent",
                {{"type", "char"}, {"text", utf8}, {"unmodifiedText", utf8}, {"key", utf8}, {"modifiers", modifiers}},
                CaretAfterInput());
        return true;
    }
    bool extended = (flags & KF_EXTENDED) != 0;
    KeyNames names = NamesOfVirtualKey(code, extended, (modifiers & 8) != 0);
    json params = {{"type", event == "down" ? "rawKeyDown" : "keyUp"},
                   {"windowsVirtualKeyCode", code},
                   {"nativeVirtualKeyCode", code},
                   {"modifiers", modifiers},
                   {"autoRepeat", (flags & KF_REPEAT) != 0},
                   {"isKeypad", names.keypad},
                   {"isSystemKey", systemKey}};
    if (!names.key.empty()) params["key"] = names.key;
    if (!names.code.empty()) params["code"] = names.code;
    if (names.keypad) params["location"] = 3;
    if (event == "down")
        Command("Input.dispatchKeyEvent", std::move(params), CaretAfterInput());
    else
        Command("Input.dispatchKeyEvent", std::move(params));
    return true;
}

void WebView::SetFocus(bool focused)
{
    if (focused_ == focused) return;
    focused_ = focused;
    Record({{"kind", "focus"}, {"focused", focused}});
    if (focused) QueryCaret();
}

// The last answer, at once, and a fresh question: a different answer reaches
// the host through its listener, which moves the input method's windows.
wkeRect WebView::CaretRect()
{
    QueryCaret();
    return caret_;
}

} // namespace qbwke
