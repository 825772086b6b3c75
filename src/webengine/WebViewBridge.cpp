// Calls of a page into the program's bound functions: the bridge script each
// document gets, the document that is calling, and the answer or refusal.
#include "webengine/WebView.h"

#include <string>

#include "foundation/Text.h"
#include "webengine/PageScripts.h"
#include "webengine/ProtocolFields.h"
#include "webengine/RemoteValues.h"

namespace qbwke {
namespace {

// No call of a page of ours comes near this; a body larger is not read.
constexpr size_t kMaxCallBody = 8u << 20;

// The call a request to the reserved address carries, {"k": key, "a": [...]}:
// empty when it is one, else why not ("too-large", "key").
std::string ReadBridgeCall(const json& request, const std::string& key, json& call)
{
    std::string body;
    const json& entries = Field(request, "postDataEntries");
    if (entries.is_array()) {
        size_t encoded = 0;
        for (const auto& entry : entries) {
            const json& text = Field(entry, "bytes");
            if (text.is_string()) encoded += text.get_ref<const std::string&>().size();
        }
        if (encoded / 4 * 3 > kMaxCallBody) return "too-large";
        for (const auto& entry : entries) {
            std::vector<unsigned char> bytes;
            const json& text = Field(entry, "bytes");
            if (text.is_string() && DecodeBase64(text.get_ref<const std::string&>(), bytes))
                body.append(bytes.begin(), bytes.end());
        }
    } else {
        body = TextField(request, "postData");
        if (body.size() > kMaxCallBody) return "too-large";
    }
    call = json::parse(body, nullptr, false);
    bool ok = call.is_object() && TextField(call, "k") == key && call.contains("a") && call["a"].is_array();
    return ok ? std::string() : std::string("key");
}

} // namespace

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
    // Only a document that may call gets the script now: the natives of a
    // page that is shown already may be the page's own, and would see the key.
    bool intoShown = ShowsTrustedDocument();
    setupPending_ += intoShown ? 2 : 1;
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
    if (!intoShown) return;
    Command("Runtime.evaluate", {{"expression", script}}, [engine, serial](const json&, const std::string&) {
        WebView* view = engine->FindViewBySerial(serial);
        if (view && --view->setupPending_ == 0) view->Settle();
    });
}

void WebView::OnCommitted(const json& frame)
{
    committed_ = CommittedDocument{TextField(frame, "loaderId"), TextField(frame, "url"), TextField(frame, "securityOrigin")};
    showingErrorPage_ = errorPagePending_;
    errorPagePending_ = false;
    committed_.errorPage = showingErrorPage_;
    // The program's load has made its request by now, or needed none (a blank
    // page, text, a page from the history): the next request is the page's.
    programNavigation_ = false;
    // Calls that came with this change are judged by the document now shown.
    std::vector<json> held = std::move(heldCalls_);
    heldCalls_.clear();
    for (const json& call : held) {
        if (!Alive()) return;
        AnswerBridgeCall(call, true);
    }
}

bool WebView::ShowsTrustedDocument() const
{
    return IsTrustedDocument(committed_, committed_.loaderId == programLoaderId_, engine_.Trusted());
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
    Record({{"kind", "refused"}, {"name", qb::WideToUtf8(name)}, {"reason", reason}, {"origin", origin},
            {"document", committed_.origin}});
}

void WebView::AnswerBridgeCall(const json& params, bool held)
{
    std::string requestId = TextField(params, "requestId");
    const json& request = Field(params, "request");
    std::string url = TextField(request, "url");
    std::wstring name = qb::Utf8ToWide(PercentDecoded(url.substr(std::char_traits<char>::length(kBridgePrefix))));
    const json* headers = request.contains("headers") && request["headers"].is_object() ? &request["headers"] : nullptr;

    BridgeRequest facts;
    facts.topFrame = TextField(params, "frameId") == target_ && !target_.empty();
    facts.method = TextField(request, "method");
    // The body is read last, once everything else lets the call through: a
    // page that may not call costs no decoding, however much it sends.
    facts.keyMatches = true;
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
    json call;
    if (refusal.empty()) refusal = ReadBridgeCall(request, bridgeKey_, call);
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
            Record({{"kind", "native"}, {"name", qb::WideToUtf8(name)}, {"args", ArgsJson(args)}, {"result", ValueJson(result)}});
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

} // namespace qbwke
