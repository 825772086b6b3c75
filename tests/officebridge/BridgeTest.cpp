// The fourteen page script functions, called in the real program as its pages
// call them: every function with right and wrong arguments, the user,
// software and client documents, tab selection by URL, the browser filter of
// _openUrl and usage events reaching the statistics service.
#include "BridgeDriver.h"
#include "RecordingBrowser.h"
#include "Office/services/UserAccount.h"
#include "Office/shell/ScriptBridge.h"
#include "foundation/BaseConfigure.h"
#include "foundation/SystemInfo.h"
#include "support/AccessibleWalk.h"
#include "support/LocalServer.h"
#include "support/ScreenCapture.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace bridgetest;
using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

// The folder is created here because the profile functions write a file but do not create its
// folders. The result of SHCreateDirectoryExW is not looked at, as it also reports an error code
// when the folder already exists. An empty string means the application data folder could not be
// found; SetUp asserts against that before any file is touched.
std::wstring AccountFilePath()
{
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    std::wstring folder = std::wstring(appData) + L"\\Quorbalin\\UserCenter\\";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder + L"Account.ini";
}

// A member's text, or a marker when it is missing or not a string.
std::string Member(const nlohmann::json& document, const char* name)
{
    auto it = document.find(name);
    // The marker differs from an empty text, so a check that a member equals "" fails when the
    // member is missing or holds a number, instead of passing by accident.
    return it != document.end() && it->is_string() ? it->get<std::string>() : "<no string member>";
}

// Profile files are made UTF-16 so the values keep every character.
void CreateUnicodeProfile(const std::wstring& path)
{
    // A file that is there already keeps its content, so several StoreLogin calls in one test add
    // up in the same file.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    // The two bytes are the UTF-16 little-endian byte order mark. WritePrivateProfileStringW
    // writes Unicode only into a file that is Unicode already; in a new file made by itself it
    // would convert the values to the ANSI code page, and a name such as 小明 could be lost.
    qbtest::WriteTextFile(path, std::string("\xFF\xFE", 2));
}

// A script string literal of the text.
std::string Lit(const std::wstring& text)
{
    std::string out = "\"";
    // Going byte by byte is fine for UTF-8, since the bytes of a multi-byte character are all 0x80
    // or above and cannot equal a quote or a backslash. C:\windows becomes "C:\\windows". Control
    // characters such as a line feed are not escaped, so callers pass text without them.
    for (char c : qb::WideToUtf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The values of one [Account] section. The end time is 64 bits wide because a test uses
// 1700000000123, which does not fit in 32 bits.
struct TestUser {
    std::wstring id;
    std::wstring nickName;
    std::wstring avatarUrl;
    long long vipEndTime = 0;
};

// Runs the real program against two local servers and the real profile files of the current user.
// A test first stages what the program finds at its start (SignIn, StoreLogin, settings), then
// calls StartProgram, then talks to the pages through session_. The files are put back when the
// fixture is destroyed, which is after TearDown has ended the program.
class OfficeBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The servers come first because the addresses put into the environment below are made
        // from them. The environment in turn has to be set before StartProgram, as the program is
        // a process started from this one.
        ASSERT_TRUE(pages_.Start());
        ASSERT_TRUE(stats_.Start());
        home_ = pages_.Url(L"/office/index.html");
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", home_));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STATS_URL", stats_.Url(L"/count")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STAT_HOST", pages_.Url(L"/")));

        // The program resolves the same folders as this process does.
        configure_.Init(GetModuleHandleW(nullptr));
        // The paths used for the backups below are members of configure_, so Init and this call
        // have to run before them.
        configure_.PrepareUserInfoPaths();
        // Each backup is taken before the deletions further down. The other way round, FileBackup
        // would note that the file did not exist and would remove it at the end instead of
        // restoring the user's own content.
        userInfo_ = std::make_unique<FileBackup>(configure_.UserInfoIniPath);
        settings_ = std::make_unique<FileBackup>(configure_.CfgRootPath + L"Config\\Config.ini");
        vestige_ = std::make_unique<FileBackup>(configure_.UseVestigeIniPath);
        std::wstring account = AccountFilePath();
        ASSERT_FALSE(account.empty());
        account_ = std::make_unique<FileBackup>(account);
        // With both files gone a test starts with nobody signed in and no login values stored,
        // whatever the machine held before.
        DeleteFileW(account.c_str());
        DeleteFileW(configure_.UserInfoIniPath.c_str());
    }

    // Our user-center library announces the user of its account file at start.
    void SignIn(const TestUser& user)
    {
        const std::wstring& path = account_->Path();
        // Starting from a new file leaves only this user's values in it. An empty nickname or
        // avatar is still written, as a key with an empty value; only a null pointer would remove
        // the key.
        DeleteFileW(path.c_str());
        CreateUnicodeProfile(path);
        WritePrivateProfileStringW(L"Account", L"UserId", user.id.c_str(), path.c_str());
        WritePrivateProfileStringW(L"Account", L"NickName", user.nickName.c_str(), path.c_str());
        WritePrivateProfileStringW(L"Account", L"AvatarUrl", user.avatarUrl.c_str(), path.c_str());
        WritePrivateProfileStringW(L"Account", L"VipEndTime", std::to_wstring(user.vipEndTime).c_str(), path.c_str());
    }

    // Unlike SignIn this adds one key and keeps the others, so token, data and accid can be stored
    // one after another.
    void StoreLogin(const wchar_t* key, const std::wstring& value)
    {
        CreateUnicodeProfile(configure_.UserInfoIniPath);
        WritePrivateProfileStringW(L"LoginUserInfo", key, value.c_str(), configure_.UserInfoIniPath.c_str());
    }

    // Three waits follow each other: up to 60 s for the main window, 30 s for the test channel and
    // 60 s for a "finished" entry in the record of the home tab's view. Calls sent before the page
    // has loaded could meet a view without its page.
    void StartProgram()
    {
        session_ = std::make_unique<BridgeSession>();
        ASSERT_TRUE(session_->Start());
        ASSERT_TRUE(session_->WaitForLoad());
    }

    // The program's user record follows the announcement shortly after start.
    CallResult WaitForUserDocument()
    {
        // Polls until the answer is a string and hands back the last answer either way. After 15 s
        // without a user the code is something else, such as kUndefined, so callers check the code
        // before they parse the text.
        CallResult result;
        WaitFor(
            [&] {
                result = session_->Call("getUserInfo", "\"data\"");
                return result.code == kString;
            },
            15000);
        return result;
    }

    void TearDown() override
    {
        // A test that has closed the program itself resets session_, which skips the second close
        // here.
        if (session_) {
            EXPECT_TRUE(session_->Process().Close(30000)) << "the program closes normally";
        }
        // The session goes before the FileBackup members are destroyed, so the program is no
        // longer there to write to the files once they have been restored.
        session_.reset();
    }

    // This server has two roles: it serves the pages, and QB_STAT_HOST points at it too. Usage
    // events go to the other server, whose received events the tests count.
    qbtest::LocalServer pages_{"officebridge/server.py"};
    qbtest::LocalServer stats_{"office/stats_server.py"};
    std::wstring home_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    CBaseUserInfoConfigure configure_;
    std::unique_ptr<FileBackup> userInfo_, settings_, vestige_, account_;
    std::unique_ptr<BridgeSession> session_;
};

// One call and the kind of value it must give. The arguments are the text between the parentheses
// of the script call: "" passes none, and 1, null passes two.
struct CallCase {
    const char* name;
    const char* args;
    int code;  // kString or kUndefined
};

} // namespace

TEST(OfficeBridgeTable, FourteenFunctionsInBindingOrderWithTheirArgumentCounts)
{
    const std::pair<const char*, unsigned> expected[] = {
        {"login_callback_string", 1}, {"_openUrl", 1},        {"_login", 0},       {"_Pay", 0},
        {"_getUser", 1},              {"_getData", 1},        {"pay_callback_string", 1},
        {"setWebViewSize2", 3},       {"getUserInfo", 1},     {"getSoftData", 1},  {"_userAcList", 2},
        {"_onTabPage", 2},            {"_userClickSoft", 2},  {"_onUpDd", 1},
    };
    // A function added to or removed from the table stops the build here, which also keeps the
    // loop below within both arrays. Entries are compared index by index, so a changed order fails
    // as well.
    static_assert(sizeof(expected) / sizeof(expected[0]) == kScriptFunctionCount);
    for (size_t i = 0; i < kScriptFunctionCount; ++i) {
        EXPECT_STREQ(ScriptFunctions()[i].name, expected[i].first) << i;
        EXPECT_EQ(ScriptFunctions()[i].argCount, expected[i].second) << expected[i].first;
        EXPECT_NE(ScriptFunctions()[i].function, nullptr) << expected[i].first;
    }
}

TEST_F(OfficeBridge, EveryFunctionAnswersRightAndWrongArgumentsWithoutHarm)
{
    StartProgram();
    // SetUp removed the account and login files, which decides some of these answers: getUserInfo
    // gives undefined even for its right selector, while _getData gives a string for "token"
    // though nothing is stored. A selector in another letter case matches nothing, and an argument
    // too many is ignored.
    const CallCase cases[] = {
        {"login_callback_string", "\"x\"", kUndefined},
        {"login_callback_string", "", kUndefined},
        {"login_callback_string", "1, null", kUndefined},
        {"_openUrl", "", kUndefined},
        {"_openUrl", "12", kUndefined},
        {"_openUrl", "null", kUndefined},
        {"_login", "", kUndefined},
        {"_login", "\"extra\", 3", kUndefined},
        {"_Pay", "", kUndefined},
        {"_Pay", "true", kUndefined},
        {"_getUser", "\"data\"", kUndefined},
        {"_getUser", "", kUndefined},
        {"_getData", "\"token\"", kString},
        {"_getData", "\"userData\"", kString},
        {"_getData", "\"params\"", kString},
        {"_getData", "\"params\", \"more\"", kString},
        {"_getData", "\"Token\"", kUndefined},
        {"_getData", "\"data\"", kUndefined},
        {"_getData", "", kUndefined},
        {"_getData", "1", kUndefined},
        {"_getData", "null", kUndefined},
        {"pay_callback_string", "\"{\\\"a\\\":1}\"", kUndefined},
        {"pay_callback_string", "", kUndefined},
        {"setWebViewSize2", "\"800,600\", \"http://127.0.0.1:9/a?b=1\", \"http://127.0.0.1:9/c\"", kUndefined},
        {"setWebViewSize2", "", kUndefined},
        {"setWebViewSize2", "1, 2", kUndefined},
        {"getUserInfo", "\"data\"", kUndefined},  // nobody is signed in
        {"getUserInfo", "", kUndefined},
        {"getSoftData", "\"params\"", kString},
        {"getSoftData", "\"Params\"", kUndefined},
        {"getSoftData", "\"data\"", kUndefined},
        {"getSoftData", "", kUndefined},
        {"getSoftData", "0", kUndefined},
        {"_userAcList", "\"[]\", \"http://127.0.0.1:9/none.html\"", kUndefined},
        {"_userAcList", "\"not json\"", kUndefined},
        {"_userAcList", "", kUndefined},
        {"_userAcList", "1, 2", kUndefined},
        {"_userClickSoft", "\"1\", \"http://127.0.0.1:9/none.html\"", kUndefined},
        {"_userClickSoft", "", kUndefined},
        {"_userClickSoft", "null, null", kUndefined},
        {"_onUpDd", "\"BRIDGE_TABLE\"", kUndefined},
        {"_onUpDd", "7", kUndefined},
    };
    std::set<std::string> called;
    for (const CallCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + c.args + ")");
        // If the channel gives no reply, the result keeps its code -100, which equals neither
        // expected kind, so a program that hangs or ends during a call fails this case too.
        CallResult result = session_->Call(c.name, c.args);
        EXPECT_EQ(result.code, c.code);
        if (c.code == kUndefined) {
            EXPECT_EQ(result.text, "");
        }
        called.insert(c.name);
        // An assertion that ends the test, because without the program all the remaining cases
        // would fail for the same reason.
        ASSERT_NE(session_->Process().MainWindow(), nullptr) << "the program is still there";
    }
    // The set counts each name once however many cases it has: 14 functions less one makes 13.
    EXPECT_EQ(called.size(), kScriptFunctionCount - 1) << "all but _onTabPage, which has a test of its own";
    // The selectors that matched gave their documents, even with nothing stored.
    EXPECT_EQ(session_->Call("_getData", "\"token\"").text, "");
    EXPECT_EQ(session_->Call("_getData", "\"userData\"").text, "");
    // Views are numbered from 1 in the order they are made. The home tab has view 1, so a tab
    // opened by one of the calls would show up as view 2.
    EXPECT_TRUE(session_->ViewExists(1));
    EXPECT_FALSE(session_->ViewExists(2)) << "no call but _onTabPage opens a tab";
}

TEST_F(OfficeBridge, UserDocumentOfASignedInUserWithNicknameAndToken)
{
    // The name and the token hold characters outside ASCII to follow them from the UTF-16 profile
    // through to the UTF-8 answer: 小明 must come back as the six bytes E5 B0 8F E6 98 8E.
    SignIn({L"10086", L"小明", L"http://127.0.0.1:9/face.png", 1700000000123LL});
    StoreLogin(L"token", L"tok-\u4e2d-1");
    StartProgram();
    CallResult result = WaitForUserDocument();
    ASSERT_EQ(result.code, kString);
    SCOPED_TRACE(result.text);
    auto document = nlohmann::json::parse(result.text, nullptr, false);
    ASSERT_TRUE(document.is_object());
    // The count comes before the lookups by document["vipEndTime"], since that operator adds a
    // null member when the name is missing and would change the size.
    EXPECT_EQ(document.size(), 5u);
    EXPECT_EQ(Member(document, "id"), "10086");
    EXPECT_EQ(Member(document, "nickName"), "\xE5\xB0\x8F\xE6\x98\x8E");
    EXPECT_EQ(Member(document, "uicon"), "http://127.0.0.1:9/face.png");
    ASSERT_TRUE(document["vipEndTime"].is_number_integer());
    EXPECT_EQ(document["vipEndTime"].get<long long>(), 1700000000123LL);
    EXPECT_EQ(Member(document, "token"), "tok-\xE4\xB8\xAD-1");

    // A user is signed in and "data" has just given a document, so undefined here can only come
    // from the selector: it is compared exactly, including letter case and a trailing blank.
    EXPECT_EQ(session_->Call("getUserInfo", "\"Data\"").code, kUndefined) << "the selector's case matters";
    EXPECT_EQ(session_->Call("getUserInfo", "\"data \"").code, kUndefined);
    EXPECT_EQ(session_->Call("_getData", "\"token\"").text, "tok-\xE4\xB8\xAD-1");
}

TEST_F(OfficeBridge, UserDocumentWithoutNicknameOrTokenStillHasEveryMember)
{
    SignIn({L"20001", L"", L"", 0});
    StartProgram();
    CallResult result = WaitForUserDocument();
    ASSERT_EQ(result.code, kString);
    auto document = nlohmann::json::parse(result.text, nullptr, false);
    ASSERT_TRUE(document.is_object()) << result.text;
    EXPECT_EQ(document.size(), 5u);
    EXPECT_EQ(Member(document, "id"), "20001");
    // An empty nickname is replaced by "ls" followed by the user id, here "ls" and "20001".
    EXPECT_EQ(Member(document, "nickName"), "ls20001");
    EXPECT_EQ(Member(document, "uicon"), "");
    ASSERT_TRUE(document["vipEndTime"].is_number_integer());
    EXPECT_EQ(document["vipEndTime"].get<long long>(), 0);
    EXPECT_EQ(Member(document, "token"), "");
}

TEST_F(OfficeBridge, SoftwareAndClientDocumentsCarryTheirMembers)
{
    StoreLogin(L"token", L"t-123");
    StoreLogin(L"data", L"{\"level\":2}");
    StoreLogin(L"accid", L"acc-9");
    StartProgram();

    CallResult soft = session_->Call("getSoftData", "\"params\"");
    ASSERT_EQ(soft.code, kString);
    auto software = nlohmann::json::parse(soft.text, nullptr, false);
    ASSERT_TRUE(software.is_object()) << soft.text;
    // The identifier is computed in this process and compared with what the program reports, so
    // the test holds on any machine without a fixed value.
    std::string deviceId = GetMachineId();
    const nlohmann::json expectedSoftware = {
        {"device", "PC"},
        {"deviceId", deviceId},
        {"projectId", "h4rnq8wxe"},
        {"productId", "t2bu6gkya"},
        {"qid", qb::WideToUtf8(configure_.GetSpreaderPrefix())},
        {"ver", "10.2.1.9"},
        {"softFileName", "Quorbalin"},
    };
    // The json type keeps object members sorted by name, so comparing the dumps ignores the order
    // in which they were written but still catches a missing, added or differently typed member,
    // and shows both documents in the failure message.
    EXPECT_EQ(software.dump(), expectedSoftware.dump());

    CallResult params = session_->Call("_getData", "\"params\"");
    ASSERT_EQ(params.code, kString);
    ASSERT_FALSE(params.text.empty());
    EXPECT_EQ(params.text.back(), '\n') << "one compact object and a line feed";
    // The last character is a line feed and the first line feed is at the last position, so there
    // is exactly one and the object itself is on a single line.
    EXPECT_EQ(params.text.find('\n'), params.text.size() - 1);
    auto client = nlohmann::json::parse(params.text, nullptr, false);
    ASSERT_TRUE(client.is_object()) << params.text;
    // Ten members with values and twelve empty ones are checked by name below. The count makes
    // sure that there is one more and no others, and the loop that all of them are strings, even a
    // number such as ts.
    EXPECT_EQ(client.size(), 23u);
    for (const auto& [name, value] : client.items()) EXPECT_TRUE(value.is_string()) << name;
    EXPECT_EQ(Member(client, "imei"), deviceId);
    EXPECT_EQ(Member(client, "accid"), "acc-9");
    EXPECT_EQ(Member(client, "apptypeid"), "100143");
    EXPECT_EQ(Member(client, "appqid"), qb::WideToUtf8(configure_.GetSpreader()));
    EXPECT_EQ(Member(client, "appcqid"), qb::WideToUtf8(configure_.GetSpreaderPrefix()));
    EXPECT_EQ(Member(client, "appver"), "10.2.1.9");
    EXPECT_EQ(Member(client, "appverint"), "0100209");
    EXPECT_EQ(Member(client, "os"), "Windows");
    EXPECT_EQ(Member(client, "origin"), "pc");
    EXPECT_EQ(Member(client, "ts"), "1700000000") << "the statistics host's time";
    for (const char* empty : {"device", "devicebrand", "province", "city", "country", "pixel", "network", "istourist",
                              "obatchid", "isyueyu", "oaid", "aaid"})
        EXPECT_EQ(Member(client, empty), "") << empty;

    EXPECT_EQ(session_->Call("_getData", "\"token\"").text, "t-123");
    EXPECT_EQ(session_->Call("_getData", "\"userData\"").text, "{\"level\":2}");
}

TEST_F(OfficeBridge, UsageEventsFromPagesReachTheStatisticsService)
{
    StartProgram();
    EXPECT_EQ(session_->Call("_onUpDd", "\"PAGE_EVENT_1\"").code, kUndefined);
    // The bytes are 页面 in UTF-8, to show that a name outside ASCII arrives unchanged.
    EXPECT_EQ(session_->Call("_onUpDd", "\"\xE9\xA1\xB5\xE9\x9D\xA2\"").code, kUndefined);
    // The calls return before the service has necessarily received anything, so the list is read
    // again until both names are in it, each exactly once.
    EXPECT_TRUE(WaitFor(
        [&] {
            auto events = officetest::ReceivedEvents(stats_);
            return officetest::CountEvents(events, "PAGE_EVENT_1") == 1 &&
                   officetest::CountEvents(events, "\xE9\xA1\xB5\xE9\x9D\xA2") == 1;
        },
        20000));
}

namespace {

// The view that hears a click in the middle of the page area: the view of the
// selected tab. 0 when none did.
int ClickedView(BridgeSession& session, int views)
{
    // Records keep growing during a session, so the counts before the click are the base to
    // compare with. View numbers start at 1 and the vector at 0, hence before[v - 1] below.
    std::vector<int> before;
    for (int v = 1; v <= views; ++v) before.push_back(CountRecords(session.Record({{"view", v}}), "mouse"));
    HWND window = session.Process().MainWindow();
    // Posted messages only join the queue of the program's window, so the click is handled some
    // time after this returns and the records have to be polled.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 400));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(600, 400));
    int heard = 0;
    WaitFor(
        [&] {
            for (int v = 1; v <= views; ++v)
                if (CountRecords(session.Record({{"view", v}}), "mouse") > before[v - 1]) heard = v;
            return heard != 0;
        },
        10000);
    return heard;
}

} // namespace

TEST_F(OfficeBridge, TabPageSelectsTheTabOfThatExactUrlOrAddsOne)
{
    StartProgram();
    ASSERT_EQ(ClickedView(*session_, 1), 1) << "the home tab is shown";
    std::wstring a = pages_.Url(L"/a.html");

    // The two literals form the argument list, URL first and title second. Only the URL decides
    // which tab is meant: further down the same URL is found again with the titles "A again" and
    // "".
    EXPECT_EQ(session_->Call("_onTabPage", Lit(a) + ", \"A\"").code, kUndefined);
    EXPECT_TRUE(session_->ViewExists(2)) << "a new tab for a new URL";
    EXPECT_FALSE(session_->ViewExists(3));
    EXPECT_EQ(ClickedView(*session_, 2), 2) << "and it is shown";

    session_->Call("_onTabPage", Lit(home_) + ", \"home again\"");
    EXPECT_FALSE(session_->ViewExists(3)) << "the home tab's URL selects it";
    EXPECT_EQ(ClickedView(*session_, 2), 1);

    session_->Call("_onTabPage", Lit(a) + ", \"A again\"");
    EXPECT_FALSE(session_->ViewExists(3)) << "an open URL opens nothing";
    EXPECT_EQ(ClickedView(*session_, 2), 2);

    // Exact comparison: another query or another letter case is another tab.
    session_->Call("_onTabPage", Lit(a + L"?x=1") + ", \"A with a query\"");
    EXPECT_TRUE(session_->ViewExists(3));
    session_->Call("_onTabPage", Lit(pages_.Url(L"/A.html")) + ", \"A in capitals\"");
    EXPECT_TRUE(session_->ViewExists(4));
    EXPECT_FALSE(session_->ViewExists(5));
    EXPECT_EQ(ClickedView(*session_, 4), 4) << "the last added tab is shown";

    // Four tabs are open and the last one is shown. The first URL must bring back view 2, not open
    // a fifth tab.
    session_->Call("_onTabPage", Lit(a) + ", \"\"");
    EXPECT_FALSE(session_->ViewExists(5));
    EXPECT_EQ(ClickedView(*session_, 4), 2);
}

TEST_F(OfficeBridge, TabPageOpensNoTabForWhatIsNotAWebAddress)
{
    StartProgram();
    const std::wstring refused[] = {
        L"file:///C:/windows/win.ini",
        L"FILE:///C:/windows/system.ini",
        L"data:text/html,<title>text</title>",
        L"about:blank",
        L"javascript:1",
        L"a.html",
        L"",
    };
    for (const auto& url : refused) {
        EXPECT_EQ(session_->Call("_onTabPage", Lit(url) + ", \"T\"").code, kUndefined) << qb::WideToUtf8(url);
        // The test above finds view 2 as soon as such a call has returned, so a tab opened wrongly
        // would be seen here without waiting.
        EXPECT_FALSE(session_->ViewExists(2)) << qb::WideToUtf8(url);
    }
    EXPECT_EQ(ClickedView(*session_, 1), 1) << "the home tab stays shown";
}

TEST_F(OfficeBridge, OpenUrlHandsOnlyWebAddressesToTheBrowser)
{
    // The default browser is a recorder for the length of the test.
    RecordingBrowser browser;
    ASSERT_TRUE(browser.Ready());
    StartProgram();
    // The flag tells whether the address may reach the browser. The scheme is accepted in either
    // letter case, but an address without a host, or with a blank or a quote in it, is refused
    // even under http.
    const std::pair<std::wstring, bool> cases[] = {
        {L"http://127.0.0.1:9/page?a=1&b=2", true},
        {L"HTTPS://127.0.0.1:9/secure", true},
        {L"file:///C:/windows/notepad.exe", false},
        {L"C:\\windows\\notepad.exe", false},
        {L"notepad.exe", false},
        {L"javascript:alert(1)", false},
        {L"ftp://127.0.0.1/file", false},
        {L"mailto:someone@example.com", false},
        {L"http://", false},
        {L"http://127.0.0.1:9/a b", false},
        {L"http://127.0.0.1:9/\" --new-window", false},
        {L"", false},
    };
    std::string expected;
    int opened = 0;
    for (const auto& [url, opens] : cases) {
        // The script gets undefined whether or not the address was opened, so only the recorder
        // can tell the cases apart.
        EXPECT_EQ(session_->Call("_openUrl", Lit(url)).code, kUndefined) << qb::WideToUtf8(url);
        if (opens) ++opened;
    }
    // Waiting for "at least" ends the wait even if too many addresses arrive; the exact count is
    // checked after the pause.
    EXPECT_TRUE(WaitFor([&] { return browser.Lines() >= opened; }, 20000));
    Sleep(2000);  // anything opened wrongly would have arrived by now
    std::string text = browser.Log();
    EXPECT_EQ(browser.Lines(), opened) << text;
    EXPECT_NE(text.find("http://127.0.0.1:9/page?a=1&b=2"), std::string::npos) << text;
    // The capital letters of the scheme are still there, so the address is handed on as the page
    // wrote it.
    EXPECT_NE(text.find("HTTPS://127.0.0.1:9/secure"), std::string::npos) << text;
    EXPECT_EQ(ClickedView(*session_, 1), 1) << "the page's own tab stays";
}

TEST_F(OfficeBridge, SoftwareListsReachOnlyTheTabOfThatExactUrlAndWorkersOutliveTheWindowHarmlessly)
{
    StartProgram();
    std::wstring list = L"[{\"soft_id\": 5, \"name\": \"Slow\", \"registry_name\": \"QbBridgeNoSuchSoftware\", "
                        L"\"start_program_name\": \"slow.exe\", \"file\": \"" +
                        pages_.Url(L"/slow.exe") + L"\", \"file_name\": \"qb_bridge_slow.exe\"}]";
    std::wstring upperHome = home_;
    // Replaces the eight characters of "/office/" and changes only the case of one letter, so the
    // key looks like the home tab's URL but is not equal to it.
    upperHome.replace(upperHome.find(L"/office/"), 8, L"/Office/");

    session_->Call("_userAcList", Lit(list) + ", " + Lit(upperHome));
    session_->Call("_userClickSoft", "\"5\", " + Lit(upperHome));
    EXPECT_EQ(CountRecords(session_->Record(), "script", "setSoftState"), 0) << "no tab has that key";

    session_->Call("_userAcList", Lit(list) + ", " + Lit(home_));
    // Exactly one script, for soft_id 5. A second one would mean that the list sent under the
    // other key had reached this tab after all.
    EXPECT_EQ(CountRecords(session_->Record(), "script", "setSoftState(5, \"\", 0);"), 1);

    // A click starts a download that outlasts the window.
    session_->Call("_userClickSoft", "\"5\", " + Lit(home_));
    // Closing the window is only a useful test once the download is running, so the first
    // "download" state is awaited before it.
    EXPECT_TRUE(WaitFor([&] { return CountRecords(session_->Record(), "script", "\"download\"") > 0; }, 20000));
    ASSERT_TRUE(session_->Process().Close(30000));
    // The program's exit code is 1 when it ends normally. No waiting time is needed, as Close has
    // already succeeded.
    EXPECT_EQ(session_->Process().WaitForExit(0), 1) << "a normal end, not a crash";
    session_.reset();

    // The download may have left a file in the temporary folder. It is removed only now, after the
    // program that was writing it has ended.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    DeleteFileW((std::wstring(temp) + L"Quorbalin\\qb_bridge_slow.exe").c_str());
}

namespace {

// The three messages are posted, so they are handled in this order but only after the function has
// returned. Callers wait for the effect, or pause when they expect none.
void Click(HWND window, int x, int y)
{
    PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Title-bar buttons, from the right edge of the 1204-pixel-wide window.
constexpr int kLoginButtonX = 1204 - 119 - 34;
// This gives 1010, seven pixels left of the login button, which spans 1017 to 1085, so a click on
// the avatar cannot hit that button by mistake.
constexpr int kAvatarButtonX = 1204 - 119 - 63 - 12;
constexpr int kTitleButtonY = 19;

} // namespace

TEST_F(OfficeBridge, LoginButtonOpensTheSignInPageWhileNobodyIsSignedIn)
{
    StartProgram();
    HWND window = session_->Process().MainWindow();
    Click(window, kAvatarButtonX, kTitleButtonY);
    // That nothing opens cannot be waited for, so the test allows a second for a wrong window. The
    // click on the login button that follows shows that posted clicks do reach the title bar.
    Sleep(1000);
    EXPECT_EQ(officetest::FindVisibleWindow(session_->Process().Pid(), L"QbLoginUserInfoPage"), nullptr)
        << "the avatar does nothing while signed out";
    Click(window, kLoginButtonX, kTitleButtonY);
    EXPECT_TRUE(WaitFor([&] { return officetest::FindVisibleWindow(session_->Process().Pid(), L"QbLoginSignInPage"); }, 10000));
}

TEST_F(OfficeBridge, AvatarOfASignedInUserOpensTheUserPageBelowTheStatusWindow)
{
    // The status window sits at the top of the screen, so the page opens below it.
    std::wstring settings = configure_.CfgRootPath + L"Config\\Config.ini";
    // SetUp has a backup of this file, so the position written here does not stay in the user's
    // settings. It has to be written before the program starts.
    CreateUnicodeProfile(settings);
    for (const auto& [key, value] : {std::pair{L"StatusLeftPosOfScreen", L"100"}, {L"StatusTopPosOfScreen", L"100"},
                                    {L"StatusWndWidth", L"200"}, {L"StatusWndHeight", L"30"}})
        WritePrivateProfileStringW(L"Setting", key, value, settings.c_str());
    SignIn({L"40004", L"Bo", L"", 0});
    StartProgram();
    ASSERT_EQ(WaitForUserDocument().code, kString);
    // The sign-in reaches the settings and the user area on the UI thread.
    ASSERT_TRUE(WaitFor(
        [&] {
            wchar_t id[64] = {};
            GetPrivateProfileStringW(L"Setting", L"UserID", L"", id, 64, settings.c_str());
            return wcscmp(id, L"40004") == 0;
        },
        10000));
    // The user id in the settings shows that the sign-in has been handled there; the pause leaves
    // time for the user area of the title bar to follow before the click.
    Sleep(500);
    Click(session_->Process().MainWindow(), kAvatarButtonX, kTitleButtonY);
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (page = officetest::FindVisibleWindow(session_->Process().Pid(), L"QbLoginUserInfoPage")) != nullptr; },
        10000));
    RECT rect{};
    GetWindowRect(page, &rect);
    // The same arithmetic as in the first case of the popup table below: five pixels left of the
    // status window and two below its bottom edge, so 95 and 132.
    EXPECT_EQ(rect.left, 100 - 5);
    EXPECT_EQ(rect.top, 100 + 30 + 2);
}

namespace {

// Pixels of the login button's blue (any of its frames) in a rectangle of the
// window, as the screen shows them.
int LoginBluePixels(HWND window, RECT area)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    // The area is given relative to the window's top left corner and is moved to screen
    // coordinates, since the capture reads the screen. Another window lying on top would be
    // counted instead.
    OffsetRect(&area, frame.left, frame.top);
    qbtest::ScreenPixels capture = qbtest::CaptureScreen(area);
    int n = 0;
    for (DWORD pixel : capture.pixels) {
        int r = (pixel >> 16) & 0xFF, b = pixel & 0xFF;
        // Strong blue with little red: red 40 and blue 240 counts, as 240 > 180 and 200 > 120.
        // White and grey have equal red and blue, so they never count however bright they are.
        if (b > 180 && b - r > 120) ++n;
    }
    return n;
}

// The login button's place in the title bar (68 x 24, 119 from the right edge).
constexpr RECT kLoginButtonRect = {1204 - 119 - 68, 7, 1204 - 119, 31};

} // namespace

TEST_F(OfficeBridge, SignOutShowsTheLoginButtonUntilTheNextSignInWhileTheSettingsKeepTheUser)
{
    // Has to be set before StartProgram so that the program opens the window through which this
    // test sends sign-ins and sign-outs.
    ScopedEnv trigger(L"QB_USERCENTER_TEST_PORT", L"1");
    const std::wstring settings = configure_.CfgRootPath + L"Config\\Config.ini";
    auto storedUserId = [&] {
        wchar_t id[64] = {};
        GetPrivateProfileStringW(L"Setting", L"UserID", L"", id, 64, settings.c_str());
        return std::wstring(id);
    };
    SignIn({L"30003", L"Ann", L"", 5});
    StartProgram();
    ASSERT_EQ(WaitForUserDocument().code, kString);
    ASSERT_TRUE(WaitFor([&] { return storedUserId() == L"30003"; }, 10000));
    const HWND window = session_->Process().MainWindow();
    const DWORD pid = session_->Process().Pid();
    // The button area is 68 x 24 = 1632 pixels. Fewer than 100 blue ones means the button is not
    // shown, more than 600 means it is; the wide gap leaves room for text and for the button's
    // different frames.
    EXPECT_TRUE(WaitFor([&] { return LoginBluePixels(window, kLoginButtonRect) < 100; }, 10000))
        << "signed in: the nickname, no login button";

    HWND port = nullptr;
    WaitFor([&] { return (port = officetest::FindMessageWindow(pid, kUserCenterTestPortClass, kUserCenterTestPortTitle)); },
            10000);
    ASSERT_NE(port, nullptr);
    // Hands one notification to the program and returns its answer, or -1 if none came within 15
    // s. The request can live on the stack because WM_COPYDATA passes its bytes during the call,
    // which does not return before the message is answered or the time is up. A sign-out has no
    // record, and HasRecord says so.
    auto notify = [&](int code, const UserData* record) {
        UserCenterTestRequest request{};
        request.Code = code;
        request.HasRecord = record ? 1 : 0;
        if (record) request.Record = *record;
        COPYDATASTRUCT data{kUserCenterTestPortMagic, sizeof(request), &request};
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 15000, &answer))
            return -1;
        return static_cast<int>(answer);
    };

    // Sign-out: the pages see nobody and neither does the title bar, though the
    // settings keep the user for the input method.
    ASSERT_EQ(notify(kUserCenterSignedOut, nullptr), 1);
    // No polling here: once the notification has been answered, the pages must already see nobody.
    EXPECT_EQ(session_->Call("getUserInfo", "\"data\"").code, kUndefined);
    EXPECT_TRUE(WaitFor([&] { return LoginBluePixels(window, kLoginButtonRect) > 600; }, 10000))
        << "the login button is shown";
    EXPECT_EQ(storedUserId(), L"30003");
    Click(window, kAvatarButtonX, kTitleButtonY);
    Sleep(1000);
    EXPECT_EQ(officetest::FindVisibleWindow(pid, L"QbLoginUserInfoPage"), nullptr) << "no user page after a sign-out";
    Click(window, kLoginButtonX, kTitleButtonY);
    HWND signInPage = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (signInPage = officetest::FindVisibleWindow(pid, L"QbLoginSignInPage")); }, 10000));
    // Closes the sign-in page before the next sign-in, so that it is not left open over the steps
    // that follow.
    if (signInPage) PostMessageW(signInPage, WM_CLOSE, 0, 0);

    // A sign-in shows the user again.
    UserData user{};
    WideToUserText(L"30004", user.UserId);
    WideToUserText(L"Bea", user.NickName);
    ASSERT_EQ(notify(kUserCenterSignedIn, &user), 1);
    EXPECT_TRUE(WaitFor([&] { return LoginBluePixels(window, kLoginButtonRect) < 100; }, 10000))
        << "the user area is shown again";
    EXPECT_EQ(storedUserId(), L"30004");
    Click(window, kAvatarButtonX, kTitleButtonY);
    EXPECT_TRUE(WaitFor([&] { return officetest::FindVisibleWindow(pid, L"QbLoginUserInfoPage") != nullptr; }, 10000))
        << "the avatar opens the user page again";
}

TEST(OfficeBridgePopup, UserPageGoesAboveTheStatusWindowWhenThereIsRoomAndStaysOnScreen)
{
    // Above the status window the page sits at top - 316, below it at top + height + 2: a top of
    // 332 gives 16, while 331 gives 331 + 30 + 2 = 363. Normally x is left - 5. A left of 1259
    // still fits, as 1259 + 341 = 1600; 1260 would reach 1601, so x becomes 1260 + 200 - 331 =
    // 1129.
    const RECT work = {0, 0, 1600, 1000};
    struct Case {
        int left, top, width, height;
        POINT expected;
    } cases[] = {
        {100, 100, 200, 30, {95, 132}},      // top of the screen: below
        {100, 500, 200, 30, {95, 184}},      // room above: 316 above its top
        {100, 331, 200, 30, {95, 363}},      // exactly 331 from the top is not room enough
        {100, 332, 200, 30, {95, 16}},
        {1259, 500, 200, 30, {1254, 184}},   // 341 wide still fits at the right edge
        {1260, 500, 200, 30, {1129, 184}},   // else right-aligned with the status window
    };
    for (const Case& c : cases) {
        POINT at = UserInfoPopupPoint(c.left, c.top, c.width, c.height, work);
        EXPECT_EQ(at.x, c.expected.x) << c.left << "," << c.top;
        EXPECT_EQ(at.y, c.expected.y) << c.left << "," << c.top;
    }
}

// A screen reader in this process reads the real program's window through
// oleacc: the tabs as page tabs (the shown one selected, an ordinary tab with
// its close button, the home tab without), the login button, and the shown
// page as one document named after its title; the login button's default
// action opens the sign-in page as a click does.
TEST_F(OfficeBridge, AScreenReaderFindsTheTabsTheLoginButtonAndThePage)
{
    // Declared before the tree so that it is destroyed after it: the nodes hold accessibility
    // objects, which must be released while COM is still initialised.
    qb::ScopedCom com;
    StartProgram();
    std::wstring a = pages_.Url(L"/a.html");
    ASSERT_EQ(session_->Call("_onTabPage", Lit(a) + ", \"A\"").code, kUndefined);
    ASSERT_TRUE(session_->WaitForLoad({{"view", 2}}));
    HWND window = session_->Process().MainWindow();
    ASSERT_NE(window, nullptr);
    std::vector<qbtest::AccessibleNode> tree;
    const qbtest::AccessibleNode* page = nullptr;
    // The title reaches the window a moment after the load.
    WaitFor([&] {
        // Each round replaces the whole tree, which makes pointers into the old one invalid. The
        // wait ends in the round that sets page, and the other nodes are looked up only
        // afterwards, so all of them point into the final tree.
        tree = qbtest::WalkAccessibleTree(window);
        // Until the title has arrived the document is named after its URL, so a name equal to the
        // URL does not count yet.
        for (const auto& node : tree)
            if (node.role == ROLE_SYSTEM_DOCUMENT && node.name != a) page = &node;
        return page != nullptr;
    }, 10000);
    const qbtest::AccessibleNode* home = qbtest::FindNode(tree, L"首页", ROLE_SYSTEM_PAGETAB);
    const qbtest::AccessibleNode* tabA = qbtest::FindNode(tree, L"A", ROLE_SYSTEM_PAGETAB);
    ASSERT_TRUE(home && tabA) << qbtest::Describe(tree);
    EXPECT_FALSE(home->state & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(tabA->state & STATE_SYSTEM_SELECTED);
    auto closeButtons = [&](const qbtest::AccessibleNode* tab) {
        int n = 0;
        // The children are indexes into the flat tree, and each comparison adds 0 or 1 to the
        // count.
        for (size_t i : tab->children) n += tree[i].name == L"关闭标签页" && tree[i].role == ROLE_SYSTEM_PUSHBUTTON;
        return n;
    };
    EXPECT_EQ(0, closeButtons(home));
    EXPECT_EQ(1, closeButtons(tabA));
    ASSERT_NE(page, nullptr) << qbtest::Describe(tree);
    EXPECT_EQ(L"a.html", page->name) << "the shown page, by its title";
    int documents = 0;
    for (const auto& node : tree) documents += node.role == ROLE_SYSTEM_DOCUMENT;
    EXPECT_EQ(1, documents) << "hidden tabs' pages are not read";

    const qbtest::AccessibleNode* login = qbtest::FindNode(tree, L"登录", ROLE_SYSTEM_PUSHBUTTON);
    ASSERT_NE(login, nullptr) << qbtest::Describe(tree);
    // The action is carried out through the accessibility object alone, with no mouse message, so
    // the page that opens shows that the button works without a pointer.
    EXPECT_EQ(login->object->accDoDefaultAction(qbtest::ChildSelf()), S_OK);
    EXPECT_TRUE(WaitFor([&] { return officetest::FindVisibleWindow(session_->Process().Pid(), L"QbLoginSignInPage"); }, 10000));
}
