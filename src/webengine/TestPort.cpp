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
    if (path.empty()) return true;
    std::wstring wide = qb::Utf8ToWide(path);
    qb::UniqueFile file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

WebView* PickView(const nlohmann::json& request)
{
    Engine& engine = Engine::Get();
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
    return GetEnvironmentVariableW(L"QB_WKE_TEST_PORT", value, 8) > 0;
}

LRESULT HandleTestRequest(const std::string& text)
{
    nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
    if (!request.is_object()) return -3;
    std::string reply = request.value("reply", std::string());
    Engine::Entry entry;
    WebView* view = PickView(request);
    if (!view) {
        WriteReply(reply, R"({"code":-1,"text":""})");
        return -1;
    }
    if (request.contains("record")) {
        return WriteReply(reply, view->RecordJson()) ? 0 : -1;
    }
    nlohmann::json answer;
    int code = -3;
    std::wstring resultText;
    if (request.contains("run") && request["run"].is_string()) {
        Value v = view->RunProgramScript(qb::Utf8ToWide(request["run"].get<std::string>()));
        code = TypeOf(v);
        if (v.kind != ValueKind::Undefined && v.kind != ValueKind::Null) resultText = ToText(v);
    } else if (request.contains("call") && request["call"].is_string()) {
        std::wstring name = qb::Utf8ToWide(request["call"].get<std::string>());
        std::wstring argText = qb::Utf8ToWide(request.value("args", std::string()));
        code = name.empty() ? -1 : view->CallGlobal(name, argText, resultText);
    }
    answer["code"] = code;
    answer["text"] = qb::WideToUtf8(resultText);
    WriteReply(reply, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return code;
}

} // namespace qbwke
