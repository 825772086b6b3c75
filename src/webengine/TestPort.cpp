/*
 * Turns one JSON request from another process into work on a live view, and writes the outcome to
 * the file that the request names. HandleTestRequest parses the text, picks a view and hands the
 * work on. A record is written before it returns, while the other kinds leave a callback with the
 * engine or the view and return kTestPortPending. Those callbacks carry their own copy of the
 * reply path, because the parsed request is gone by the time they run. If a request holds several
 * kinds, the order of the checks decides: targets, record, run, call.
 */
#include "webengine/TestPort.h"

#include <nlohmann/json.hpp>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "webengine/Engine.h"
#include "webengine/WebView.h"

namespace qbwke {
namespace {

bool WriteReply(const std::string& path, const std::string& text)
{
    // Without a path no file is wanted, and that counts as success: a record request with no
    // "reply" still returns 0.
    if (path.empty()) return true;
    // Written beside and then renamed: a reader never sees half a reply.
    std::wstring wide = qb::Utf8ToWide(path);
    std::wstring part = wide + L".part";
    {
        // The inner block closes the file before the rename. It is opened with no sharing, so
        // MoveFileExW would fail while the handle is open.
        qb::UniqueFile file(CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size())
            return false;
    }
    return MoveFileExW(part.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::string Answer(int code, const std::wstring& text)
{
    nlohmann::json answer;
    answer["code"] = code;
    answer["text"] = qb::WideToUtf8(text);
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
    // out of dump.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

WebView* PickView(const nlohmann::json& request)
{
    Engine& engine = Engine::Get();
    // A serial or address that matches nothing does not fall back to the oldest view. A field of
    // the wrong type is passed over instead: {"view": "3"} goes on to "url" and then to the oldest
    // view.
    if (request.contains("view") && request["view"].is_number_integer())
        return engine.FindViewBySerial(request["view"].get<int>());
    if (request.contains("url") && request["url"].is_string())
        return engine.FindViewByUrl(qb::Utf8ToWide(request["url"].get<std::string>()));
    return engine.OldestView();
}

} // namespace

bool TestPortEnabled()
{
    wchar_t value[8];
    // The call gives the length when the value fits and the needed size when it does not. Both are
    // above zero, so any non-empty value opens the port, "0" included.
    return GetEnvironmentVariableW(L"QB_WKE_TEST_PORT", value, 8) > 0;
}

int CountPageTargets(const nlohmann::json& result)
{
    if (!result.is_object() || !result.contains("targetInfos") || !result["targetInfos"].is_array()) return -1;
    int count = 0;
    for (const auto& info : result["targetInfos"])
        if (info.is_object() && info.value("type", std::string()) == "page") ++count;
    return count;
}

LRESULT HandleTestRequest(const std::string& text)
{
    // With exceptions off, bad JSON becomes a discarded value, which is not an object. It gets -3
    // like an array or a number does, and no reply file, since no path is known yet.
    nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
    if (!request.is_object()) return -3;
    std::string reply = request.value("reply", std::string());
    Engine::Entry entry;
    if (request.contains("targets")) {
        Engine& engine = Engine::Get();
        if (!engine.Running()) {
            WriteReply(reply, Answer(-1, L""));
            return -1;
        }
        // The empty session id addresses the browser itself and not a page, so this works with no
        // view at all.
        engine.Client().Send("Target.getTargets", nlohmann::json::object(), "",
                             [reply](const nlohmann::json& result, const std::string&) {
                                 WriteReply(reply, Answer(CountPageTargets(result), L""));
                             });
        return kTestPortPending;
    }
    WebView* view = PickView(request);
    if (!view) {
        WriteReply(reply, Answer(-1, L""));
        return -1;
    }
    if (request.contains("record")) {
        return WriteReply(reply, view->RecordJson()) ? 0 : -1;
    }
    if (request.contains("run") && request["run"].is_string()) {
        view->RunProgramScriptThen(qb::Utf8ToWide(request["run"].get<std::string>()),
                                   [reply](bool ok, const Value& v, const std::string&) {
                                       // A failed run is reported like one that returned
                                       // undefined. Neither undefined nor null is turned into
                                       // text, so the code has to tell them from an empty string.
                                       Value value = ok ? v : Value::Undefined();
                                       std::wstring text;
                                       if (value.kind != ValueKind::Undefined && value.kind != ValueKind::Null)
                                           text = ToText(value);
                                       WriteReply(reply, Answer(TypeOf(value), text));
                                   });
        return kTestPortPending;
    }
    if (request.contains("call") && request["call"].is_string()) {
        std::wstring name = qb::Utf8ToWide(request["call"].get<std::string>());
        if (name.empty()) {
            WriteReply(reply, Answer(-1, L""));
            return -1;
        }
        std::wstring argText = qb::Utf8ToWide(request.value("args", std::string()));
        view->CallGlobal(name, argText, [reply](int code, const std::wstring& text) {
            // A negative code means failure, and its text is dropped so that nobody takes it for a
            // result.
            WriteReply(reply, Answer(code, code >= 0 ? text : std::wstring()));
        });
        return kTestPortPending;
    }
    // Reached when a view was found but the request has no known kind, or when its "run" or "call"
    // is not a string.
    WriteReply(reply, Answer(-3, L""));
    return -3;
}

} // namespace qbwke
