/*
 * Checks the values BuildClientInfo gathers from the configuration, the user ini file and a time
 * server. Each test points the process-wide statistics host at a local address, builds the info
 * and compares its ts with the server's answer or the local clock. The host is set back to empty
 * at the end of each test, because it would otherwise carry over to the next one.
 */
#include "Office/services/ClientInfo.h"
#include "foundation/BaseConfigure.h"
#include "foundation/Text.h"
#include "foundation/http/HttpPageClient.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <string>

namespace {

struct TimeCase {
    const char* what;
    std::string answer;
    long long expectedTs;  // 0: the local clock
};

TEST(ClientInfo, HoldsEveryValueAndTheServerTime)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    std::wstring answerFile = folder / L"answer.json";
    qbtest::LocalServer server("softcatalog/time_server.py", {"--answer-file", qbtest::UnixPath(answerFile)});
    ASSERT_TRUE(server.Start());
    SetStatisticsHost(qb::WideToUtf8(server.Url(L"/")));

    CBaseUserInfoConfigure configure;
    configure.UserInfoIniPath = folder / L"UserInfo.ini";
    configure.Spreader = L"qb2024000001";
    ASSERT_TRUE(WritePrivateProfileStringW(L"LoginUserInfo", L"accid", L"acc-77", configure.UserInfoIniPath.c_str()));

    // A usable millisecond string is cut to whole seconds: 1700000000123 gives 1700000000. A
    // millisecond of "0" falls through to timestamp, and a comment ahead of the JSON is tolerated.
    // A JSON number in place of a string is not accepted. The value of twenty nines is beyond a
    // signed 64-bit integer, whose maximum is 9223372036854775807, so it too ends at the local
    // clock.
    const TimeCase cases[] = {
        {"millisecond", R"({"millisecond":"1700000000123"})", 1700000000},
        {"millisecond 0, timestamp", R"({"millisecond":"0","timestamp":"1700000000"})", 1700000000},
        {"timestamp only, with a comment", "/* time */ {\"timestamp\":\"1600000000\"}", 1600000000},
        {"millisecond a number", R"({"millisecond":1700000000123})", 0},
        {"garbage", "<html>busy</html>", 0},
        {"empty answer", "", 0},
        {"not a whole number", R"({"millisecond":"17x","timestamp":"99999999999999999999"})", 0},
        {"array root", R"([1,2])", 0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The server stays up for all cases; only its answer file is rewritten before each
        // request.
        ASSERT_TRUE(qbtest::WriteTextFile(answerFile, c.answer));
        // The clock is read on both sides of the call, so a local time can be checked exactly,
        // without a guessed tolerance.
        long long before = static_cast<long long>(std::time(nullptr));
        ClientInfo info = BuildClientInfo(configure);
        long long after = static_cast<long long>(std::time(nullptr));

        // Ten values checked one by one, twelve that stay empty, and ts make up the 23. A new
        // field must be added here and in the host-down test.
        ASSERT_EQ(23u, info.size());
        EXPECT_EQ("acc-77", info["accid"]);
        EXPECT_EQ("100143", info["apptypeid"]);
        EXPECT_EQ("qb2024000001", info["appqid"]);
        // The first six of the twelve characters in Spreader; the five-character one in the next
        // test gives an empty value.
        EXPECT_EQ("qb2024", info["appcqid"]);
        EXPECT_EQ("10.2.1.9", info["appver"]);
        EXPECT_EQ("0100209", info["appverint"]);
        EXPECT_EQ("Windows", info["os"]);
        EXPECT_EQ("pc", info["origin"]);
        EXPECT_FALSE(info["imei"].empty());
        EXPECT_FALSE(info["osversion"].empty());
        for (const char* name : {"device", "devicebrand", "province", "city", "country", "pixel", "network",
                                 "istourist", "obatchid", "isyueyu", "oaid", "aaid"})
            EXPECT_EQ("", info[name]) << name;
        // std::stoll throws on text that is not a number, which GoogleTest reports as a failure of
        // this test.
        long long ts = std::stoll(info["ts"]);
        if (c.expectedTs)
            EXPECT_EQ(c.expectedTs, ts);
        else
            EXPECT_TRUE(ts >= before && ts <= after) << ts;
    }

    // The query goes to the host's root with the one parameter.
    CHttpPageClient client;
    ASSERT_TRUE(client.Perform(qb::WideToUtf8(server.Url(L"/log"))));
    // Parsing without exceptions turns bad JSON into a discarded value, which the array check
    // below then catches.
    nlohmann::json log = nlohmann::json::parse(client.Body.begin(), client.Body.end(), nullptr, false);
    ASSERT_TRUE(log.is_array());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("/?60755=9e3ac41d7b20f6c8a95e1d3b7c04a2f6", log[0].get<std::string>());
    SetStatisticsHost("");
}

TEST(ClientInfo, HostDownGivesTheLocalClockAndNoAccountGivesEmpty)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    // A port nothing listens on.
    SetStatisticsHost("http://127.0.0.1:9/");
    CBaseUserInfoConfigure configure;
    // The ini file is never written in this folder, so there is no account to read and accid comes
    // out empty.
    configure.UserInfoIniPath = folder / L"UserInfo.ini";
    configure.Spreader = L"short";
    long long before = static_cast<long long>(std::time(nullptr));
    ClientInfo info = BuildClientInfo(configure);
    long long after = static_cast<long long>(std::time(nullptr));
    EXPECT_EQ(23u, info.size());
    EXPECT_EQ("", info["accid"]);
    EXPECT_EQ("", info["appcqid"]);
    long long ts = std::stoll(info["ts"]);
    EXPECT_TRUE(ts >= before && ts <= after) << ts;
    SetStatisticsHost("");
}

// The page asks on the UI thread: a host that does not answer costs a few
// seconds, then the local clock gives the time.
TEST(ClientInfo, StalledHostGivesTheLocalClockWithinSeconds)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    std::wstring answerFile = folder / L"answer.json";
    // A valid answer far in the past: had it been used, ts would be 1600000000 and fall outside
    // the local clock's range.
    ASSERT_TRUE(qbtest::WriteTextFile(answerFile, R"({"timestamp":"1600000000"})"));
    qbtest::LocalServer server("softcatalog/time_server.py",
                               {"--answer-file", qbtest::UnixPath(answerFile), "--stall", "40"});
    ASSERT_TRUE(server.Start());
    SetStatisticsHost(qb::WideToUtf8(server.Url(L"/")));
    CBaseUserInfoConfigure configure;
    configure.UserInfoIniPath = folder / L"UserInfo.ini";

    // The wait is measured with the tick count, which a change of the system time does not
    // disturb; std::time has only whole seconds and serves for ts.
    ULONGLONG start = GetTickCount64();
    long long before = static_cast<long long>(std::time(nullptr));
    ClientInfo info = BuildClientInfo(configure);
    long long after = static_cast<long long>(std::time(nullptr));
    ULONGLONG waited = GetTickCount64() - start;
    long long ts = std::stoll(info["ts"]);
    EXPECT_TRUE(ts >= before && ts <= after) << ts << ": not the stalled host's answer";
    // The limit leaves room for a slow machine, yet a call that sat out the whole stall would take
    // 40000 ms and fail.
    EXPECT_LT(waited, 15000u) << "far less than the host's 40 s";
    SetStatisticsHost("");
}

} // namespace
