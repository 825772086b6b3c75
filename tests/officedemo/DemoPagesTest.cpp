// The demo page set: its server answers, its pages load in our engine and
// their scripts run, calling the program's global functions as QbOffice's
// bridge provides them (stood in for here) and answering the program's
// setSoftState reports; the demo installer leaves an entry QbOffice can start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "foundation/http/HttpPageClient.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"
#include "webengine/EngineFixture.h"

using namespace wketest;

namespace {

const char kServer[] = "../resources/Office/demo/server.py";

// The bound functions receive nothing but the script state, so they reach the engine's API through
// this pointer. SetUp points it at the current fixture's engine, which has to happen before a page
// can call any of them.
const Api* g_api = nullptr;
// The fakes append here in the order the page calls them. SetUp empties it, so within one test the
// calls add up and a later check sees the earlier calls too.
std::vector<std::pair<std::wstring, std::vector<std::wstring>>> g_calls;  // name, arguments as text
std::wstring g_userDoc;  // what getUserInfo("data") answers; empty: nobody signed in

// The line break at the end matters: the second page's test compares the element's whole text with
// this string, white space included.
const wchar_t kClientDoc[] = L"{\"accid\":\"\",\"apptypeid\":\"100143\",\"ts\":\"1700000000\"}\n";
const wchar_t kSoftDoc[] = L"{\n   \"device\" : \"PC\",\n   \"ver\" : \"10.2.1.9\"\n}";

// Reads the first count arguments as text, so a check compares strings whatever type the page
// passed. The count is what the fake expects, not what the call brought.
std::vector<std::wstring> Args(jsExecState es, int count)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < count; ++i) out.push_back(g_api->toStringW(es, g_api->arg(es, i)));
    return out;
}

template <int Count>
jsValue WKE_CALL Recorded(jsExecState es, const wchar_t* name)
{
    g_calls.push_back({name, Args(es, Count)});
    return g_api->undefined();
}

// Makes one recording fake per name: QB_FAKE(_openUrl, 1) defines Fake_openUrl, which records
// "_openUrl" with one argument. The empty wide literal in front turns the stringized name into a
// wide string. The counts match those given to bind in BindBridge.
#define QB_FAKE(fn, count) \
    jsValue WKE_CALL Fake##fn(jsExecState es) { return Recorded<count>(es, L"" #fn); }
QB_FAKE(_userAcList, 2)
QB_FAKE(_userClickSoft, 2)
QB_FAKE(_onTabPage, 2)
QB_FAKE(_openUrl, 1)
QB_FAKE(_onUpDd, 1)
#undef QB_FAKE

jsValue WKE_CALL FakeGetUserInfo(jsExecState es)
{
    g_calls.push_back({L"getUserInfo", Args(es, 1)});
    // The call is recorded before this test, so questions that get no answer show up in g_calls as
    // well.
    if (g_userDoc.empty() || Args(es, 1)[0] != L"data") return g_api->undefined();
    return g_api->stringW(es, g_userDoc.c_str());
}

jsValue WKE_CALL FakeGetData(jsExecState es)
{
    g_calls.push_back({L"_getData", Args(es, 1)});
    return Args(es, 1)[0] == L"params" ? g_api->stringW(es, kClientDoc) : g_api->undefined();
}

jsValue WKE_CALL FakeGetSoftData(jsExecState es)
{
    g_calls.push_back({L"getSoftData", Args(es, 1)});
    return Args(es, 1)[0] == L"params" ? g_api->stringW(es, kSoftDoc) : g_api->undefined();
}

// Returns copies in call order, empty when the function was not called, so a waiting loop can ask
// again and again while the page adds calls.
std::vector<std::vector<std::wstring>> CallsOf(const std::wstring& name)
{
    std::vector<std::vector<std::wstring>> out;
    for (const auto& c : g_calls)
        if (c.first == name) out.push_back(c.second);
    return out;
}

// Members are destroyed in reverse order, so the engine goes before the server its pages come
// from. SetUp does not bind the bridge: a test that wants the program's functions calls BindBridge
// before it loads a page.
class DemoPages : public ::testing::Test {
protected:
    qbtest::LocalServer server{kServer, {"--installer", qbtest::UnixPath(qbtest::HelperPath(L"QbDemoSetup.exe"))}};
    EngineTest engine;
    wkeWebView view = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(engine.Loaded());
        // The demo server plays the vendor's site.
        ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
        g_api = &engine.api();
        g_calls.clear();
        g_userDoc.clear();
        view = engine.NewView(1180, 680);
        ASSERT_NE(nullptr, view);
    }

    void BindBridge()
    {
        const Api& api = engine.api();
        api.bind("getUserInfo", FakeGetUserInfo, 1);
        api.bind("_getData", FakeGetData, 1);
        api.bind("getSoftData", FakeGetSoftData, 1);
        api.bind("_userAcList", Fake_userAcList, 2);
        api.bind("_userClickSoft", Fake_userClickSoft, 2);
        api.bind("_onTabPage", Fake_onTabPage, 2);
        api.bind("_openUrl", Fake_openUrl, 1);
        api.bind("_onUpDd", Fake_onUpDd, 1);
    }

    // Keeps only the script events of the view's record. Both the page's own scripts and those run
    // through Eval are judged from this list.
    nlohmann::json Scripts()
    {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : nlohmann::json::parse(engine.Record(view)))
            if (e["kind"] == "script") out.push_back(e);
        return out;
    }

    // Runs a script in the page as the program does; its result as text.
    std::string Eval(const std::wstring& script)
    {
        engine.api().runJs(view, script.c_str());
        // The newest script event is taken as this run's, so nothing may run another script
        // between the two lines.
        nlohmann::json last = Scripts().back();
        EXPECT_EQ(true, last["ok"]) << last.dump();
        // A result without a value member becomes an empty string, which lets Eval also run
        // statements that are there only for their effect.
        return last["result"].value("value", std::string());
    }

    // The id goes into a quoted script literal as it is, so it must not contain a quote. An
    // unknown id makes the script throw, and Eval reports that as a failure.
    std::string Text(const char* id)
    {
        return Eval(L"document.getElementById('" + qb::Utf8ToWide(id) + L"').textContent");
    }

    void ExpectEveryScriptRan()
    {
        for (const auto& s : Scripts()) EXPECT_EQ(true, s["ok"]) << s.dump();
    }
};

} // namespace

// The steps build on one another in one loaded page: the reports change the entries, the sign-in
// changes the user's part, and the expected calls at the end include the earlier click.
TEST_F(DemoPages, HomePageHandsOverItsListAndAnswersTheProgramsReports)
{
    BindBridge();
    std::wstring home = server.Url(L"/office/index.html");
    ASSERT_TRUE(engine.Load(view, home));
    ExpectEveryScriptRan();
    EXPECT_EQ("\xE5\x8A\x9E\xE5\x85\xAC\xE4\xB8\xAD\xE5\xBF\x83\xE6\xBC\x94\xE7\xA4\xBA\xE9\xA1\xB5", Eval(L"document.title"));

    // The list, with the page's own address as its key.
    auto lists = CallsOf(L"_userAcList");
    ASSERT_EQ(1u, lists.size());
    EXPECT_EQ(home, lists[0][1]);
    nlohmann::json list = nlohmann::json::parse(qb::WideToUtf8(lists[0][0]));
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(3u, list.size());
    for (const auto& entry : list) {
        EXPECT_TRUE(entry["soft_id"].is_number_integer());
        for (const char* member : {"name", "registry_name", "start_program_name", "file", "file_name", "code"})
            EXPECT_TRUE(entry[member].is_string()) << member;
        // The download address must be the server's demo folder plus the file name: for
        // QbDemoNotesSetup.exe it ends in /demo/QbDemoNotesSetup.exe.
        EXPECT_EQ(qb::WideToUtf8(server.Url(L"/demo/")) + entry["file_name"].get<std::string>(), entry["file"]);
    }

    // Nobody signed in: a hint.
    EXPECT_NE(std::string::npos, Text("userHint").find("\xE6\x9C\xAA\xE7\x99\xBB\xE5\xBD\x95"));  // "未登录"
    EXPECT_EQ("", Text("userDoc"));

    // The program's reports, as the list hand-over and an install worker send them.
    Eval(L"setSoftState(1, \"on\", 0); setSoftState(2, \"download\", 42);");
    EXPECT_EQ("\xE4\xB8\x8B\xE8\xBD\xBD\xE4\xB8\xAD 42% (downloading)", Text("soft2"));
    EXPECT_NE(std::string::npos, Text("soft1").find("installed: click to start"));
    // Both reports went in one script; the page keeps the later one here.
    EXPECT_EQ("setSoftState(2, \"download\", 42)", Text("lastReport"));

    // A sign-in shows on the page by itself.
    g_userDoc = L"{\n   \"id\" : \"1001\",\n   \"nickName\" : \"\u5c0f\u660e\"\n}";
    // Only the fake's answer has changed, so the page has to ask getUserInfo again on its own
    // while the engine is pumped.
    ASSERT_TRUE(engine.PumpUntil([&] { return Text("userDoc") == qb::WideToUtf8(g_userDoc); }, 5000));

    // A click on the first entry, found where the pointer turns into a hand.
    // The cursor is the page's answer to a move, a moment after it.
    int linkY = -1;
    // Goes down the column x = 60 in steps of 3 pixels and stops at the first hand. At most 227
    // positions (0 to 678) with up to 15 ms each make about 3.4 s when there is none.
    for (int y = 0; y < 680 && linkY < 0; y += 3) {
        engine.api().fireMouse(view, WM_MOUSEMOVE, 60, y, 0);
        if (engine.PumpUntil([&] { return engine.api().cursorType(view) == WKE_CURSOR_HAND; }, 15)) linkY = y;
    }
    // Without a hand linkY is still -1, and the test ends here rather than click outside the view.
    ASSERT_GE(linkY, 0);
    // The flags give the buttons held after the event, as in the Windows messages: the left one on
    // the press, none on the release.
    engine.api().fireMouse(view, WM_LBUTTONDOWN, 60, linkY, MK_LBUTTON);
    engine.api().fireMouse(view, WM_LBUTTONUP, 60, linkY, 0);
    // The click reaches the page, and its call the program, a moment later.
    engine.PumpUntil([&] { return !CallsOf(L"_userClickSoft").empty(); }, 5000);
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"1", home}}), CallsOf(L"_userClickSoft"));

    // The page's other calls.
    Eval(L"_userClickSoft('3', location.href); openSecondTab(); countClick();");
    // The record is cumulative, so the real click's call comes first and the scripted one second.
    // No pumping is needed, as the fakes run while the script does.
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"1", home}, {L"3", home}}), CallsOf(L"_userClickSoft"));
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{server.Url(L"/office/second.html"), L"\u5ba2\u6237\u7aef\u4fe1\u606f"}}),
              CallsOf(L"_onTabPage"));
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"office_demo_button"}}), CallsOf(L"_onUpDd"));
    ExpectEveryScriptRan();

    std::wstring shots = qbtest::ProgramPath(L"..\\screenshots");
    // The result is ignored because the folder may already exist; if it could not be made, saving
    // the picture fails below.
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(SavePng(engine.api().getViewDc(view), 1180, 680, shots + L"\\office-demo-page.png"));
}

TEST_F(DemoPages, SecondPageShowsTheClientAndSoftwareDocuments)
{
    BindBridge();
    ASSERT_TRUE(engine.Load(view, server.Url(L"/office/second.html")));
    ExpectEveryScriptRan();
    EXPECT_EQ(qb::WideToUtf8(kClientDoc), Text("clientDoc"));
    EXPECT_EQ(qb::WideToUtf8(kSoftDoc), Text("softDoc"));
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"params"}}), CallsOf(L"_getData"));
    Eval(L"_onTabPage(origin + '/office/index.html', 'x')");
    // at() throws when no call was recorded, which fails the test instead of reading past the end.
    EXPECT_EQ(server.Url(L"/office/index.html"), CallsOf(L"_onTabPage").at(0).at(0));
}

TEST_F(DemoPages, PagesStillLoadWithoutTheProgramsFunctions)
{
    // Opened outside QbOffice (or before its functions exist) they say so.
    for (const wchar_t* page : {L"/office/index.html", L"/office/second.html"}) {
        SCOPED_TRACE(qb::WideToUtf8(page));
        // Drops the events of the page before, so each page is judged by its own scripts.
        engine.Events().clear();
        ASSERT_TRUE(engine.Load(view, server.Url(page)));
        ExpectEveryScriptRan();
        // Index 8 is the first letter after "/office/": 'i' for index.html, whose hint is in
        // userHint, and 's' for second.html, which writes it into clientDoc.
        EXPECT_NE(std::string::npos, Text(page[8] == L'i' ? "userHint" : "clientDoc").find("open this page in QbOffice"));
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST(DemoServer, AnswersPagesInstallersTimeAndStatistics)
{
    qbtest::LocalServer server(kServer, {"--installer", qbtest::UnixPath(qbtest::HelperPath(L"QbDemoSetup.exe"))});
    ASSERT_TRUE(server.Start());
    // Uses a fresh client for each request and replaces body even when the request fails; the
    // result says whether it succeeded.
    auto get = [&](const std::wstring& path, std::string& body) {
        CHttpPageClient client;
        bool ok = client.Perform(qb::WideToUtf8(server.Url(path)));
        body.assign(client.GetBody().begin(), client.GetBody().end());
        return ok;
    };
    std::string body;
    ASSERT_TRUE(get(L"/office/index.html", body));
    // The server has to replace these placeholders when it hands out the page.
    EXPECT_EQ(std::string::npos, body.find("@ORIGIN@"));
    EXPECT_EQ(std::string::npos, body.find("@SOFTLIST@"));
    EXPECT_NE(std::string::npos, body.find(qb::WideToUtf8(server.Url(L"/demo/QbDemoNotesSetup.exe"))));

    for (const wchar_t* name : {L"/demo/QbDemoNotesSetup.exe", L"/demo/QbDemoTimerSetup.exe", L"/demo/QbDemoSketchSetup.exe"}) {
        ASSERT_TRUE(get(name, body)) << qb::WideToUtf8(name);
        // Each of the three names yields the same bytes, those of the file passed with
        // --installer.
        EXPECT_EQ(qbtest::ReadTextFile(qbtest::HelperPath(L"QbDemoSetup.exe")), body);
    }
    EXPECT_FALSE(get(L"/demo/other.exe", body));
    EXPECT_FALSE(get(L"/office/../server.py", body));

    ASSERT_TRUE(get(L"/?60755=9e3ac41d7b20f6c8a95e1d3b7c04a2f6", body));
    // Parsing without exceptions gives a discarded value for text that is not JSON, so the next
    // check fails instead of the parser throwing.
    nlohmann::json time = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(time.is_object());
    // The bound tells milliseconds from seconds: a present-day time in seconds has ten digits and
    // would be far below it.
    EXPECT_GT(std::stoll(time["millisecond"].get<std::string>()), 1600000000000ll);

    CHttpPageClient stats;
    stats.FormFields = {{"event", "office_demo_button"}};
    EXPECT_TRUE(stats.Perform(qb::WideToUtf8(server.Url(L"/office/count"))));
}

// The installer writes the user's real Uninstall key (another process).
TEST(DemoSetup, InstallsAnEntryWithItsProgramAndUninstalls)
{
    // The last part follows the /program argument without its extension, QbDemoTest.exe giving
    // QbOfficeDemo.QbDemoTest, so the two must change together.
    const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QbOfficeDemo.QbDemoTest";
    // Returns the exit code, or -1 when the process cannot start and -2 when it has not ended
    // after 30 s.
    auto run = [](const std::wstring& exe, const std::wstring& args) {
        // CreateProcessW may write into the command line, so it needs a modifiable string of its
        // own.
        std::wstring line = L"\"" + exe + L"\" " + args;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
        qb::UniqueHandle process(pi.hProcess), thread(pi.hThread);
        if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) return -2;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<int>(code);
    };
    auto value = [&](const wchar_t* name) {
        wchar_t text[600] = {};
        // Holds back one character of the zeroed buffer, so the text stays terminated. A missing
        // key, a missing value and a text that does not fit all come back empty.
        DWORD size = sizeof(text) - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return std::wstring();
        return std::wstring(text);
    };
    std::wstring setup = qbtest::HelperPath(L"QbDemoSetup.exe");
    // Bad parameters install nothing.
    EXPECT_EQ(2, run(setup, L"/install \"/name=QbOffice Demo Test\" /program=..\\evil.exe"));
    EXPECT_EQ(2, run(setup, L"/install /program=QbDemoTest.exe"));
    EXPECT_EQ(L"", value(L"DisplayName"));

    ASSERT_EQ(0, run(setup, L"/install \"/name=QbOffice Demo Test\" /program=QbDemoTest.exe"));
    EXPECT_EQ(L"QbOffice Demo Test", value(L"DisplayName"));
    std::wstring program = value(L"DisplayIcon");
    EXPECT_EQ(L"QbDemoTest.exe", program.substr(program.find_last_of(L'\\') + 1));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(program.c_str()));
    // QbOffice starts the program found beside the uninstaller.
    std::wstring uninstall = value(L"UninstallString");
    EXPECT_EQ(L"\"" + program + L"\" -uninstall", uninstall);

    EXPECT_EQ(0, run(program, L"-uninstall"));
    EXPECT_EQ(L"", value(L"DisplayName"));
    std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
    // The file goes first because RemoveDirectoryW removes only an empty folder.
    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
}
