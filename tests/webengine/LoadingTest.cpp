/*
 * Loads pages from temporary files, a local server and bad addresses into views of the real
 * engine, and checks which events the listeners receive and in what order. EngineTest records the
 * events while the engine is pumped; most tests start a load, wait for its end and compare the
 * list without paint events, whose timing varies. Where something must not happen, the test pumps
 * on for a fixed time so that a stray event could still arrive. The last tests cover an engine
 * that cannot be found and navigations started by the page itself.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EngineFixture.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

// The title is UTF-8 and the markup names no encoding, yet the tests expect it back as correct
// wide text.
const char kPage[] = "<html><head><title>\xE6\x9C\xAC\xE5\x9C\xB0\xE9\xA1\xB5</title></head>"
                     "<body><h1>Hello</h1><p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>";  // 本地页, 中文

// Each test gets an engine and a first view of its own; a failed assertion in SetUp keeps the test
// body from running.
class Loading : public ::testing::Test {
protected:
    EngineTest engine;
    wkeWebView view = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(engine.Loaded());
        view = engine.NewView();
        ASSERT_NE(nullptr, view);
    }

    // Runs a script of the page's own that navigates while the listener
    // refuses; what the view reported until the engine was quiet a while.
    std::vector<Event> EventsOfRefusedPageNavigation(const std::wstring& script)
    {
        // The refusal is set and old events are dropped before the script is posted, so the list
        // returned holds only what the script caused. The refusal stays in force afterwards, and a
        // caller that wants to load again must allow navigation first.
        engine.allowNavigation = false;
        engine.Events().clear();
        engine.api().postJs(view, script.c_str());
        engine.PumpUntil([&] { return !engine.EventsExceptPaint().empty(); }, 10000);
        // The condition is never true, so this pumps for the full 700 ms. A navigation that went
        // ahead despite the refusal would add its further events here.
        engine.PumpUntil([] { return false; }, 700);
        return engine.EventsExceptPaint();
    }
};

} // namespace

TEST_F(Loading, FileUrlFiresNavigationUrlTitleAndFinishedInOrder)
{
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"page.html", kPage));
    std::wstring url = FileUrl(folder / L"page.html");
    ASSERT_TRUE(engine.Load(view, url));
    std::vector<Event> expected = {
        {"navigation", url, WKE_NAVIGATION_TYPE_OTHER},
        {"url", url},
        {"title", L"\u672c\u5730\u9875"},
        {"finished", url, WKE_LOADING_SUCCEEDED},
    };
    // The whole list is compared, so an extra, repeated or misplaced event fails as well as a
    // missing one.
    EXPECT_EQ(expected, engine.EventsExceptPaint());
    // The engine paints the page into the view.
    EXPECT_TRUE(engine.PumpUntil([&] {
        // The full list is searched, since a paint may have been recorded before the load ended.
        for (const auto& e : engine.Events())
            if (e.kind == "paint") return true;
        return false;
    }, 5000));
}

// The engine opens a blank page as it starts, and that page's renderer starts
// with it: the first view shows its pages there, later views get pages of
// their own, and no page of the engine is left unseen.
TEST_F(Loading, TheFirstViewTakesTheEnginesStartPageAndLaterViewsGetTheirOwn)
{
    ASSERT_TRUE(engine.api().countTargets);
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"page.html", kPage));
    const std::wstring url = FileUrl(folder / L"page.html");
    ASSERT_TRUE(engine.Load(view, url));
    // A count of 2 here would mean that the view opened a page beside the engine's start page
    // instead of taking it over.
    EXPECT_EQ(1, engine.api().countTargets());
    wkeWebView second = engine.NewView(320, 200);
    ASSERT_NE(nullptr, second);
    ASSERT_TRUE(engine.Load(second, url));
    EXPECT_EQ(2, engine.api().countTargets());
    // Each page has its own view's size, whatever size the start page had.
    struct {
        wkeWebView view;
        const wchar_t* size;
    } views[] = {{view, L"640x480"}, {second, L"320x200"}};
    for (const auto& v : views) {
        std::wstring size;
        // The argument is itself a quoted script string, which the page's eval joins into text
        // such as "320x200". The first view is measured after the second exists, so a size that
        // leaked from one to the other would show.
        EXPECT_EQ(JSTYPE_STRING, engine.Call(v.view, L"eval", L"\"innerWidth + 'x' + innerHeight\"", &size));
        EXPECT_EQ(v.size, size);
    }
}

TEST_F(Loading, EventsStartOnlyAfterTheLoadCallReturns)
{
    // The program asks for the page before it registers its listeners.
    wkeWebView late = engine.api().create();
    ASSERT_NE(nullptr, late);
    engine.api().loadUrl(late, L"about:blank");
    EXPECT_TRUE(engine.Events().empty());
    bool finished = false;
    // The listener is a plain function without captures, so the flag reaches it through the user
    // pointer. The flag must outlive the view's callbacks, which is why the view is destroyed
    // before the function ends.
    engine.api().onLoadingFinish(
        late, [](wkeWebView, void* p, const wkeString, wkeLoadingResult, const wkeString) { *static_cast<bool*>(p) = true; },
        &finished);
    // Had the end been reported inside loadUrl, before the listener was registered, it would be
    // lost and this wait would run out.
    EXPECT_TRUE(engine.PumpUntil([&] { return finished; }));
    engine.api().destroy(late);
}

TEST_F(Loading, HttpPageFromLocalServer)
{
    qbtest::LocalServer server("webengine/server.py");
    // The server must be running before Url or Port is asked for an address.
    ASSERT_TRUE(server.Start());
    std::wstring url = server.Url(L"/page");
    ASSERT_TRUE(engine.Load(view, url));
    std::vector<Event> expected = {
        {"navigation", url, WKE_NAVIGATION_TYPE_OTHER},
        {"url", url},
        {"title", L"\u6d4b\u8bd5\u9875\u9762"},  // 测试页面
        {"finished", url, WKE_LOADING_SUCCEEDED},
    };
    EXPECT_EQ(expected, engine.EventsExceptPaint());
}

TEST_F(Loading, RedirectReportsTheFinalUrl)
{
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(engine.Load(view, server.Url(L"/redirect")));
    auto events = engine.EventsExceptPaint();
    // Four events mean that the redirect is followed without asking the listener a second time.
    // The navigation carries the address asked for, the later events the one reached.
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(server.Url(L"/redirect"), events[0].text);
    EXPECT_EQ(Event({"url", server.Url(L"/page")}), events[1]);
    EXPECT_EQ(Event({"finished", server.Url(L"/page"), 0}), events[3]);
}

TEST_F(Loading, RequestsCarryTheViewsUserAgent)
{
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    const char agent[] = "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/69.0.2228.0 Safari/537.36";
    engine.api().setUserAgent(view, agent);
    ASSERT_TRUE(engine.Load(view, server.Url(L"/ua")));
    auto events = engine.EventsExceptPaint();
    ASSERT_EQ(4u, events.size());
    // The page returns the agent it received as its title. The terminating zero is left out of the
    // expected text, and widening character by character is enough because the agent is ASCII.
    EXPECT_EQ(Event({"title", std::wstring(agent, agent + sizeof(agent) - 1)}), events[2]);
}

TEST_F(Loading, PageEncodingFromTheResponseHeader)
{
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(engine.Load(view, server.Url(L"/gbk")));
    auto events = engine.EventsExceptPaint();
    ASSERT_EQ(4u, events.size());
    // The title arrives correctly only if the bytes were decoded as the response header says.
    EXPECT_EQ(Event({"title", L"\u56fd\u6807\u7f16\u7801"}), events[2]);  // 国标编码
}

TEST_F(Loading, NavigationRefusedByTheListenerDoesNotHappen)
{
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"page.html", kPage));
    engine.allowNavigation = false;
    std::wstring url = FileUrl(folder / L"page.html");
    // The load is started directly, because a refused one reports no end that could be waited for.
    engine.api().loadUrl(view, url.c_str());
    ASSERT_TRUE(engine.PumpUntil([&] { return !engine.Events().empty(); }));
    // Gives a url or finished event time to show up if the refusal were ignored.
    engine.PumpUntil([] { return false; }, 500);
    std::vector<Event> expected = {{"navigation", url, WKE_NAVIGATION_TYPE_OTHER}};
    EXPECT_EQ(expected, engine.EventsExceptPaint());
}

TEST_F(Loading, FailuresEndWithAFailedResultAndAReason)
{
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    qbtest::TempFolder folder;
    std::wstring tlsToPlainServer = L"https://127.0.0.1:" + std::to_wstring(server.Port()) + L"/page";
    const std::wstring urls[] = {
        L"http://127.0.0.1:1/unreachable",  // nothing listens on port 1
        tlsToPlainServer,                   // no TLS there: the secure channel fails
        FileUrl(folder / L"missing.html"),
        L"ftp://127.0.0.1/file",            // a scheme the engine does not load
        L"not a url at all",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(std::string(url.begin(), url.end()));
        // Load returning true means only that the end was reported; whether the page loaded is
        // told by the result in the last event.
        ASSERT_TRUE(engine.Load(view, url));
        auto events = engine.EventsExceptPaint();
        ASSERT_FALSE(events.empty());
        const Event& last = events.back();
        EXPECT_EQ("finished", last.kind);
        // The end names the address just as the program gave it, even when it is no valid URL.
        EXPECT_EQ(url, last.text);
        EXPECT_EQ(WKE_LOADING_FAILED, last.number);
        EXPECT_FALSE(last.reason.empty());
        // A title would mean that an error page of the engine's own had shown through.
        for (const auto& e : events) EXPECT_NE("title", e.kind);
    }
}

TEST_F(Loading, ANewLoadSupersedesOneInProgress)
{
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"a.html", "<title>A</title>"));
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"b.html", "<title>B</title>"));
    engine.api().loadUrl(view, FileUrl(folder / L"a.html").c_str());
    // The second call comes before anything is pumped, so the first page must leave no trace, not
    // even a navigation event.
    engine.api().loadUrl(view, FileUrl(folder / L"b.html").c_str());
    ASSERT_TRUE(engine.WaitFinished());
    // The wait ends with the first finished event; the extra time lets a late one from the first
    // page appear.
    engine.PumpUntil([] { return false; }, 300);
    std::vector<Event> expected = {
        {"navigation", FileUrl(folder / L"b.html"), WKE_NAVIGATION_TYPE_OTHER},
        {"url", FileUrl(folder / L"b.html")},
        {"title", L"B"},
        {"finished", FileUrl(folder / L"b.html"), 0},
    };
    EXPECT_EQ(expected, engine.EventsExceptPaint());
}

TEST_F(Loading, APagesLateEndIsNotTakenForTheNextLoad)
{
    // The program asks for the next page while the end of the page before is
    // already on its way: that end must not finish the new load.
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"b.html", "<title>B</title>"));
    const std::wstring slow = server.Url(L"/slow");
    engine.api().loadUrl(view, slow.c_str());
    // The url event shows that the slow page has begun but not ended, which is the state this test
    // needs before it stops pumping.
    ASSERT_TRUE(engine.PumpUntil([&] {
        for (const auto& e : engine.Events())
            if (e.kind == "url" && e.text == slow) return true;
        return false;
    }));
    Sleep(2500);  // the slow page ends meanwhile, unseen: nothing is pumped
    // Drops what the slow page reported so far. From here on a finished event can only come from
    // the stale end or from the new page, and the expected list accepts just the latter.
    engine.Events().clear();
    const std::wstring b = FileUrl(folder / L"b.html");
    engine.api().loadUrl(view, b.c_str());
    ASSERT_TRUE(engine.WaitFinished());
    engine.PumpUntil([] { return false; }, 300);
    std::vector<Event> expected = {
        {"navigation", b, WKE_NAVIGATION_TYPE_OTHER},
        {"url", b},
        {"title", L"B"},
        {"finished", b, WKE_LOADING_SUCCEEDED},
    };
    EXPECT_EQ(expected, engine.EventsExceptPaint());
}

TEST_F(Loading, ViewDestroyedInsideACallbackReportsNothingMore)
{
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"page.html", kPage));
    // A second view is sacrificed, so that the fixture's own can show afterwards that the engine
    // survived.
    wkeWebView doomed = engine.NewView();
    engine.onEvent = [&](wkeWebView v, const Event& e) {
        if (v == doomed && e.kind == "url") engine.api().destroy(v);
    };
    engine.api().loadUrl(doomed, FileUrl(folder / L"page.html").c_str());
    // The two events are the navigation and the url, during which the view is destroyed; title and
    // finished must not follow.
    ASSERT_TRUE(engine.PumpUntil([&] { return engine.EventsExceptPaint().size() >= 2; }));
    engine.PumpUntil([] { return false; }, 300);
    auto events = engine.EventsExceptPaint();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("url", events[1].kind);
    // The other view still works.
    engine.onEvent = nullptr;
    EXPECT_TRUE(engine.Load(view, FileUrl(folder / L"page.html")));
}

// A plain TEST, because the fixture would create its engine before the variable below could be
// set.
TEST(NoEngine, ViewsStillExistAndSayWhatIsMissing)
{
    // Named but missing: every start, and every restart for a load, finds nothing.
    struct Missing {
        // Declared before the engine and so destroyed after it: the variable holds for the
        // engine's whole life and is removed even when an assertion leaves the test early.
        Missing() { SetEnvironmentVariableW(L"QB_WKE_BROWSER", L"C:\\no\\such\\engine.exe"); }
        ~Missing() { SetEnvironmentVariableW(L"QB_WKE_BROWSER", nullptr); }
    } missing;
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    wkeWebView view = engine.NewView(400, 300);
    ASSERT_NE(nullptr, view);  // tabs keep working
    ASSERT_TRUE(engine.Load(view, L"http://127.0.0.1:1/"));
    auto events = engine.EventsExceptPaint();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("finished", events.back().kind);
    EXPECT_EQ(WKE_LOADING_FAILED, events.back().number);
    // The reason must name the variable, so that a user can see which setting points nowhere.
    EXPECT_NE(std::wstring::npos, events.back().reason.find(L"QB_WKE_BROWSER"));
    // The notice is drawn where the page would be.
    HDC dc = engine.api().getViewDc(view);
    int dark = 0;
    // Every second pixel in both directions is sampled, 200 by 150 points, and one counts as dark
    // when its red part is below 0x80. A failed GetPixel returns all bits set, which counts as
    // light, so only real drawing can pass the limit of 20.
    for (int y = 0; y < 300; y += 2)
        for (int x = 0; x < 400; x += 2) dark += (GetPixel(dc, x, y) & 0xFF) < 0x80 ? 1 : 0;
    EXPECT_GT(dark, 20);
    // With no page behind the view, nothing takes the click and the call says so.
    EXPECT_FALSE(engine.api().fireMouse(view, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON));
}

TEST_F(Loading, APagesOwnNavigationIsAskedAfterAProgramLoadThatMadeNoRequest)
{
    // Blank pages, pages given as text and a part of the page shown load
    // nothing from the network; the page's next navigation is still its own.
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    std::wstring base = L"http://127.0.0.1:" + std::to_wstring(server.Port());
    std::wstring target = base + L"/ua";
    struct Case {
        const char* name;
        std::function<bool()> programLoad;
    } cases[] = {
        {"blank page", [&] { return engine.Load(view, L"about:blank"); }},
        {"page from text",
         [&] {
             // loadHtml returns before the page is ready, so its end is waited for before the
             // page's own script runs.
             engine.api().loadHtml(view, L"<title>text</title><p>text</p>");
             return engine.WaitFinished();
         }},
        {"part of the page shown",
         [&] { return engine.Load(view, base + L"/page") && engine.Load(view, base + L"/page#part"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round left navigation refused, which would stop this round's program load.
        engine.allowNavigation = true;
        ASSERT_TRUE(c.programLoad());
        // The type tells who started the navigation: program loads report OTHER, the page's own
        // LINKCLICK. If the program load were still counted as pending, the script's navigation
        // could be mistaken for it.
        std::vector<Event> expected = {{"navigation", target, WKE_NAVIGATION_TYPE_LINKCLICK}};
        EXPECT_EQ(expected, EventsOfRefusedPageNavigation(L"location.href = '" + target + L"';"));
    }
}

TEST_F(Loading, APagesStepBackIsAskedLikeItsOtherNavigations)
{
    // The engine keeps no page aside to show again without asking.
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    std::wstring a = server.Url(L"/page"), b = server.Url(L"/ua");
    ASSERT_TRUE(engine.Load(view, a));
    // The second load gives the page a history entry to step back to.
    ASSERT_TRUE(engine.Load(view, b));
    // Stepping back is reported with the address of the earlier page, and as it is refused, no url
    // or finished event follows.
    std::vector<Event> expected = {{"navigation", a, WKE_NAVIGATION_TYPE_LINKCLICK}};
    EXPECT_EQ(expected, EventsOfRefusedPageNavigation(L"history.back()"));
}
