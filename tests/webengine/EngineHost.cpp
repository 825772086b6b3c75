// A program that uses the engine the way the web engine library does, for the
// tests of the engine's lifetime: it starts the engine named by
// QB_WKE_BROWSER (or the one found), asks it for its version, writes what it
// knows to the report file given as its argument and then waits to be killed.
//   {"profile": "C:\\...", "unixProfile": "/...", "product": "...", "pid": n}
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/BrowserProcess.h"

using json = nlohmann::json;

namespace {

class Answers {
public:
    void Add(std::string&& text)
    {
        json message = json::parse(text, nullptr, false);
        std::lock_guard<std::mutex> lock(mutex_);
        if (message.is_object() && message.contains("id")) answers_.push_back(std::move(message));
        changed_.notify_all();
    }
    json Wait(int id, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        json found;
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& answer : answers_)
                if (answer["id"] == id) found = answer;
            return !found.is_null();
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> answers_;
};

// An answer's result, or an empty object for an error or no answer.
json ResultOf(const json& answer)
{
    if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object()) return json::object();
    return answer["result"];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    qbwke::BrowserProcess browser;
    std::wstring error;
    if (!browser.Start(qbwke::FindBrowser(), error)) return 3;
    Answers answers;
    auto transport = browser.Transport();
    transport->StartReading([&answers](std::string&& text) { answers.Add(std::move(text)); }, {});
    transport->Send(R"({"id":1,"method":"Browser.getVersion","params":{}})");
    transport->Send(R"({"id":2,"method":"Test.describe","params":{}})");
    json version = answers.Wait(1, 30000);
    json described = answers.Wait(2, 2000);
    json report = {{"profile", qb::WideToUtf8(browser.Profile())},
                   {"unixProfile", qbwke::UnixPathOf(browser.Profile())},
                   {"product", ResultOf(version).value("product", "")},
                   {"pid", ResultOf(described).value("pid", 0)}};
    // Written whole under another name, then renamed: the test reads it at once.
    std::wstring partial = std::wstring(argv[1]) + L".partial";
    std::string text = report.dump();
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE) return 4;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!MoveFileExW(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING)) return 5;
    Sleep(INFINITE);
    return 0;
}
