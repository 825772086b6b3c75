// The fourteen page script functions, called in the real program as its pages
// call them: every function with right and wrong arguments, the user,
// software and client documents, tab selection by URL, the browser filter of
// _openUrl and usage events reaching the statistics service.
#include "BridgeDriver.h"
#include "Office/shell/ScriptBridge.h"
#include "foundation/BaseConfigure.h"
#include "foundation/SystemInfo.h"
#include "support/LocalServer.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>
#include <set>

using namespace bridgetest;
using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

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
    return it != document.end() && it->is_string() ? it->get<std::string>() : "<no string member>";
}

// Profile files are made UTF-16 so the values keep every character.
void CreateUnicodeProfile(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    qbtest::WriteTextFile(path, std::string("\xFF\xFE", 2));
}

struct TestUser {
    std::wstring id;
    std::wstring nickName;
    std::wstring avatarUrl;
    long long vipEndTime = 0;
};

class OfficeBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pages_.Start());
        ASSERT_TRUE(stats_.Start());
        home_ = pages_.Url(L"/office/index.html");
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", home_));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STATS_URL", stats_.Url(L"/count")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STAT_HOST", pages_.Url(L"/")));

        // The program resolves the same folders as this process does.
        configure_.Init(GetModuleHandleW(nullptr));
        configure_.PrepareUserInfoPaths();
        userInfo_ = std::make_unique<FileBackup>(configure_.UserInfoIniPath);
        settings_ = std::make_unique<FileBackup>(configure_.CfgRootPath + L"Config\\Config.ini");
        vestige_ = std::make_unique<FileBackup>(configure_.UseVestigeIniPath);
        std::wstring account = AccountFilePath();
        ASSERT_FALSE(account.empty());
        account_ = std::make_unique<FileBackup>(account);
        DeleteFileW(account.c_str());
        DeleteFileW(configure_.UserInfoIniPath.c_str());
    }

    // Our user-center library announces the user of its account file at start.
    void SignIn(const TestUser& user)
    {
        const std::wstring& path = account_->Path();
        DeleteFileW(path.c_str());
        CreateUnicodeProfile(path);
        WritePrivateProfileStringW(L"Account", L"UserId", user.id.c_str(), path.c_str());
        WritePrivateProfileStringW(L"Account", L"NickName", user.nickName.c_str(), path.c_str());
        WritePrivateProfileStringW(L"Account", L"AvatarUrl", user.avatarUrl.c_str(), path.c_str());
        WritePrivateProfileStringW(L"Account", L"VipEndTime", std::to_wstring(user.vipEndTime).c_str(), path.c_str());
    }

    void StoreLogin(const wchar_t* key, const std::wstring& value)
    {
        CreateUnicodeProfile(configure_.UserInfoIniPath);
        WritePrivateProfileStringW(L"LoginUserInfo", key, value.c_str(), configure_.UserInfoIniPath.c_str());
    }

    void StartProgram()
    {
        session_ = std::make_unique<BridgeSession>();
        ASSERT_TRUE(session_->Start());
        ASSERT_TRUE(session_->WaitForLoad());
    }

    // The program's user record follows the announcement shortly after start.
    CallResult WaitForUserDocument()
    {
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
        if (session_) {
            EXPECT_TRUE(session_->Process().Close(30000)) << "the program closes normally";
        }
        session_.reset();
    }

    qbtest::LocalServer pages_{"officebridge/server.py"};
    qbtest::LocalServer stats_{"office/stats_server.py"};
    std::wstring home_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    CBaseUserInfoConfigure configure_;
    std::unique_ptr<FileBackup> userInfo_, settings_, vestige_, account_;
    std::unique_ptr<BridgeSession> session_;
};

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
        CallResult result = session_->Call(c.name, c.args);
        EXPECT_EQ(result.code, c.code);
        if (c.code == kUndefined) {
            EXPECT_EQ(result.text, "");
        }
        called.insert(c.name);
        ASSERT_NE(session_->Process().MainWindow(), nullptr) << "the program is still there";
    }
    EXPECT_EQ(called.size(), kScriptFunctionCount - 1) << "all but _onTabPage, which has a test of its own";
    // The selectors that matched gave their documents, even with nothing stored.
    EXPECT_EQ(session_->Call("_getData", "\"token\"").text, "");
    EXPECT_EQ(session_->Call("_getData", "\"userData\"").text, "");
    EXPECT_TRUE(session_->ViewExists(1));
    EXPECT_FALSE(session_->ViewExists(2)) << "no call but _onTabPage opens a tab";
}

TEST_F(OfficeBridge, UserDocumentOfASignedInUserWithNicknameAndToken)
{
    SignIn({L"10086", L"小明", L"http://127.0.0.1:9/face.png", 1700000000123LL});
    StoreLogin(L"token", L"tok-\u4e2d-1");
    StartProgram();
    CallResult result = WaitForUserDocument();
    ASSERT_EQ(result.code, kString);
    SCOPED_TRACE(result.text);
    auto document = nlohmann::json::parse(result.text, nullptr, false);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.size(), 5u);
    EXPECT_EQ(Member(document, "id"), "10086");
    EXPECT_EQ(Member(document, "nickName"), "\xE5\xB0\x8F\xE6\x98\x8E");
    EXPECT_EQ(Member(document, "uicon"), "http://127.0.0.1:9/face.png");
    ASSERT_TRUE(document["vipEndTime"].is_number_integer());
    EXPECT_EQ(document["vipEndTime"].get<long long>(), 1700000000123LL);
    EXPECT_EQ(Member(document, "token"), "tok-\xE4\xB8\xAD-1");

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
    EXPECT_EQ(software.dump(), expectedSoftware.dump());

    CallResult params = session_->Call("_getData", "\"params\"");
    ASSERT_EQ(params.code, kString);
    ASSERT_FALSE(params.text.empty());
    EXPECT_EQ(params.text.back(), '\n') << "one compact object and a line feed";
    EXPECT_EQ(params.text.find('\n'), params.text.size() - 1);
    auto client = nlohmann::json::parse(params.text, nullptr, false);
    ASSERT_TRUE(client.is_object()) << params.text;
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
    EXPECT_EQ(session_->Call("_onUpDd", "\"\xE9\xA1\xB5\xE9\x9D\xA2\"").code, kUndefined);
    EXPECT_TRUE(WaitFor(
        [&] {
            auto events = officetest::ReceivedEvents(stats_);
            return officetest::CountEvents(events, "PAGE_EVENT_1") == 1 &&
                   officetest::CountEvents(events, "\xE9\xA1\xB5\xE9\x9D\xA2") == 1;
        },
        20000));
}
