// Only the office's own pages hold the program's functions, in the real
// program: the home page (127.0.0.1) keeps all fourteen; a page of another
// site (localhost on the same server) has none and its hand-written calls are
// refused; a frame's call is refused; a tab acts only for itself.
#include "BridgeDriver.h"
#include "foundation/BaseConfigure.h"
#include "foundation/http/HttpPageClient.h"
#include "support/LocalServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace bridgetest;
using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

const char* const kFunctionNames[] = {
    "login_callback_string", "_openUrl",        "_login",     "_Pay",        "_getUser",
    "_getData",              "pay_callback_string", "setWebViewSize2", "getUserInfo", "getSoftData",
    "_userAcList",           "_onTabPage",      "_userClickSoft", "_onUpDd",
};

// How many of the fourteen functions the page has.
std::string FunctionsScript()
{
    nlohmann::json names = nlohmann::json::array();
    for (const char* name : kFunctionNames) names.push_back(name);
    return names.dump() + ".filter(function (n) { return typeof window[n] === 'function'; }).length";
}

// A call to the reserved address written by hand, as the page could write it.
std::string ForgeScript(const std::string& name, const nlohmann::json& args)
{
    std::string body = nlohmann::json{{"k", ""}, {"a", args}}.dump();
    return "(function () { try { var x = new XMLHttpRequest(); x.open('POST', 'https://qb-bridge.invalid/call/" + name +
           "', false); x.send(" + ScriptLiteral(body) + "); return 'answered ' + x.responseText; }"
           " catch (e) { return 'refused'; } })()";
}

// The page's way of passing text arguments: [["s", text], ...].
nlohmann::json TextArgs(std::initializer_list<std::string> texts)
{
    nlohmann::json args = nlohmann::json::array();
    for (const std::string& text : texts) args.push_back(nlohmann::json::array({"s", text}));
    return args;
}

// A software list of (id, installer address) entries that nothing installs.
std::string SoftList(std::initializer_list<std::pair<int, std::wstring>> entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, file] : entries)
        list.push_back({{"soft_id", id}, {"name", "T"}, {"registry_name", "QbTrustNoSuchSoftware"},
                        {"start_program_name", "t.exe"}, {"file", qb::WideToUtf8(file)}});
    return list.dump();
}

class OfficeTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pages_.Start());
        ASSERT_TRUE(stats_.Start());
        home_ = pages_.Url(L"/office/index.html");
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", home_));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STATS_URL", stats_.Url(L"/count")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STAT_HOST", pages_.Url(L"/")));
        configure_.Init(GetModuleHandleW(nullptr));
        configure_.PrepareUserInfoPaths();
        userInfo_ = std::make_unique<FileBackup>(configure_.UserInfoIniPath);
    }

    void TearDown() override
    {
        if (session_) {
            EXPECT_TRUE(session_->Process().Close(30000)) << "the program closes normally";
        }
        session_.reset();
    }

    void StartProgram()
    {
        session_ = std::make_unique<BridgeSession>();
        ASSERT_TRUE(session_->Start());
        ASSERT_TRUE(session_->WaitForLoad());
    }

    // The same server under another host name: another site.
    std::wstring OtherSite(const std::wstring& path) const
    {
        return L"http://localhost:" + std::to_wstring(pages_.Port()) + path;
    }

    // Opens a tab from the home page and waits for its page.
    void OpenTab(const std::wstring& url, int view)
    {
        ASSERT_EQ(session_->Call("_onTabPage", ScriptLiteral(url) + ", \"tab\"").code, kUndefined);
        ASSERT_TRUE(session_->WaitForLoad({{"view", view}}));
    }

    std::vector<std::string> Requests() const
    {
        CHttpPageClient client;
        std::vector<std::string> out;
        if (!client.Perform("http://127.0.0.1:" + std::to_string(pages_.Port()) + "/__requests")) return out;
        auto parsed = nlohmann::json::parse(client.Body.begin(), client.Body.end(), nullptr, false);
        if (parsed.is_array())
            for (const auto& p : parsed)
                if (p.is_string()) out.push_back(p.get<std::string>());
        return out;
    }
    bool Requested(const std::string& path) const
    {
        auto requests = Requests();
        return std::any_of(requests.begin(), requests.end(), [&](const std::string& r) { return r.rfind(path, 0) == 0; });
    }

    std::vector<nlohmann::json> Refusals(const nlohmann::json& target)
    {
        std::vector<nlohmann::json> out;
        for (const auto& e : session_->Record(target))
            if (e.value("kind", "") == "refused") out.push_back(e);
        return out;
    }

    qbtest::LocalServer pages_{"officebridge/server.py"};
    qbtest::LocalServer stats_{"office/stats_server.py"};
    std::wstring home_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    CBaseUserInfoConfigure configure_;
    std::unique_ptr<FileBackup> userInfo_;
    std::unique_ptr<BridgeSession> session_;
};

} // namespace

TEST_F(OfficeTrust, APageOfAnotherSiteGetsNoFunctionsAndReadsNoTokenAndFetchesNothing)
{
    qbtest::WriteTextFile(configure_.UserInfoIniPath, std::string("\xFF\xFE", 2));
    WritePrivateProfileStringW(L"LoginUserInfo", L"token", L"tok-trust-1", configure_.UserInfoIniPath.c_str());
    StartProgram();
    const nlohmann::json home = {{"view", 1}}, other = {{"view", 2}};
    EXPECT_EQ(session_->Send({{"run", FunctionsScript()}, {"view", 1}}).text, "14");
    EXPECT_EQ(session_->Call("_getData", "\"token\"", home).text, "tok-trust-1") << "the home page keeps its answers";

    // The home page links to another site; it loads and works as a web page.
    OpenTab(OtherSite(L"/other.html"), 2);
    EXPECT_EQ(session_->Send({{"run", "document.title"}, {"view", 2}}).text, "other.html");
    EXPECT_EQ(session_->Send({{"run", FunctionsScript()}, {"view", 2}}).text, "0");
    EXPECT_EQ(session_->Call("_getData", "\"token\"", other).code, -2) << "no such function";

    // What it writes by hand to the reserved address gets no answer.
    std::string list = SoftList({{7, pages_.Url(L"/trust-other.exe")}});
    const std::pair<std::string, nlohmann::json> forged[] = {
        {"_getData", TextArgs({"token"})},
        {"_userAcList", TextArgs({list, qb::WideToUtf8(home_)})},
        {"_userAcList", TextArgs({list, qb::WideToUtf8(OtherSite(L"/other.html"))})},
        {"_userClickSoft", TextArgs({"7", qb::WideToUtf8(home_)})},
    };
    for (const auto& [name, args] : forged) EXPECT_EQ(session_->Send({{"run", ForgeScript(name, args)}, {"view", 2}}).text, "refused") << name;
    auto refusals = Refusals(other);
    ASSERT_EQ(refusals.size(), 4u);
    for (const auto& r : refusals) {
        EXPECT_EQ(r.value("reason", ""), "untrusted");
        EXPECT_EQ(r.value("origin", ""), "http://localhost:" + std::to_string(pages_.Port()));
    }
    Sleep(1500);  // a download would have asked by now
    EXPECT_FALSE(Requested("/trust-other.exe"));
    EXPECT_EQ(CountRecords(session_->Record(home), "script", "setSoftState"), 0);
    EXPECT_EQ(CountRecords(session_->Record(other), "script", "setSoftState"), 0);

    // A frame inside the home page reaches nothing either.
    const std::string frame = "<script>parent.frameSaw = typeof _getData + ' ' + " +
                              ForgeScript("_getData", TextArgs({"token"})) + ";</script>";
    session_->Send({{"run", "var f = document.createElement('iframe'); f.srcdoc = " + ScriptLiteral(frame) +
                                "; document.body.appendChild(f); 1"},
                    {"view", 1}});
    EXPECT_TRUE(WaitFor([&] { return session_->Send({{"run", "window.frameSaw"}, {"view", 1}}).text == "undefined refused"; }, 10000));
    refusals = Refusals(home);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].value("reason", ""), "frame");
    EXPECT_EQ(session_->Call("_getData", "\"token\"", home).text, "tok-trust-1") << "the home page still has its answers";
}

TEST_F(OfficeTrust, ASecondTabCannotChangeTheFirstTabsEntries)
{
    StartProgram();
    const nlohmann::json home = {{"view", 1}}, second = {{"view", 2}};
    std::wstring a = pages_.Url(L"/a.html");
    OpenTab(a, 2);
    session_->Call("_userAcList", ScriptLiteral(SoftList({{5, pages_.Url(L"/trust-home.exe")}})) + ", " + ScriptLiteral(home_));
    ASSERT_EQ(CountRecords(session_->Record(home), "script", "setSoftState(5, \"\", 0);"), 1);

    // The second tab (a page of the same site) names the first tab's page.
    std::string replacement =
        SoftList({{5, pages_.Url(L"/trust-replaced.exe")}, {6, pages_.Url(L"/trust-added.exe")}});
    session_->Call("_userAcList", ScriptLiteral(replacement) + ", " + ScriptLiteral(home_), second);
    session_->Call("_userClickSoft", "\"5\", " + ScriptLiteral(home_), second);
    EXPECT_EQ(CountRecords(session_->Record(home), "script", "setSoftState"), 1) << "nothing reported to the first tab";
    EXPECT_EQ(CountRecords(session_->Record(second), "script", "setSoftState"), 0) << "nor to the second";

    // The first tab's catalogue is what it handed over.
    session_->Call("_userAcList", "\"[]\", " + ScriptLiteral(home_));
    EXPECT_EQ(CountRecords(session_->Record(home), "script", "setSoftState(5, \"\", 0);"), 2);
    EXPECT_EQ(CountRecords(session_->Record(home), "script", "setSoftState(6"), 0);

    // Under its own key the second tab has a catalogue of its own.
    session_->Call("_userAcList", ScriptLiteral(replacement) + ", " + ScriptLiteral(a), second);
    EXPECT_EQ(CountRecords(session_->Record(second), "script", "setSoftState(5, \"\", 0);"), 1);
    EXPECT_EQ(CountRecords(session_->Record(second), "script", "setSoftState(6, \"\", 0);"), 1);
    Sleep(1500);  // a download would have asked by now
    EXPECT_FALSE(Requested("/trust-home.exe"));
    EXPECT_FALSE(Requested("/trust-replaced.exe"));
}

TEST_F(OfficeTrust, AnOriginAddedForTestsIsTrusted)
{
    ScopedEnv added(L"QB_OFFICE_TRUSTED", L"http://example.invalid; " + OtherSite(L"/"));
    StartProgram();
    OpenTab(OtherSite(L"/other.html"), 2);
    EXPECT_EQ(session_->Send({{"run", FunctionsScript()}, {"view", 2}}).text, "14");
    EXPECT_EQ(session_->Call("getSoftData", "\"params\"", {{"view", 2}}).code, kString);
    EXPECT_EQ(session_->Call("getSoftData", "\"params\"", {{"view", 1}}).code, kString) << "and the home page still is";
}
