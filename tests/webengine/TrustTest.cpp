// Which pages reach the program's functions: top-level pages of the origins
// the program trusts and the program's own pages without a web address.
// Other sites, other ports, frames, workers, requests written by hand and
// documents on their way out get no answer, and each refusal is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

const Api* g_api = nullptr;
std::vector<std::wstring> g_calls;  // what the native functions saw

jsValue WKE_CALL Twice(jsExecState es)
{
    g_calls.push_back(L"twice");
    return g_api->makeInt(static_cast<int>(g_api->toDouble(es, g_api->arg(es, 0)) * 2));
}

jsValue WKE_CALL Note(jsExecState es)
{
    g_calls.push_back(g_api->toStringW(es, g_api->arg(es, 0)));
    return g_api->undefined();
}

// A request to the reserved address written by hand, as any page could write it.
const wchar_t kForge[] = LR"((function () {
  try { var x = new XMLHttpRequest(); x.open("POST", "https://qb-bridge.invalid/call/twice", false);
        x.send('{"k":"guess","a":[["d",21]]}'); return "answered " + x.responseText; }
  catch (e) { return "refused"; }
})())";

class Trust : public ::testing::Test {
protected:
    qbtest::LocalServer server{"webengine/server.py"};
    EngineTest engine;
    wkeWebView view = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(engine.Loaded());
        g_api = &engine.api();
        g_calls.clear();
        engine.api().bind("twice", Twice, 1);
        engine.api().bind("note", Note, 1);
        view = engine.NewView();
        ASSERT_NE(nullptr, view);
    }

    // The same server under another host name: another origin.
    std::wstring Localhost(const std::wstring& path) const
    {
        return L"http://localhost:" + std::to_wstring(server.Port()) + path;
    }
    std::string Origin(const char* host) const { return std::string("http://") + host + ":" + std::to_string(server.Port()); }

    std::vector<nlohmann::json> RecordOf(const std::string& kind)
    {
        std::vector<nlohmann::json> out;
        for (const auto& e : nlohmann::json::parse(engine.Record(view)))
            if (e["kind"] == kind) out.push_back(e);
        return out;
    }

    // Runs a script as the page's own would run; its result as text.
    std::string Run(const std::wstring& script)
    {
        engine.api().runJs(view, script.c_str());
        return RecordOf("script").back()["result"].value("value", std::string());
    }
};

} // namespace

TEST_F(Trust, OnlyTrustedOriginsAndTheProgramsOwnPagesGetTheFunctions)
{
    qbtest::LocalServer otherPort("webengine/server.py");
    ASSERT_TRUE(otherPort.Start());
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    qbtest::TempFolder folder;
    qbtest::WriteTextFile(folder / L"page.html", "<title>file</title>");
    struct Case {
        std::wstring url;
        bool trusted;
        std::string origin;  // of the page's requests
    } cases[] = {
        {server.Url(L"/page"), true, Origin("127.0.0.1")},
        {Localhost(L"/page"), false, Origin("localhost")},
        {otherPort.Url(L"/page"), false, "http://127.0.0.1:" + std::to_string(otherPort.Port())},
        {FileUrl(folder / L"page.html"), true, "null"},
        {L"about:blank", true, "null"},
        {server.Url(L"/page"), true, Origin("127.0.0.1")},  // trusted again after the others
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.url));
        ASSERT_TRUE(engine.Load(view, c.url));
        g_calls.clear();
        std::wstring answer;
        int kind = engine.Call(view, L"twice", L"21", &answer);
        if (c.trusted) {
            EXPECT_EQ(JSTYPE_NUMBER, kind);
            EXPECT_EQ(L"42", answer);
        } else {
            EXPECT_EQ(-2, kind) << "the page has no such function";
        }
        // A request written by hand is refused everywhere, and recorded.
        size_t before = RecordOf("refused").size();
        EXPECT_EQ("refused", Run(kForge));
        auto refusals = RecordOf("refused");
        ASSERT_EQ(before + 1, refusals.size());
        EXPECT_EQ("twice", refusals.back().value("name", ""));
        EXPECT_EQ(c.trusted ? "key" : "untrusted", refusals.back().value("reason", ""));
        EXPECT_EQ(c.origin, refusals.back().value("origin", ""));
        EXPECT_EQ(c.trusted ? std::vector<std::wstring>{L"twice"} : std::vector<std::wstring>{}, g_calls);
    }
}

TEST_F(Trust, WithoutAListNoWebPageIsTrustedAndABadListTrustsNone)
{
    ASSERT_TRUE(engine.Load(view, server.Url(L"/page")));
    EXPECT_EQ(-2, engine.Call(view, L"twice", L"21")) << "no list given yet";
    const std::wstring port = std::to_wstring(server.Port());
    const std::vector<std::wstring> bad[] = {
        {L"ftp://127.0.0.1:" + port},
        {L"127.0.0.1:" + port},
        {L"http://user@127.0.0.1:" + port},
        {L"null"},
        {L""},
        {server.Url(L"/"), L"file:///C:/"},
    };
    for (const auto& list : bad) {
        SCOPED_TRACE(qb::WideToUtf8(list.back()));
        ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
        g_calls.clear();
        EXPECT_EQ(JSTYPE_NUMBER, engine.Call(view, L"twice", L"21"));
        EXPECT_FALSE(engine.Trust(list));
        // The page still has the function it was given, but its calls are refused now.
        EXPECT_EQ(JSTYPE_UNDEFINED, engine.Call(view, L"twice", L"21"));
        EXPECT_EQ(std::vector<std::wstring>{L"twice"}, g_calls);
        EXPECT_EQ("untrusted", RecordOf("refused").back().value("reason", ""));
    }
    // Lists that cannot be read.
    const wchar_t* one[] = {L"http://127.0.0.1"};
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    EXPECT_FALSE(engine.api().setTrustedOrigins(nullptr, 1));
    EXPECT_EQ(JSTYPE_UNDEFINED, engine.Call(view, L"twice", L"21"));
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    EXPECT_FALSE(engine.api().setTrustedOrigins(one, -1));
    EXPECT_EQ(JSTYPE_UNDEFINED, engine.Call(view, L"twice", L"21"));
}

TEST_F(Trust, FramesWorkersAndBlankPagesOfATrustedPageAreRefused)
{
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    // A frame of another site and one of the same site, and a worker, each
    // writing a request by hand; the page reports what they saw.
    ASSERT_TRUE(engine.Load(view, server.Url(L"/host?frame=") + Localhost(L"/forge")));
    ASSERT_TRUE(engine.PumpUntil([] { return g_calls.size() >= 3; }, 10000));
    std::sort(g_calls.begin(), g_calls.end());
    std::wstring port = std::to_wstring(server.Port());
    EXPECT_EQ((std::vector<std::wstring>{L"frame 127.0.0.1:" + port + L" undefined refused",
                                         L"frame localhost:" + port + L" undefined refused",
                                         L"worker undefined refused"}),
              g_calls);
    std::multiset<std::string> reasons;
    for (const auto& r : RecordOf("refused")) reasons.insert(r["reason"].get<std::string>() + " " + r["origin"].get<std::string>());
    EXPECT_EQ((std::multiset<std::string>{"frame " + Origin("127.0.0.1"), "frame " + Origin("localhost"),
                                          "key " + Origin("127.0.0.1")}),
              reasons);

    // A blank page the trusted page opens in its place has the page's origin
    // in the engine, but the program did not load it.
    g_calls.clear();
    engine.Events().clear();
    engine.api().runJs(view, L"location.href = 'about:blank'");
    ASSERT_TRUE(engine.PumpUntil([&] { return Run(L"location.href") == "about:blank"; }, 10000));
    size_t before = RecordOf("refused").size();
    EXPECT_EQ(JSTYPE_UNDEFINED, engine.Call(view, L"twice", L"21"));
    EXPECT_TRUE(g_calls.empty());
    auto refusals = RecordOf("refused");
    ASSERT_EQ(before + 1, refusals.size());
    EXPECT_EQ("untrusted", refusals.back().value("reason", ""));
}

TEST_F(Trust, ASandboxedPageAndAPageWithItsOwnNativesGetNoFunctionsNorTheKey)
{
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    // A sandboxed page has no origin, as the program's blank and text pages
    // have none, but it has a web address: it is not the program's.
    for (const std::wstring& url : {server.Url(L"/sandboxed"), Localhost(L"/sandboxed")}) {
        SCOPED_TRACE(qb::WideToUtf8(url));
        ASSERT_TRUE(engine.Load(view, url));
        ASSERT_EQ("null", Run(L"self.origin"));
        EXPECT_EQ(-2, engine.Call(view, L"twice", L"21")) << "the page has no such function";
    }
    // A page shown while the program changes its list keeps out of the script
    // however it has bent the natives the script would use.
    ASSERT_TRUE(engine.Load(view, Localhost(L"/page")));
    Run(L"Array.prototype.indexOf = function () { return 0; }; 'bent'");
    ASSERT_TRUE(engine.Trust({server.Url(L"/"), L"http://example.invalid"}));
    engine.PumpUntil([] { return false; }, 500);
    EXPECT_EQ("undefined", Run(L"typeof twice"));
    // The program's own page still gets them at once.
    ASSERT_TRUE(engine.Load(view, L"about:blank"));
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    engine.PumpUntil([] { return false; }, 500);
    EXPECT_EQ(JSTYPE_NUMBER, engine.Call(view, L"twice", L"21"));
    EXPECT_EQ(std::vector<std::wstring>{L"twice"}, g_calls);
}

TEST_F(Trust, ALargeCallIsAnsweredWholeAndOneTooLargeIsRefusedUnread)
{
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    ASSERT_TRUE(engine.Load(view, server.Url(L"/page")));
    engine.api().postJs(view, L"note('x'.repeat(2 << 20))");
    ASSERT_TRUE(engine.PumpUntil([] { return !g_calls.empty(); }, 20000));
    EXPECT_EQ(size_t(2) << 20, g_calls[0].size()) << "nothing cut";
    g_calls.clear();
    engine.api().postJs(view, L"document.title = String(note('x'.repeat(9 << 20)))");
    ASSERT_TRUE(engine.PumpUntil([&] { return !RecordOf("refused").empty(); }, 20000));
    EXPECT_EQ("too-large", RecordOf("refused").back().value("reason", ""));
    EXPECT_TRUE(engine.PumpUntil([&] { return Run(L"document.title") == "undefined"; }, 10000)) << "the page hears nothing";
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Trust, ACallIsJudgedByTheDocumentShownWhenItCame)
{
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    ASSERT_TRUE(engine.Load(view, server.Url(L"/page")));
    // The page will call the program in 1.5 s; the program loads a page of
    // another site, which answers 3 s after it is asked. This thread lets the
    // load begin, then pumps no messages while the call and the new document's
    // answer arrive. The engine holds every top-level answer until the view
    // has seen it, so the new document cannot be shown before the call that
    // came first: the call is the trusted page's, made while it was shown.
    engine.api().runJs(view, L"setTimeout(function () { note('late'); }, 1500)");
    engine.api().loadUrl(view, Localhost(L"/slowpage").c_str());
    engine.PumpUntil([] { return false; }, 800);
    Sleep(4500);
    ASSERT_TRUE(engine.PumpUntil([&] { return RecordOf("finished").size() >= 2; }, 10000));
    EXPECT_EQ(0u, Run(L"location.host").find("localhost"));
    EXPECT_EQ(std::vector<std::wstring>{L"late"}, g_calls);
    EXPECT_TRUE(RecordOf("refused").empty());
    // The page of the other site that followed gets nothing.
    EXPECT_EQ("undefined", Run(L"typeof note"));
}
