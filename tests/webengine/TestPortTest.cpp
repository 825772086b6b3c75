/*
 * Exercises the engine's test port, a message-only window that takes JSON requests by WM_COPYDATA,
 * and the record file that logs what the views do. Exchange wraps Post: it names a reply file,
 * sends the request and pumps messages until the file appears. Environment variables switch both
 * features, so each test sets or clears its variable before it constructs EngineTest.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

// Upper gets nothing but the script state, so it reaches the API through this pointer; set it
// before a page can call the function.
const Api* g_api = nullptr;

jsValue WKE_CALL Upper(jsExecState es)
{
    std::wstring text = g_api->toStringW(es, g_api->arg(es, 0));
    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
    return g_api->stringW(es, text.c_str());
}

// The call was accepted but its result is still to come; Send then takes the code from the reply
// file.
constexpr LRESULT kPending = -10;

// SendMessageW returns only after the window has handled the message, so the local text and struct
// live long enough. The size is in bytes, without a terminating null.
LRESULT Post(HWND port, const nlohmann::json& request)
{
    std::string text = request.dump();
    COPYDATASTRUCT data{};
    data.dwData = 0x51425745;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = text.data();
    return SendMessageW(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// A request with a reply file: the port answers at once, and for calls and
// scripts the page's answer comes as the file while the window goes on.
struct Exchange {
    EngineTest& engine;
    HWND port;
    std::wstring replyPath;

    LRESULT Send(nlohmann::json request, nlohmann::json* reply = nullptr)
    {
        // A file left by the previous request would end the wait below at once and be read as this
        // reply.
        DeleteFileW(replyPath.c_str());
        request["reply"] = qb::WideToUtf8(replyPath);
        LRESULT answer = Post(port, request);
        // Pumping, not sleeping, lets this thread's engine go on working while the reply is
        // awaited.
        bool written = engine.PumpUntil(
            [&] { return GetFileAttributesW(replyPath.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000);
        auto parsed = nlohmann::json::parse(qbtest::ReadTextFile(replyPath), nullptr, false);
        if (reply) *reply = parsed;
        // An immediate code wins over the file. For upper("abc") the port answers kPending, so the
        // result is the file's "code", JSTYPE_STRING; -100 marks a reply that is absent, not an
        // object or without a code.
        if (answer != kPending) return answer;
        return written && parsed.is_object() ? parsed.value("code", -100) : -100;
    }
};

} // namespace

// A test in another process drives the engine inside the program through its
// message window; here the test process plays both parts.
TEST(TestPort, CallsRunsAndRecordsThroughTheEnginesWindow)
{
    SetEnvironmentVariableW(L"QB_WKE_TEST_PORT", L"1");
    EngineTest engine;
    // The environment belongs to the whole process, so the setting must not reach engines made
    // later.
    SetEnvironmentVariableW(L"QB_WKE_TEST_PORT", nullptr);
    ASSERT_TRUE(engine.Loaded());
    g_api = &engine.api();
    engine.api().bind("upper", Upper, 1);
    wkeWebView view = engine.NewView();
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    HWND portWindow = FindWindowExW(HWND_MESSAGE, nullptr, L"QbWebEngineMessages", L"QbWebEngineTestPort");
    ASSERT_NE(nullptr, portWindow);
    qbtest::TempFolder folder;
    Exchange port{engine, portWindow, folder / L"reply.json"};

    nlohmann::json answer;
    EXPECT_EQ(JSTYPE_STRING, port.Send({{"call", "upper"}, {"args", "\"abc\""}}, &answer));
    EXPECT_EQ("ABC", answer["text"]);
    EXPECT_EQ(-2, port.Send({{"call", "missing"}}));
    EXPECT_EQ(-3, port.Send({{"call", "upper"}, {"args", "bad args"}}));
    EXPECT_EQ(-1, port.Send({{"call", "upper"}, {"view", 99999}}));
    EXPECT_EQ(-1, port.Send({{"call", "upper"}, {"url", "http://no.such.page/"}}));
    EXPECT_EQ(JSTYPE_STRING, port.Send({{"call", "upper"}, {"args", "'x'"}, {"url", "about:blank"}}));
    EXPECT_EQ(JSTYPE_NUMBER, port.Send({{"run", "1 + 1"}}, &answer));
    EXPECT_EQ("2", answer["text"]);
    // The string travels as a quoted JSON string, which parses but is no object.
    EXPECT_EQ(-3, Post(portWindow, std::string("not json")));

    nlohmann::json record;
    EXPECT_EQ(0, port.Send({{"record", true}}, &record));
    int calls = 0;
    for (const auto& e : record) calls += e["kind"] == "test-call" ? 1 : 0;
    // Matches the two requests that returned a string, 'abc' and 'x'; the refused ones do not
    // count.
    EXPECT_EQ(2, calls);
    // The call's answer is the page's to give: the port itself never waits for it.
    EXPECT_EQ(kPending, Post(portWindow, {{"call", "upper"}, {"args", "'y'"}}));
}

TEST(TestPort, ClosedUnlessTheProgramWasStartedForTests)
{
    // The variable may have been inherited from whoever started the tests.
    SetEnvironmentVariableW(L"QB_WKE_TEST_PORT", nullptr);
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    // Only this process's windows count: tests running beside this one may have their ports open.
    for (HWND port = nullptr; (port = FindWindowExW(HWND_MESSAGE, port, L"QbWebEngineMessages", L"QbWebEngineTestPort"));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(port, &pid);
        EXPECT_NE(GetCurrentProcessId(), pid) << "a test port in a program not started for tests";
    }
}

TEST(TestPort, RecordFileLetsAnotherProcessFollowTheViews)
{
    qbtest::TempFolder folder;
    SetEnvironmentVariableW(L"QB_WKE_RECORD", (folder / L"record.jsonl").c_str());
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    wkeWebView view = engine.NewView();
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    engine.api().runJs(view, L"missing('\u4e2d')");
    SetEnvironmentVariableW(L"QB_WKE_RECORD", nullptr);
    std::string text = qbtest::ReadTextFile(folder / L"record.jsonl");
    std::vector<std::string> kinds;
    size_t start = 0;
    // Takes only lines ended by a newline; text after the last one is not parsed.
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        auto line = nlohmann::json::parse(text.substr(start, end - start));
        kinds.push_back(line["kind"]);
        if (line["kind"] == "script") {
            // U+4E2D is these three bytes in UTF-8.
            EXPECT_EQ("missing('\xE4\xB8\xAD')", line["text"]);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"load", "navigation", "finished", "script"}), kinds);
}
