// Scripts the program runs in its pages, and calls of their global functions.
#include "webengine/WebView.h"

#include <string>

#include "foundation/Text.h"
#include "webengine/PageScripts.h"
#include "webengine/ProtocolFields.h"
#include "webengine/RemoteValues.h"

namespace qbwke {
namespace {

// The engine stops a program script that runs longer than this.
constexpr unsigned kProgramScriptTimeoutMs = 8000;
// wkeRunJSW promises a result: it waits this long at most, and not at all for
// a page that has already owed an answer for longer.
constexpr unsigned kResultWaitMs = 500;
// The test operation's wait for a call (tests only; the program never calls it).
constexpr unsigned kTestCallWaitMs = 10000;
// A page that owes this many answers gets no more scripts until it answers.
constexpr size_t kMaxOwedAnswers = 1000;

} // namespace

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

void WebView::PostProgramScript(const std::wstring& script) { SendProgramScript(qb::WideToUtf8(script), {}); }

void WebView::RunProgramScriptThen(const std::wstring& script, ScriptDone done)
{
    SendProgramScript(qb::WideToUtf8(script), std::move(done));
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
    SendProgramScript(qb::WideToUtf8(script), [answer](bool ok, const Value& value, const std::string&) {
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
    std::string nameText = qb::WideToUtf8(name), argText = qb::WideToUtf8(arguments);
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
                              {"error", why}, {"result", qb::WideToUtf8(text)}});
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

} // namespace qbwke
