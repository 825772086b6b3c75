/*
 * Calls the engine's function table with null, stale and made-up handles, null texts, oversized
 * input and broken markup, and expects neutral results, refusals or loads that still finish. Each
 * test starts its own EngineTest, checks that it loaded, and takes the functions from api().
 * Outcomes that arrive later are gathered by pumping messages, then read from the fixture's event
 * list or from the view's record. Where a list is read by its last entry or its count, what was
 * gathered before matters.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include <functional>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"

using namespace wketest;

TEST(BadInput, NullAndStaleViewsAreRefusedByEveryOperation)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    const Api& a = engine.api();
    // Created and destroyed at once, so the handle is a value the engine really gave out but no
    // longer owns.
    wkeWebView stale = a.create();
    a.destroy(stale);
    // The made-up handle points at readable memory, so a refusal has to come from the engine not
    // knowing it, not from a failed read.
    int bogusStorage = 0;
    wkeWebView bogus = reinterpret_cast<wkeWebView>(&bogusStorage);
    for (wkeWebView v : {static_cast<wkeWebView>(nullptr), stale, bogus}) {
        // For the stale handle this is a second destroy, and the calls after it must cope with
        // that as well.
        a.destroy(v);
        a.setUserAgent(v, "x");
        a.onTitleChanged(v, nullptr, nullptr);
        a.loadUrl(v, L"about:blank");
        a.resize(v, 10, 10);
        EXPECT_EQ(nullptr, a.getViewDc(v));
        EXPECT_FALSE(a.fireMouse(v, WM_LBUTTONDOWN, 1, 1, 0));
        EXPECT_FALSE(a.fireWheel(v, 1, 1, 120, 0));
        EXPECT_FALSE(a.keyDown(v, VK_DOWN, 0, false));
        a.setFocus(v);
        a.killFocus(v);
        wkeRect r = a.caretRect(v);
        EXPECT_EQ(0, r.w + r.h);
        EXPECT_EQ(0, a.cursorType(v));
        EXPECT_EQ(JSTYPE_UNDEFINED, a.typeOf(a.runJs(v, L"1")));
        // -1 means there is no such view, which a caller can tell from a length.
        EXPECT_EQ(-1, a.testRecord(v, nullptr, 0));
    }
    // The condition never holds, so this pumps for the full 200 ms and returns false. That gives
    // late events time to show up before the list is checked.
    EXPECT_TRUE(engine.PumpUntil([] { return false; }, 200) == false);
    EXPECT_TRUE(engine.Events().empty());
}

TEST(BadInput, NullTextsAndHandlesGiveNeutralResults)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    const Api& a = engine.api();
    // Here the view is real, so the null text is what each call has to deal with.
    wkeWebView view = engine.NewView();
    a.loadUrl(view, nullptr);
    a.setUserAgent(view, nullptr);
    a.runJs(view, nullptr);
    a.loadHtml(view, nullptr);
    a.bind(nullptr, nullptr, 0);
    a.bind("x", nullptr, 0);
    // A usable pointer must come back: EXPECT_STREQ does not treat a null pointer as equal to a
    // real string.
    EXPECT_STREQ(L"", a.getString(nullptr));
    int notAString = 0;
    EXPECT_STREQ(L"", a.getString(reinterpret_cast<wkeString>(&notAString)));
    // Script values outside a native call.
    EXPECT_STREQ("", a.toString(nullptr, a.makeInt(3)));
    EXPECT_STREQ(L"", a.toStringW(nullptr, a.undefined()));
    EXPECT_EQ(JSTYPE_UNDEFINED, a.typeOf(a.arg(nullptr, 0)));
    EXPECT_EQ(0, a.argCount(nullptr));
    engine.PumpUntil([] { return false; }, 200);
    // Paint events are left out because a live view may paint without being asked.
    EXPECT_TRUE(engine.EventsExceptPaint().empty());
}

TEST(BadInput, HugeInputsAreHandledWithoutCrashing)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    const Api& a = engine.api();
    wkeWebView view = engine.NewView(200, 100);
    // Sizes the engine refuses leave the view as it was.
    for (auto size : {std::pair<int, int>{100000, 100000}, {-1, 50}, {0, 0}, {16385, 10}, {INT_MAX, INT_MAX}}) {
        // Both sides matter: 16385 is refused even beside a height of 10, and 100000 by 100000 is
        // a product that does not fit in 32 bits.
        a.resize(view, size.first, size.second);
        EXPECT_EQ(200, a.width(view));
        EXPECT_EQ(100, a.height(view));
    }
    std::wstring hugeUrl = L"http://127.0.0.1/" + std::wstring(5 * 1024 * 1024, L'a');
    // Load returning true says only that the load came to an end; whether it worked is the number
    // in the last event.
    ASSERT_TRUE(engine.Load(view, hugeUrl));
    EXPECT_EQ(WKE_LOADING_FAILED, engine.EventsExceptPaint().back().number);
    // The closing s makes the 8,388,608-letter string the script's own result, so the size is
    // tested on the way in and on the way out.
    std::wstring hugeScript = L"var s = '" + std::wstring(8 * 1024 * 1024, L'x') + L"'; s";
    // The program's wait for a result is short: the huge answer is the
    // record's to show, when it comes.
    double start = GetTickCount();
    a.runJs(view, hugeScript.c_str());
    std::printf("[ measure  ] wkeRunJSW of an 8 MB script held the caller %.0f ms\n", GetTickCount() - start);
    std::wstring deep(100000, L'(');
    a.runJs(view, deep.c_str());  // not a script: refused whole
    // Each call of f starts another before it can return, so the script ends with a stack error
    // instead of running on.
    std::wstring recursion = L"function f(){ f(); f(); } f();";
    a.runJs(view, recursion.c_str());
    std::vector<nlohmann::json> scripts;
    auto readScripts = [&] {
        // The record is read whole on each poll, so the list is emptied first; otherwise the same
        // scripts would be counted again.
        scripts.clear();
        for (const auto& e : nlohmann::json::parse(engine.Record(view)))
            if (e["kind"] == "script") scripts.push_back(e);
        return scripts.size() >= 3;
    };
    start = GetTickCount();
    ASSERT_TRUE(engine.PumpUntil(readScripts, 30000));
    std::printf("[ measure  ] its answer came %.0f ms later\n", GetTickCount() - start);
    // The wait stops at three or more; this demands exactly three, one for each runJs call above.
    ASSERT_EQ(3u, scripts.size());
    EXPECT_EQ(true, scripts[0]["ok"]);
    EXPECT_EQ("string", scripts[0]["result"]["type"]);
    EXPECT_EQ(8u * 1024 * 1024, scripts[0]["result"]["value"].get<std::string>().size());
    // Entries follow the order of the calls: 1 is the run of brackets, 2 the endless recursion.
    // Both must fail with a text that says why.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(false, scripts[i]["ok"]);
        EXPECT_FALSE(scripts[i]["error"].get<std::string>().empty());
    }
    // The page still answers afterwards.
    EXPECT_EQ(JSTYPE_NUMBER, a.typeOf(a.runJs(view, L"6 * 7")));
}

TEST(BadInput, MalformedHtmlStillLoadsAndPaints)
{
    const std::wstring pages[] = {
        L"<html><body><p>unterminated <b>bold <a href='x",
        L"<<<>>><!-- never closed comment",
        L"<title>no end",
        L"<script>function(</script><p>after a broken script</p>",
        L"<div>" + std::wstring(50000, L'<') + L"</div>",
        std::wstring(20000, L'\0' + 'a') + L"<a href=x><a href=y><a href=z>" + std::wstring(5000, L'x'),
        L"&#xFFFFFFFF; &#0; &#55296; &unknown; &amp",
        L"\xD800 lone surrogate \xDC00",
    };
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    wkeWebView view = engine.NewView(300, 200);
    for (const auto& page : pages) {
        // With the list emptied, the finish of the page before is not there to be taken for this
        // one's.
        engine.Events().clear();
        engine.api().loadHtml(view, page.c_str());
        ASSERT_TRUE(engine.WaitFinished());
        EXPECT_EQ(WKE_LOADING_SUCCEEDED, engine.Events().back().number);
    }
    std::string deepTags;
    // This makes 40,000 start tags and not one end tag, which the parser has to close by itself.
    for (int i = 0; i < 20000; ++i) deepTags += "<a href=\"#\"><span>";
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"deep.html", deepTags));
    // The explicit length keeps the zero byte in the middle; without it the string would end
    // there.
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"binary.html", std::string("\xFF\xFE\x00\xD8garbage\x01\x02", 12)));
    for (const wchar_t* name : {L"deep.html", L"binary.html"}) {
        // These two go through a file URL instead of loadHtml, so the engine has to read and
        // decode the bytes itself.
        ASSERT_TRUE(engine.Load(view, FileUrl(folder / name)));
        EXPECT_EQ(WKE_LOADING_SUCCEEDED, engine.Events().back().number)
            << qb::WideToUtf8(name) << ": " << qb::WideToUtf8(engine.Events().back().reason);
    }
}
