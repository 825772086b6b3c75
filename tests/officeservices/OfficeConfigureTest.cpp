/*
 * Exercises the settings and identity services of the office configuration against real files and
 * real threads. The settings test writes an ini file, reads it through one configuration object,
 * changes it, and then checks the result through a second object and the Windows profile API. The
 * tests of the user record and the paths work on local CConfigure objects and share nothing, while
 * the deletion test uses the process-wide instances and has to remove them again before it ends.
 * The last test counts how often the device identifier is computed.
 */
#include "Office/services/Configure.h"
#include "Office/services/DeviceId.h"
#include "Office/services/OfficeSettings.h"
#include "Office/services/SharemapUserDataManager.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(OfficeSettings, KeyTableReadsTheSharedSettingsFile)
{
    const std::vector<ConfigKeyEntry>& table = OfficeConfigKeyTable();
    ASSERT_EQ(27u, table.size());
    std::set<int> ids;
    for (const ConfigKeyEntry& row : table) {
        EXPECT_EQ(L"Setting", row.Section) << row.Id;
        ids.insert(row.Id);
    }
    // The set drops repeated ids, so its size equals the row count only when no id occurs twice.
    EXPECT_EQ(27u, ids.size()) << "ids are unique";

    qbtest::TempFolder temp;
    const std::wstring ini = temp / L"Config.ini";
    ASSERT_TRUE(qbtest::WriteTextFile(ini,
                                      "[Setting]\r\nUserID=u1001\r\nStatusLeftPosOfScreen=30\r\nStatusWndWidth=abc\r\n"
                                      "CandLeftPosOfScreen=7\r\nCandTopPosOfScreen=9\r\nIsJoinUsrImpPlan=0\r\n"));
    CShareConfigImpl config(table);
    ASSERT_NE(0, config.Open(ini));
    std::wstring text;
    config.GetString(text, kSettingUserId, false);
    EXPECT_EQ(L"u1001", text);
    config.GetString(text, kSettingUserNickName, false);
    EXPECT_EQ(L"", text);
    config.GetString(text, 145, false);
    EXPECT_EQ(L"default", text) << "UseSkin takes its default";
    EXPECT_EQ(30, config.GetInt(kSettingStatusLeft, false));
    // StatusTopPos is not in the file and StatusWndWidth holds "abc"; both fall back to the
    // default of their own row, -1 here and 0 on the next line.
    EXPECT_EQ(-1, config.GetInt(kSettingStatusTop, false)) << "missing: default";
    EXPECT_EQ(0, config.GetInt(kSettingStatusWidth, false)) << "malformed: default";
    EXPECT_EQ(7, config.GetInt(133, false)) << "133 is the candidate window's left";
    EXPECT_EQ(9, config.GetInt(132, false)) << "132 is the candidate window's top";
    EXPECT_FALSE(config.GetBool(66, false));
    EXPECT_TRUE(config.GetBool(206, false));

    // Signing in writes the identifier under both keys and the nickname.
    EXPECT_EQ(0, config.SetString(kSettingUserId, L"u2002"));
    EXPECT_EQ(0, config.SetString(kSettingMainId, L"u2002"));
    EXPECT_EQ(0, config.SetString(kSettingUserNickName, L"Zhang San"));
    // A second object opened on the same path can only know the new values from the file, so this
    // shows that SetString wrote them through.
    CShareConfigImpl reread(table);
    ASSERT_NE(0, reread.Open(ini));
    reread.GetString(text, kSettingMainId, false);
    EXPECT_EQ(L"u2002", text);
    reread.GetString(text, kSettingUserNickName, false);
    EXPECT_EQ(L"Zhang San", text);
    wchar_t raw[64] = {};
    // Reading by the literal section and key name goes round the table and ties kSettingMainId to
    // the stored name MainID.
    GetPrivateProfileStringW(L"Setting", L"MainID", L"", raw, 64, ini.c_str());
    EXPECT_STREQ(L"u2002", raw);
}

TEST(OfficeConfigure, UserCopyStartsEmptyAndIsCopiedWhole)
{
    CConfigure configure;
    UserData empty{};
    UserData copy = configure.GetUserCopy();
    // Comparing raw bytes covers the whole record, so leftovers behind a text's terminating zero
    // would also fail.
    EXPECT_EQ(0, std::memcmp(&empty, &copy, sizeof(UserData)));
    EXPECT_FALSE(configure.HasSignedInUser());

    UserData user{};
    user.VipEndTime = 1700000000000LL;
    ASSERT_TRUE(WideToUserText(L"10086", user.UserId));
    ASSERT_TRUE(WideToUserText(L"张三", user.NickName));
    configure.SetUserCopy(user);
    copy = configure.GetUserCopy();
    EXPECT_EQ(0, std::memcmp(&user, &copy, sizeof(UserData)));
    EXPECT_TRUE(configure.HasSignedInUser());
    // Storing an all-zero record is enough to make HasSignedInUser answer false again.
    configure.SetUserCopy(UserData{});
    EXPECT_FALSE(configure.HasSignedInUser());
}

TEST(OfficeConfigure, UserCopyIsNeverSeenHalfWritten)
{
    CConfigure configure;
    UserData a{}, b{};
    // Indexes 0 to 258 get one letter in both texts, so any two filled positions of an intact
    // record agree.
    std::memset(a.UserId, 'a', 259);
    std::memset(a.NickName, 'a', 259);
    std::memset(b.UserId, 'b', 259);
    std::memset(b.NickName, 'b', 259);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Even rounds store b and odd rounds store a, so successive writes always change every
        // filled byte.
        for (int i = 0; !stop; ++i) configure.SetUserCopy(i % 2 ? a : b);
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        UserData seen = configure.GetUserCopy();
        // A mixed record would show 'a' at one of these places and 'b' at another. The zero record
        // seen before the first write has equal characters too and does not count as torn.
        if (seen.UserId[0] != seen.NickName[258] || seen.UserId[0] != seen.UserId[258]) ++torn;
    }
    // The writer loops until it sees this flag, so it must be set before the join or the join
    // would never return.
    stop = true;
    writer.join();
    EXPECT_EQ(0, torn);
}

TEST(OfficeConfigure, DeletingTheConfigurationTakesTheLoginBlockManager)
{
    CConfigure* configure = CConfigure::GetInstance();
    EXPECT_EQ(configure, CConfigure::GetInstance());
    // The manager has to exist before the deletion; otherwise its absence afterwards would prove
    // nothing.
    CSharemapUserDataManager::GetInstance()->Initialize();
    EXPECT_TRUE(CSharemapUserDataManager::HasInstance());
    CConfigure::DeleteInstance();
    EXPECT_FALSE(CSharemapUserDataManager::HasInstance());
    // A later use builds a fresh one.
    EXPECT_NE(nullptr, CConfigure::GetInstance());
    CConfigure::DeleteInstance();
}

TEST(OfficeConfigure, SettingsPathAndChannelPrefix)
{
    CConfigure configure;
    EXPECT_EQ(L"", configure.GetShareConfigPath());
    configure.CfgRootPath = L"C:\\ProgramData\\QuorbalinIME\\";
    EXPECT_EQ(L"C:\\ProgramData\\QuorbalinIME\\Config\\Config.ini", configure.GetShareConfigPath());
    // This root has 3 + 250 + 1 = 254 characters, and "Config\Config.ini" adds 17. The 271
    // characters exceed MAX_PATH (260), and the answer must be empty rather than a shortened path.
    configure.CfgRootPath = L"C:\\" + std::wstring(250, L'r') + L"\\";
    EXPECT_EQ(L"", configure.GetShareConfigPath()) << "refused, not cut";

    struct Case {
        const wchar_t* spreader;
        const wchar_t* prefix;
    } cases[] = {{L"qb10086201901", L"qb10086"}, {L"123456", L""}, {L"12345", L""}, {L"", L""}};
    // The prefix is what remains without the last six characters: 13 characters leave the 7 of
    // "qb10086", exactly six leave nothing, and a shorter text gives an empty prefix too.
    for (const Case& c : cases) {
        configure.Spreader = c.spreader;
        EXPECT_EQ(c.prefix, configure.GetSpreaderPrefix()) << testing::PrintToString(std::wstring(c.spreader));
    }
}

TEST(DeviceIdentifier, ComputedOnceEvenUnderConcurrentFirstUse)
{
    std::atomic<int> computed{0};
    CDeviceId id([&] {
        // The pause keeps the first computation running while the other threads arrive, so a
        // missing lock would show as a count above 1.
        Sleep(50);
        return "machine-" + std::to_string(++computed);
    });
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    // The vector already has its eight elements and each thread writes only its own, so the writes
    // need no lock.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = id.Get(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, computed.load());
    for (const std::string& s : seen) EXPECT_EQ("machine-1", s);
    // Another run of the function would return "machine-2", so this value must come from the
    // stored result.
    EXPECT_EQ("machine-1", id.Get()) << "the machine would now answer differently";

    EXPECT_EQ(GetDeviceId(), GetDeviceId());
    EXPECT_EQ(32u, GetDeviceId().size()) << "an MD5 in hex";
}

} // namespace
