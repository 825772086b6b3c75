#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

const Api* g_api = nullptr;
std::vector<std::wstring> g_calls;  // what the native functions saw

// Describes its arguments the way a handler reads them: "count|type:text|...".
jsValue WKE_CALL DescribeArgs(jsExecState es)
{
    int n = g_api->argCount(es);
    std::wstring out = std::to_wstring(n);
    for (int i = 0; i < n; ++i) {
        jsValue v = g_api->arg(es, i);
        out += L"|" + std::to_wstring(static_cast<int>(g_api->typeOf(v))) + L":" + g_api->toStringW(es, v);
    }
    g_calls.push_back(L"describe " + out);
    return g_api->stringW(es, out.c_str());
}

// Reads its first argument as narrow (UTF-8) text and returns it as wide text.
jsValue WKE_CALL EchoNarrow(jsExecState es)
{
    std::string narrow = g_api->toString(es, g_api->arg(es, 0));
    std::wstring wide = qb::Utf8ToWide(narrow);
    g_calls.push_back(L"echo " + wide);
    return g_api->stringW(es, wide.c_str());
}

jsValue WKE_CALL Nothing(jsExecState es)
{
    g_calls.push_back(L"nothing " + std::wstring(g_api->toStringW(es, g_api->arg(es, 0))));
    return g_api->undefined();
}

jsValue WKE_CALL Twice(jsExecState es) { return g_api->makeInt(static_cast<int>(g_api->toDouble(es, g_api->arg(es, 0)) * 2)); }

class Bridge : public ::testing::Test {
protected:
    EngineTest engine;
    wkeWebView view = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(engine.Loaded());
        g_api = &engine.api();
        g_calls.clear();
        engine.api().bind("describe", DescribeArgs, 3);
        engine.api().bind("echoNarrow", EchoNarrow, 1);
        engine.api().bind("nothing", Nothing, 1);
        engine.api().bind("twice", Twice, 1);
        view = engine.NewView();
        ASSERT_NE(nullptr, view);
    }
    nlohmann::json Record() { return nlohmann::json::parse(engine.Record(view)); }
    std::vector<nlohmann::json> RecordOf(const std::string& kind)
    {
        std::vector<nlohmann::json> out;
        for (const auto& e : Record())
            if (e["kind"] == kind) out.push_back(e);
        return out;
    }
};

} // namespace

TEST_F(Bridge, TestOperationPassesArgumentsAndReturnsTheResult)
{
    struct Case {
        const wchar_t* function;
        const wchar_t* args;
        int kind;
        std::wstring result;
    } cases[] = {
        {L"describe", L"", JSTYPE_STRING, L"0"},
        {L"describe", L"\"data\"", JSTYPE_STRING, L"1|1:data"},
        {L"describe", L"'\u4e2d\u6587', 12, 12.5, -3", JSTYPE_STRING, L"4|1:\u4e2d\u6587|0:12|0:12.5|0:-3"},
        {L"describe", L"undefined, null, true", JSTYPE_STRING, L"3|5:undefined|6:null|2:true"},
        {L"describe", L"\"a\\\"b\\n\", \"\"", JSTYPE_STRING, L"2|1:a\"b\n|1:"},
        {L"echoNarrow", L"\"\u7528\u6237 \U0001F600\"", JSTYPE_STRING, L"\u7528\u6237 \U0001F600"},
        {L"nothing", L"\"x\"", JSTYPE_UNDEFINED, L""},
        {L"twice", L"21", JSTYPE_NUMBER, L"42"},
        {L"twice", L"\"4\"", JSTYPE_NUMBER, L"8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(std::wstring(c.function) + L"(" + c.args + L")"));
        std::wstring result;
        EXPECT_EQ(c.kind, engine.Call(view, c.function, c.args, &result));
        EXPECT_EQ(c.result, result);
    }
}

TEST_F(Bridge, TestOperationRefusesWhatItCannotCall)
{
    std::wstring result;
    EXPECT_EQ(-2, engine.Call(view, L"notBound", L"", &result));
    EXPECT_EQ(-3, engine.Call(view, L"describe", L"\"unterminated", &result));
    EXPECT_EQ(-3, engine.Call(view, L"describe", L"1,,2", &result));
    EXPECT_EQ(-3, engine.Call(view, L"describe", L"someVariable", &result));
    EXPECT_EQ(-1, engine.Call(nullptr, L"describe", L"", &result));
    EXPECT_EQ(-1, engine.api().testCall(view, nullptr, L"", nullptr, 0, nullptr));
    EXPECT_TRUE(g_calls.empty());
    // A result that does not fit is refused with the length it needs, not cut.
    wchar_t small[4];
    int length = 0;
    EXPECT_EQ(-4, engine.api().testCall(view, L"describe", L"\"long text\"", small, 4, &length));
    EXPECT_EQ(L'\0', small[0]);
    EXPECT_EQ(static_cast<int>(wcslen(L"1|1:long text")), length);
}

TEST_F(Bridge, ProgramScriptsAreRecordedInOrderAndCallBoundFunctions)
{
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    engine.api().runJs(view, L"describe(\"from program\", 1)");
    engine.api().runJs(view, L"setSoftState(\"id1\", \"on\", 100)");  // the page defines no such function
    engine.api().runJs(view, L"this is not a script");
    auto scripts = RecordOf("script");
    ASSERT_EQ(3u, scripts.size());
    EXPECT_EQ("describe(\"from program\", 1)", scripts[0]["text"]);
    EXPECT_EQ(true, scripts[0]["ok"]);
    EXPECT_EQ("program", scripts[0]["source"]);
    EXPECT_EQ("setSoftState(\"id1\", \"on\", 100)", scripts[1]["text"]);
    EXPECT_EQ(false, scripts[1]["ok"]);
    EXPECT_EQ("setSoftState is not defined", scripts[1]["error"]);
    EXPECT_EQ(false, scripts[2]["ok"]);
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(L"describe 2|1:from program|0:1", g_calls[0]);
}

TEST_F(Bridge, PageScriptsCallBoundFunctionsAndPageFunctionsRunProgramCalls)
{
    engine.api().bind("getUserInfo", DescribeArgs, 1);
    engine.api().bind("_onUpDd", Nothing, 1);
    engine.api().bind("recordState", Nothing, 1);
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(engine.Load(view, server.Url(L"/script")));
    // The inline script ran while the page loaded.
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ(L"describe 1|1:data", g_calls[0]);
    EXPECT_EQ(L"nothing page-start", g_calls[1]);
    // The program calls the page's own function, which calls back out.
    engine.api().runJs(view, L"setSoftState(\"7\", \"download\", 35);");
    ASSERT_EQ(3u, g_calls.size());
    EXPECT_EQ(L"nothing 7:download:35", g_calls[2]);
    auto scripts = RecordOf("script");
    ASSERT_EQ(2u, scripts.size());
    EXPECT_EQ("page", scripts[0]["source"]);
    EXPECT_EQ(true, scripts[1]["ok"]);
}

TEST_F(Bridge, ScriptsSetTheTitleAndTheListenerHearsIt)
{
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    engine.Events().clear();
    engine.api().runJs(view, L"document.title = '\u65b0\u6807\u9898' + 2;");
    auto events = engine.EventsExceptPaint();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(Event({"title", L"\u65b0\u6807\u9898" L"2"}), events[0]);
}

TEST_F(Bridge, LinkScriptsRunOnClick)
{
    engine.api().loadHtml(view, L"<body><p><a href=\"javascript:nothing('clicked')\">CLICK HERE PLEASE</a></p></body>");
    ASSERT_TRUE(engine.WaitFinished());
    // The link is the first line of the page, at the top left.
    EXPECT_TRUE(engine.api().fireMouse(view, WM_MOUSEMOVE, 30, 26, 0));
    EXPECT_EQ(WKE_CURSOR_HAND, engine.api().cursorType(view));
    EXPECT_TRUE(engine.api().fireMouse(view, WM_LBUTTONDOWN, 30, 26, MK_LBUTTON));
    EXPECT_TRUE(engine.api().fireMouse(view, WM_LBUTTONUP, 30, 26, 0));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(L"nothing clicked", g_calls[0]);
    // Outside the view the engine does not take the message.
    EXPECT_FALSE(engine.api().fireMouse(view, WM_LBUTTONDOWN, -5, 10, 0));
    EXPECT_FALSE(engine.api().fireMouse(view, WM_LBUTTONDOWN, 10, 100000, 0));
}

TEST_F(Bridge, InputReachesTheEngineRecord)
{
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    engine.api().setFocus(view);
    engine.api().keyDown(view, VK_LEFT, 0x0100 | 0x4000, false);
    engine.api().keyPress(view, L'A', 0, false);
    engine.api().keyUp(view, VK_LEFT, 0x0100, false);
    engine.api().fireMouse(view, WM_RBUTTONDOWN, 11, 12, MK_RBUTTON | MK_SHIFT);
    engine.api().killFocus(view);
    auto record = Record();
    std::vector<std::string> seen;
    for (const auto& e : record) {
        if (e["kind"] == "key")
            seen.push_back("key " + e["event"].get<std::string>() + " " + std::to_string(e["code"].get<int>()) + " " +
                           std::to_string(e["flags"].get<int>()));
        if (e["kind"] == "mouse")
            seen.push_back("mouse " + std::to_string(e["message"].get<int>()) + " " + std::to_string(e["x"].get<int>()) +
                           "," + std::to_string(e["y"].get<int>()) + " " + std::to_string(e["flags"].get<int>()));
        if (e["kind"] == "focus") seen.push_back(e["focused"] ? "focus" : "blur");
    }
    std::vector<std::string> expected = {
        "focus", "key down 37 16640", "key press 65 0", "key up 37 256", "mouse 516 11,12 6", "blur",
    };
    EXPECT_EQ(expected, seen);
}

TEST_F(Bridge, ElementTextChangesRepaintThePage)
{
    engine.api().loadHtml(view, L"<body><p>State: <span id=\"s\">WAITING</span></p>"
                                L"<script>document.getElementById('s').textContent = 'started';</script></body>");
    ASSERT_TRUE(engine.WaitFinished());
    jsValue v = engine.api().runJs(view, L"document.getElementById('s').textContent");
    EXPECT_EQ(JSTYPE_STRING, engine.api().typeOf(v));
    EXPECT_EQ(true, RecordOf("script")[0]["ok"]);
    // A change from the program is laid out and announced with a paint.
    engine.Events().clear();
    engine.api().runJs(view, L"document.getElementById('s').innerText = 'done'");
    ASSERT_TRUE(engine.PumpUntil([&] {
        for (const auto& e : engine.Events())
            if (e.kind == "paint") return true;
        return false;
    }));
    auto scripts = RecordOf("script");
    ASSERT_EQ(3u, scripts.size());
    EXPECT_EQ("started", scripts[1]["result"]["value"]);
    EXPECT_EQ(true, scripts[2]["ok"]);
}

TEST_F(Bridge, TimersRunTheirScriptsOnlyWhileThePageIsShown)
{
    engine.api().loadHtml(view, L"<script>var n = 0; function tick() { n = n + 1; nothing('tick ' + n);"
                                L" if (n < 3) setTimeout('tick()', 20); }"
                                L" setTimeout('tick()', 10); var gone = setTimeout(\"nothing('cleared')\", 5);"
                                L" clearTimeout(gone);</script>");
    ASSERT_TRUE(engine.WaitFinished());
    ASSERT_TRUE(engine.PumpUntil([&] { return g_calls.size() >= 3; }));
    EXPECT_EQ((std::vector<std::wstring>{L"nothing tick 1", L"nothing tick 2", L"nothing tick 3"}), g_calls);
    // A timer of a page that was replaced does not run in the next page.
    engine.api().runJs(view, L"setTimeout(\"nothing('old page')\", 30)");
    engine.Events().clear();
    engine.api().loadHtml(view, L"<p>next</p>");
    ASSERT_TRUE(engine.WaitFinished());
    // Nor one of a view that was destroyed.
    wkeWebView other = engine.NewView();
    engine.Events().clear();
    engine.api().loadHtml(other, L"<script>setTimeout(\"nothing('destroyed view')\", 30)</script>");
    ASSERT_TRUE(engine.WaitFinished());
    engine.api().destroy(other);
    engine.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(3u, g_calls.size());
    for (const auto& s : RecordOf("script")) {
        if (s["source"] == "timer") {
            EXPECT_EQ(true, s["ok"]);
        }
    }
}

TEST_F(Bridge, TimersAreBoundedAndFreedWithTheirView)
{
    // 1,100 timers far in the future: the engine refuses those past its bound.
    const wchar_t* flood =
        L"<script>function t() { setTimeout('nothing(1)', 600000); }"
        L" function a() { t(); t(); t(); t(); t(); t(); t(); t(); t(); t(); }"
        L" function b() { a(); a(); a(); a(); a(); a(); a(); a(); a(); a(); }"
        L" b(); b(); b(); b(); b(); b(); b(); b(); b(); b(); b();</script>";
    engine.api().loadHtml(view, flood);
    ASSERT_TRUE(engine.WaitFinished());
    auto scripts = RecordOf("script");
    ASSERT_EQ(1u, scripts.size());
    EXPECT_EQ("setTimeout could not be scheduled", scripts[0]["error"]);
    // Destroying the view gives its timers back: another page can make some.
    engine.api().destroy(view);
    view = engine.NewView();
    engine.Events().clear();
    engine.api().loadHtml(view, L"<script>setTimeout(\"nothing('after')\", 10)</script>");
    ASSERT_TRUE(engine.WaitFinished());
    EXPECT_EQ(true, RecordOf("script").at(0)["ok"]);
    ASSERT_TRUE(engine.PumpUntil([] { return !g_calls.empty(); }, 5000));
    EXPECT_EQ(L"nothing after", g_calls[0]);
}
