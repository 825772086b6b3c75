/*
 * Exercises the path between a page's scripts and the program's native functions in both
 * directions. The fixture binds a few functions that note what they were given in a shared list,
 * then opens a view. Tests call in through testCall or runJs, or let the page call out, and
 * compare that list with the JSON record the engine keeps. The later tests send mouse and key
 * input and check the page's title, cursor, caret and painted pixels. What a page does may come
 * after the call that caused it, so those checks pump messages until a condition holds.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

// The native functions are plain callbacks that receive just the script state, so they reach the
// engine through this pointer. SetUp points it at the current test's engine, and it is valid no
// longer than that engine lives.
const Api* g_api = nullptr;
// Each entry starts with the function's own word, such as "describe" or "echo", whatever name it
// was bound under. SetUp empties the list so that no test sees another's calls.
std::vector<std::wstring> g_calls;  // what the native functions saw

// Describes its arguments the way a handler reads them: "count|type:text|...".
jsValue WKE_CALL DescribeArgs(jsExecState es)
{
    int n = g_api->argCount(es);
    std::wstring out = std::to_wstring(n);
    for (int i = 0; i < n; ++i) {
        jsValue v = g_api->arg(es, i);
        // The number is the value's type code: 0 for a number, 1 for text, 2 for a boolean, 5 for
        // undefined and 6 for null. A call with "data" therefore gives "1|1:data".
        out += L"|" + std::to_wstring(static_cast<int>(g_api->typeOf(v))) + L":" + g_api->toStringW(es, v);
    }
    g_calls.push_back(L"describe " + out);
    return g_api->stringW(es, out.c_str());
}

// Reads its first argument as narrow (UTF-8) text and returns it as wide text.
jsValue WKE_CALL EchoNarrow(jsExecState es)
{
    std::string narrow = g_api->toString(es, g_api->arg(es, 0));
    // Going through UTF-8 and back means that a character lost on the narrow path shows up as a
    // difference in the result.
    std::wstring wide = qb::Utf8ToWide(narrow);
    g_calls.push_back(L"echo " + wide);
    return g_api->stringW(es, wide.c_str());
}

// Stands in wherever a test wants the argument noted and no answer given. Some tests bind it under
// further names, and its entries still begin with "nothing".
jsValue WKE_CALL Nothing(jsExecState es)
{
    g_calls.push_back(L"nothing " + std::wstring(g_api->toStringW(es, g_api->arg(es, 0))));
    return g_api->undefined();
}

// The argument is converted as the script language does it, so the text "4" gives 8. It adds
// nothing to g_calls, which keeps calls in a loop out of the list.
jsValue WKE_CALL Twice(jsExecState es) { return g_api->makeInt(static_cast<int>(g_api->toDouble(es, g_api->arg(es, 0)) * 2)); }

class Bridge : public ::testing::Test {
protected:
    EngineTest engine;
    wkeWebView view = nullptr;
    // g_api is set before the functions are bound, because they use it as soon as a page calls
    // them. A failed assertion here keeps the test's body from running.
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
    // Parses the record afresh on each call, so the result is a snapshot and has to be fetched
    // again after further actions.
    nlohmann::json Record() { return nlohmann::json::parse(engine.Record(view)); }
    // Keeps the order of the record, so an index here follows the order in which things of that
    // kind happened.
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
        // Text with half a pair: as any text the web hands on, that half
        // becomes the replacement character.
        {L"describe", L"\"a\\ud800b\", \"\\udc00\", \"\\ud83d\\ude00\"", JSTYPE_STRING,
         L"3|1:a\uFFFDb|1:\uFFFD|1:\U0001F600"},
        {L"nothing", L"\"x\"", JSTYPE_UNDEFINED, L""},
        {L"twice", L"21", JSTYPE_NUMBER, L"42"},
        {L"twice", L"\"4\"", JSTYPE_NUMBER, L"8"},
    };
    // The argument text is placed between the call's brackets as script source, so quotes and
    // escapes in it are read by the script: "a\"b\n" arrives with a real quote and line end.
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(std::wstring(c.function) + L"(" + c.args + L")"));
        std::wstring result;
        EXPECT_EQ(c.kind, engine.Call(view, c.function, c.args, &result));
        EXPECT_EQ(c.result, result);
    }
}

// Each refusal has its own code: -1 for no view or no function name, -2 for a function that does
// not exist, -3 for arguments that cannot be read, and -4 for a result larger than the buffer.
TEST_F(Bridge, TestOperationRefusesWhatItCannotCall)
{
    std::wstring result;
    EXPECT_EQ(-2, engine.Call(view, L"notBound", L"", &result));
    EXPECT_EQ(-3, engine.Call(view, L"describe", L"\"unterminated", &result));
    EXPECT_EQ(-3, engine.Call(view, L"describe", L"1,)", &result));
    EXPECT_EQ(-3, engine.Call(view, L"describe", L"someVariable", &result));
    EXPECT_EQ(-1, engine.Call(nullptr, L"describe", L"", &result));
    EXPECT_EQ(-1, engine.api().testCall(view, nullptr, L"", nullptr, 0, nullptr));
    // The list is still empty, so the arguments were rejected before the native function was
    // entered.
    EXPECT_TRUE(g_calls.empty());
    // A result that does not fit is refused with the length it needs, not cut.
    wchar_t small[4];
    int length = 0;
    EXPECT_EQ(-4, engine.api().testCall(view, L"describe", L"\"long text\"", small, 4, &length));
    EXPECT_EQ(L'\0', small[0]);
    // The length is 13, four characters for "1|1:" and nine for "long text", without the closing
    // zero. A caller can use it to size a second attempt.
    EXPECT_EQ(static_cast<int>(wcslen(L"1|1:long text")), length);
}

TEST_F(Bridge, ProgramScriptsAreRecordedInOrderAndCallBoundFunctions)
{
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    engine.api().runJs(view, L"describe(\"from program\", 1)");
    engine.api().runJs(view, L"setSoftState(\"id1\", \"on\", 100)");  // the page defines no such function
    engine.api().runJs(view, L"this is not a script");
    // All three scripts are recorded, the failed ones too, and a failure does not stop the scripts
    // after it. Only the first reaches a native function.
    auto scripts = RecordOf("script");
    ASSERT_EQ(3u, scripts.size());
    EXPECT_EQ("describe(\"from program\", 1)", scripts[0]["text"]);
    EXPECT_EQ(true, scripts[0]["ok"]);
    EXPECT_EQ("program", scripts[0]["source"]);
    EXPECT_EQ("2|1:from program|0:1", scripts[0]["result"]["value"]);
    EXPECT_EQ("setSoftState(\"id1\", \"on\", 100)", scripts[1]["text"]);
    EXPECT_EQ(false, scripts[1]["ok"]);
    EXPECT_NE(std::string::npos, scripts[1]["error"].get<std::string>().find("setSoftState is not defined"));
    EXPECT_EQ(false, scripts[2]["ok"]);
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(L"describe 2|1:from program|0:1", g_calls[0]);
}

TEST_F(Bridge, PageScriptsCallBoundFunctionsAndPageFunctionsRunProgramCalls)
{
    // These names are the ones the test page uses. They must be bound before the load, because its
    // inline script calls out while the page is still being read.
    engine.api().bind("getUserInfo", DescribeArgs, 1);
    engine.api().bind("_onUpDd", Nothing, 1);
    engine.api().bind("recordState", Nothing, 1);
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    ASSERT_TRUE(engine.Load(view, server.Url(L"/script")));
    // The inline script ran while the page loaded, each call answered at once.
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ(L"describe 1|1:data", g_calls[0]);
    EXPECT_EQ(L"nothing page-start", g_calls[1]);
    std::wstring answer;
    // The argument is the page's own variable, not text, and String hands its value back. It holds
    // what the native function returned during the load. In the refusal test a name that the page
    // does not define gives -3.
    EXPECT_EQ(JSTYPE_STRING, engine.Call(view, L"String", L"answer", &answer));
    EXPECT_EQ(L"1|1:data", answer);
    // The program calls the page's own function, which calls back out.
    engine.api().runJs(view, L"setSoftState(\"7\", \"download\", 35);");
    // The page's function joins its three arguments with colons before it calls out, which gives
    // "7:download:35".
    ASSERT_EQ(3u, g_calls.size());
    EXPECT_EQ(L"nothing 7:download:35", g_calls[2]);
    auto natives = RecordOf("native");
    // The engine's record of native calls has one entry for each of the three entries in g_calls.
    ASSERT_EQ(3u, natives.size());
    EXPECT_EQ("getUserInfo", natives[0]["name"]);
    EXPECT_EQ("1|1:data", natives[0]["result"]["value"]);
}

TEST_F(Bridge, PagesWrittenAsWebTeamsWriteThemGetTheirAnswers)
{
    // JSON, template strings, listeners, a class and a loop of calls.
    engine.api().loadHtml(view, LR"(<meta charset="utf-8"><body><ul id="list"></ul><script>
      class Shelf { constructor(items) { this.items = items; } html() {
        return this.items.map(i => `<li data-id="${i.id}">${i.name}</li>`).join(""); } }
      document.addEventListener("DOMContentLoaded", () => {
        const info = JSON.parse(`{"seen": "${describe("data", 7)}", "n": ${twice(21)}}`);
        let total = 0;
        for (let i = 0; i < 50; i++) total += twice(i);
        document.getElementById("list").innerHTML = new Shelf([{ id: 1, name: "笔记" }, { id: 2, name: "计时" }]).html();
        nothing(`${info.seen}:${info.n}:${total}:${document.querySelectorAll("li").length}`);
      });
    </script></body>)");
    ASSERT_TRUE(engine.WaitFinished());
    ASSERT_FALSE(g_calls.empty());
    // describe("data", 7) gives "2|1:data|0:7" and twice(21) gives 42. Doubling 0 to 49 and adding
    // up gives 2450, and the new list has 2 items. The results are used in the middle of
    // expressions, so each call must answer before the script goes on.
    EXPECT_EQ(L"nothing 2|1:data|0:7:42:2450:2", g_calls.back());
    for (const auto& e : RecordOf("script")) EXPECT_EQ(true, e["ok"]) << e.dump();
}

TEST_F(Bridge, OnlyThePageItselfReachesTheProgram)
{
    // A frame inside the page has no functions and cannot call the reserved
    // address by itself; the page tells the program what the frame saw.
    engine.api().loadHtml(view, LR"(<body><script>
      window.addEventListener("message", e => nothing("frame " + e.data));
    </script><iframe srcdoc="<script>
      var seen = typeof describe;
      try { var x = new XMLHttpRequest(); x.open('POST', 'https://qb-bridge.invalid/call/describe', false);
            x.send('[]'); seen += ' answered ' + x.responseText; } catch (e) { seen += ' refused'; }
      parent.postMessage(seen, '*');
    </script>"></iframe></body>)");
    ASSERT_TRUE(engine.WaitFinished());
    // The frame's message is delivered on its own time and may come after the load is reported as
    // finished, so the test waits for it separately.
    ASSERT_TRUE(engine.PumpUntil([] { return !g_calls.empty(); }, 10000));
    // "undefined" is the type of describe as the frame sees it, and "refused" shows that the
    // direct request threw instead of being answered.
    EXPECT_EQ(L"nothing frame undefined refused", g_calls[0]);
    EXPECT_TRUE(RecordOf("native").size() == 1u);  // only the page's own call of nothing
}

TEST_F(Bridge, ScriptsSetTheTitleAndTheListenerHearsIt)
{
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    // Drops the events of the load, so that what follows can only come from the script.
    engine.Events().clear();
    engine.api().runJs(view, L"document.title = '\u65b0\u6807\u9898' + 2;");
    ASSERT_TRUE(engine.PumpUntil([&] { return !engine.EventsExceptPaint().empty(); }, 5000));
    // Waits another 300 ms after the first event, so a second notice for the same change would be
    // caught by the count below.
    engine.PumpUntil([] { return false; }, 300);
    auto events = engine.EventsExceptPaint();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(Event({"title", L"\u65b0\u6807\u9898" L"2"}), events[0]);
}

TEST_F(Bridge, LinkScriptsRunOnClick)
{
    engine.api().loadHtml(view, L"<body style='margin:0'><a href=\"javascript:nothing('clicked')\" "
                                L"style='display:block;height:60px'>CLICK HERE PLEASE</a></body>");
    ASSERT_TRUE(engine.WaitFinished());
    // The point 30,26 is inside the link, which is a block 60 pixels high. The later move to y 200
    // is well below it.
    EXPECT_TRUE(engine.api().fireMouse(view, WM_MOUSEMOVE, 30, 26, 0));
    // The cursor is the page's answer to the move, which comes a moment later.
    EXPECT_TRUE(engine.PumpUntil([&] { return engine.api().cursorType(view) == WKE_CURSOR_HAND; }, 5000));
    EXPECT_TRUE(engine.api().fireMouse(view, WM_LBUTTONDOWN, 30, 26, MK_LBUTTON));
    EXPECT_TRUE(engine.api().fireMouse(view, WM_LBUTTONUP, 30, 26, 0));
    ASSERT_TRUE(engine.PumpUntil([] { return !g_calls.empty(); }, 5000));
    EXPECT_EQ(L"nothing clicked", g_calls[0]);
    // Below the link the pointer is an arrow again.
    engine.api().fireMouse(view, WM_MOUSEMOVE, 30, 200, 0);
    EXPECT_TRUE(engine.PumpUntil([&] { return engine.api().cursorType(view) == WKE_CURSOR_POINTER; }, 5000));
    // Outside the view the engine does not take the message.
    EXPECT_FALSE(engine.api().fireMouse(view, WM_LBUTTONDOWN, -5, 10, 0));
    EXPECT_FALSE(engine.api().fireMouse(view, WM_LBUTTONDOWN, 10, 100000, 0));
}

TEST_F(Bridge, TypedKeysAndCharactersReachThePage)
{
    engine.api().loadHtml(view, L"<meta charset='utf-8'><body style='margin:0'><input id='box' "
                                L"style='width:300px;height:30px'></body>");
    ASSERT_TRUE(engine.WaitFinished());
    engine.api().setFocus(view);
    // The focus given to the view is not enough for typing. The click puts the caret into the
    // input box at the top left.
    engine.api().fireMouse(view, WM_LBUTTONDOWN, 20, 15, MK_LBUTTON);
    engine.api().fireMouse(view, WM_LBUTTONUP, 20, 15, 0);
    for (wchar_t c : std::wstring(L"ab\u4e2d")) engine.api().keyPress(view, c, 0, false);
    // A character outside the basic plane comes in two halves.
    engine.api().keyPress(view, 0xD83D, 0, false);
    engine.api().keyPress(view, 0xDE00, 0, false);
    // The caret is behind the emoji, and one step left passes both of its halves. Backspace then
    // removes the Chinese character before it, which leaves "ab" and the emoji.
    engine.api().keyDown(view, VK_LEFT, 0x0100, false);
    engine.api().keyUp(view, VK_LEFT, 0x0100, false);
    engine.api().keyDown(view, VK_BACK, 0, false);
    // Windows sends a character message of 8 along with the Backspace key. It must neither insert
    // anything nor delete a second time.
    engine.api().keyPress(view, 0x08, 0, false);
    engine.api().keyUp(view, VK_BACK, 0, false);
    jsValue value = engine.api().runJs(view, L"document.getElementById('box').value");
    ASSERT_EQ(JSTYPE_STRING, engine.api().typeOf(value));
    // The text is taken from the record of the script just run, where it is UTF-8. The four bytes
    // after "ab" are the emoji, joined again from its two halves.
    EXPECT_EQ("ab\xF0\x9F\x98\x80", RecordOf("script").back()["result"]["value"]);
    // The caret is inside the box, for the input method's window.
    wkeRect caret{};
    // The condition stores the rectangle as it tests it, so caret holds the last reading for the
    // checks below.
    EXPECT_TRUE(engine.PumpUntil([&] { return (caret = engine.api().caretRect(view)).h > 0; }, 5000));
    EXPECT_GT(caret.h, 0);
    EXPECT_LT(caret.y, 30);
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
    // The record also holds other kinds, such as the load, so just the input entries are turned
    // into short lines. Their order is kept, which shows that focus comes first and blur last.
    for (const auto& e : record) {
        if (e["kind"] == "key")
            seen.push_back("key " + e["event"].get<std::string>() + " " + std::to_string(e["code"].get<int>()) + " " +
                           std::to_string(e["flags"].get<int>()));
        if (e["kind"] == "mouse")
            seen.push_back("mouse " + std::to_string(e["message"].get<int>()) + " " + std::to_string(e["x"].get<int>()) +
                           "," + std::to_string(e["y"].get<int>()) + " " + std::to_string(e["flags"].get<int>()));
        if (e["kind"] == "focus") seen.push_back(e["focused"] ? "focus" : "blur");
    }
    // The numbers are the Windows values in decimal: VK_LEFT is 37, 0x0100 with 0x4000 is 16640,
    // WM_RBUTTONDOWN is 516, and the right button with Shift is 2 + 4 = 6.
    std::vector<std::string> expected = {
        "focus", "key down 37 16640", "key press 65 0", "key up 37 256", "mouse 516 11,12 6", "blur",
    };
    EXPECT_EQ(expected, seen);
}

TEST_F(Bridge, PageChangesArriveAsPaintedFrames)
{
    engine.api().loadHtml(view, L"<body style='margin:0;background:#fff'><div id='s' "
                                L"style='width:100px;height:100px;background:#fff'></div></body>");
    ASSERT_TRUE(engine.WaitFinished());
    // Asks for the device context on every call, so each reading is of the current picture. The
    // mask drops the top byte to make the value comparable with RGB.
    auto pixelAt = [&](int x, int y) { return GetPixel(engine.api().getViewDc(view), x, y) & 0xFFFFFF; };
    ASSERT_TRUE(engine.PumpUntil([&] { return pixelAt(50, 50) == RGB(255, 255, 255); }, 5000));
    // Cleared once the white page has been seen, so a paint event found later belongs to the
    // colour change.
    engine.Events().clear();
    engine.api().runJs(view, L"document.getElementById('s').style.background = '#ff0000'");
    ASSERT_TRUE(engine.PumpUntil([&] { return pixelAt(50, 50) == RGB(255, 0, 0); }, 5000));
    // The box is 100 pixels wide, so x 150 lies outside it and must keep the page's white.
    EXPECT_EQ(RGB(255, 255, 255), pixelAt(150, 50));
    bool painted = false;
    for (const auto& e : engine.Events()) painted = painted || e.kind == "paint";
    EXPECT_TRUE(painted);
}
