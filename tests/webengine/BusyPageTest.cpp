// A page that spins in an endless loop never holds up the thread that drives
// the engine: input, the cursor, the caret and the program's scripts all
// return at once, the page can be closed, and the other pages go on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

// Spins for ever a moment after it loaded, with the focus in its field.
const wchar_t kSpinningPage[] =
    L"<meta charset='utf-8'><body style='margin:0'><input id='box' style='width:300px;height:30px' autofocus>"
    L"<a href='#x' style='display:block;height:60px'>LINK</a><script>"
    L"function setSoftState(id, state, progress) { document.title = state + progress; }"
    L"setTimeout(function () { while (true) {} }, 300);</script></body>";

// Far above the window's goal of 50 ms: only a real wait on the page fails it.
constexpr double kFarTooLongMs = 1000;

double Now()
{
    LARGE_INTEGER frequency, t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// How long one call into the engine held the calling thread.
double Timed(const std::function<void()>& call)
{
    double start = Now();
    call();
    return Now() - start;
}

std::vector<nlohmann::json> RecordOf(EngineTest& engine, wkeWebView view, const std::string& kind)
{
    std::vector<nlohmann::json> out;
    auto record = nlohmann::json::parse(engine.Record(view), nullptr, false);
    if (!record.is_array()) return out;
    for (const auto& e : record)
        if (e.value("kind", "") == kind) out.push_back(e);
    return out;
}

// This process's test port: tests running beside this one may have theirs open.
HWND OwnTestPort()
{
    for (HWND port = nullptr; (port = FindWindowExW(HWND_MESSAGE, port, L"QbWebEngineMessages", L"QbWebEngineTestPort"));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(port, &pid);
        if (pid == GetCurrentProcessId()) return port;
    }
    return nullptr;
}

int g_cursorTold = -1;
wkeRect g_caretTold{};
int g_caretTellings = 0;

void WKE_CALL OnCursor(wkeWebView, void*, int type) { g_cursorTold = type; }
void WKE_CALL OnCaret(wkeWebView, void*, const wkeRect* caret)
{
    g_caretTold = *caret;
    ++g_caretTellings;
}

} // namespace

TEST(BusyPage, ASpinningPageHoldsNothingUpAndCanBeClosed)
{
    qbtest::TempFolder folder;
    SetEnvironmentVariableW(L"QB_WKE_TEST_PORT", L"1");
    EngineTest engine;
    SetEnvironmentVariableW(L"QB_WKE_TEST_PORT", nullptr);
    ASSERT_TRUE(engine.Loaded());
    const Api& a = engine.api();
    wkeWebView other = engine.NewView(300, 200);
    ASSERT_TRUE(engine.Load(other, L"about:blank"));
    wkeWebView busy = engine.NewView(400, 300);
    engine.Events().clear();
    a.loadHtml(busy, kSpinningPage);
    ASSERT_TRUE(engine.WaitFinished());
    a.setFocus(busy);
    engine.PumpUntil([] { return false; }, 1000);  // the loop has begun

    // The first script the program wants a result of is waited for briefly;
    // after that the page is known to be silent and nothing waits at all.
    jsValue first = 0;
    double firstMs = Timed([&] { first = a.runJs(busy, L"1 + 1"); });
    EXPECT_EQ(JSTYPE_UNDEFINED, a.typeOf(first));
    EXPECT_LT(firstMs, kFarTooLongMs);

    double worst = 0;
    auto measure = [&](const std::function<void()>& call) { worst = std::max(worst, Timed(call)); };
    for (int i = 0; i < 30; ++i) {
        measure([&] { a.fireMouse(busy, WM_MOUSEMOVE, 10 + i, 40, 0); });
        measure([&] { a.cursorType(busy); });
        measure([&] { a.keyDown(busy, 'A', 0, false); });
        measure([&] { a.keyPress(busy, L'a', 0, false); });
        measure([&] { a.keyUp(busy, 'A', 0, false); });
        measure([&] { a.caretRect(busy); });
        measure([&] { a.postJs(busy, L"setSoftState(1, \"download\", 5);"); });
        measure([&] { EXPECT_EQ(JSTYPE_UNDEFINED, a.typeOf(a.runJs(busy, L"2 + 2"))); });
        measure([&] { engine.PumpUntil([] { return false; }, 10); });
    }
    std::printf("[ measure  ] longest call into the engine with a spinning page: %.1f ms (first script: %.1f ms)\n",
                worst, firstMs);
    EXPECT_LT(worst, kFarTooLongMs);

    // Another page is its own process: it answers as ever.
    EXPECT_EQ(JSTYPE_NUMBER, a.typeOf(a.runJs(other, L"6 * 7")));

    // A test call through the program's port waits for the page, not the
    // port; closing the page tells it the page is gone.
    HWND port = OwnTestPort();
    ASSERT_NE(nullptr, port);
    auto loads = RecordOf(engine, busy, "load");
    ASSERT_FALSE(loads.empty());
    std::wstring replyPath = folder / L"reply.json";
    std::string request = nlohmann::json{{"call", "setSoftState"}, {"args", "1, 'on', 100"},
                                         {"view", loads[0].value("view", 0)},
                                         {"reply", qb::WideToUtf8(replyPath)}}.dump();
    COPYDATASTRUCT data{0x51425745, static_cast<DWORD>(request.size()), request.data()};
    double portMs = 0;
    LRESULT answer = 0;
    portMs = Timed([&] { answer = SendMessageW(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)); });
    EXPECT_EQ(-10, answer) << "the answer follows as a file";
    EXPECT_LT(portMs, kFarTooLongMs);
    engine.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(replyPath.c_str())) << "the spinning page has not answered";

    measure([&] { a.destroy(busy); });
    ASSERT_TRUE(engine.PumpUntil([&] { return GetFileAttributesW(replyPath.c_str()) != INVALID_FILE_ATTRIBUTES; }, 5000));
    EXPECT_EQ(-2, nlohmann::json::parse(qbtest::ReadTextFile(replyPath)).value("code", 0));
    EXPECT_LT(worst, kFarTooLongMs);
    EXPECT_EQ(-1, a.testRecord(busy, nullptr, 0)) << "the view is gone";

    // The engine and the other page go on.
    EXPECT_EQ(JSTYPE_NUMBER, a.typeOf(a.runJs(other, L"6 * 7")));
    ASSERT_TRUE(engine.Load(other, L"about:blank"));
    wkeWebView again = engine.NewView(300, 200);
    ASSERT_TRUE(engine.Load(again, L"about:blank"));
    EXPECT_EQ(JSTYPE_STRING, a.typeOf(a.runJs(again, L"'fresh'")));
}

TEST(BusyPage, WhatASilentPageOwesStaysBounded)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    const Api& a = engine.api();
    wkeWebView busy = engine.NewView(300, 200);
    a.loadHtml(busy, kSpinningPage);
    ASSERT_TRUE(engine.WaitFinished());
    engine.PumpUntil([] { return false; }, 1000);
    for (int i = 0; i < 1100; ++i) a.postJs(busy, L"setSoftState(2, \"download\", 50);");
    auto scripts = RecordOf(engine, busy, "script");
    ASSERT_FALSE(scripts.empty()) << "scripts beyond the bound are refused at once";
    EXPECT_EQ("the page does not answer", scripts.back().value("error", ""));
    EXPECT_EQ(false, scripts.back().value("ok", true));
}

TEST(BusyPage, CursorAndCaretAnswersReachTheHostWhenTheyChange)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    const Api& a = engine.api();
    wkeWebView view = engine.NewView(400, 300);
    a.onCursorChanged(view, OnCursor, nullptr);
    a.onCaretChanged(view, OnCaret, nullptr);
    engine.Events().clear();
    a.loadHtml(view, L"<body style='margin:0'><input id='box' style='width:300px;height:30px'>"
                     L"<a href='#x' style='display:block;height:60px'>LINK</a>"
                     L"<input id='second' style='width:300px;height:30px'></body>");
    ASSERT_TRUE(engine.WaitFinished());
    g_cursorTold = -1;
    g_caretTellings = 0;

    // Over the link: the host is told the hand once the page has answered.
    a.fireMouse(view, WM_MOUSEMOVE, 30, 50, 0);
    EXPECT_TRUE(engine.PumpUntil([] { return g_cursorTold == WKE_CURSOR_HAND; }, 5000));
    EXPECT_EQ(WKE_CURSOR_HAND, a.cursorType(view));
    // Over the field: the text cursor.
    a.fireMouse(view, WM_MOUSEMOVE, 30, 15, 0);
    EXPECT_TRUE(engine.PumpUntil([] { return g_cursorTold == WKE_CURSOR_IBEAM; }, 5000));

    // Into the first field: the caret appears there; into the second: it follows.
    a.setFocus(view);
    a.fireMouse(view, WM_LBUTTONDOWN, 20, 15, MK_LBUTTON);
    a.fireMouse(view, WM_LBUTTONUP, 20, 15, 0);
    ASSERT_TRUE(engine.PumpUntil([] { return g_caretTold.h > 0; }, 5000));
    EXPECT_LT(g_caretTold.y, 30);
    a.fireMouse(view, WM_LBUTTONDOWN, 20, 105, MK_LBUTTON);
    a.fireMouse(view, WM_LBUTTONUP, 20, 105, 0);
    EXPECT_TRUE(engine.PumpUntil([] { return g_caretTold.y >= 90; }, 5000));
    wkeRect asked = a.caretRect(view);
    EXPECT_EQ(g_caretTold.y, asked.y);
    // Nothing changes: nothing more is told.
    engine.PumpUntil([] { return false; }, 300);
    int tellings = g_caretTellings;
    a.caretRect(view);
    engine.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(tellings, g_caretTellings);
}
