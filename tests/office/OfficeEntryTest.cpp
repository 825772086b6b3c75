// Runs the real program with each command line and watches what it does:
// which window appears, which guard it holds, which events it counts, and the
// compatibility value it leaves behind.
#include "Office/shell/OfficeEntry.h"
#include "OfficeProcess.h"
#include "OfficeTestSupport.h"
#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <map>

using namespace officetest;

namespace {

const wchar_t* const kGuards[] = {L"QuorbalinNullCmd", L"QuorbalinByStatusBar", L"QuorbalinByToolbox"};

class OfficeEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.Start());
        statsUrl_ = std::make_unique<ScopedEnv>(L"QB_STATS_URL", server_.Url(L"/count"));
        // No network here: the home page is a local address that answers nothing useful.
        home_ = std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", server_.Url(L"/home"));
    }
    qbtest::LocalServer server_{"office/stats_server.py"};
    std::unique_ptr<ScopedEnv> statsUrl_, home_;
};

struct EntryCase {
    const wchar_t* commandLine;
    bool showsWindow;
    const wchar_t* guard;  // held while the window is up
    const char* extraEvent;
};

} // namespace

TEST_F(OfficeEntry, EachCommandLineRunsItsCommandUnderItsGuard)
{
    const EntryCase cases[] = {
        {L"", true, L"QuorbalinNullCmd", nullptr},
        {L"ByStatusBar", true, L"QuorbalinByStatusBar", "SOFCNUM"},
        {L"ByToolbox", true, L"QuorbalinByToolbox", "TOFCNUM"},
        {L"ByStatusBar further words", true, L"QuorbalinByStatusBar", "SOFCNUM"},
        {L"bystatusbar", false, nullptr, nullptr},  // names are case-sensitive
        {L"Unknown", false, nullptr, nullptr},
    };
    int starts = 0;
    std::map<std::string, int> extraEvents;
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "command line \"" << qb::WideToUtf8(c.commandLine) << "\"");
        OfficeProcess office;
        ASSERT_TRUE(office.Start(c.commandLine));
        ++starts;
        if (c.showsWindow) {
            HWND window = office.WaitForMainWindow(60000);
            ASSERT_NE(window, nullptr);
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            EXPECT_STREQ(title, L"Quorbalin输入法 - 办公中心");
            for (const wchar_t* guard : kGuards)
                EXPECT_EQ(MutexExists(guard), wcscmp(guard, c.guard) == 0) << qb::WideToUtf8(guard);
            ASSERT_TRUE(office.Close(30000));
        }
        EXPECT_EQ(office.WaitForExit(30000), 1);
        if (!c.showsWindow) {
            EXPECT_EQ(office.MainWindow(), nullptr);
        }
        for (const wchar_t* guard : kGuards) EXPECT_FALSE(MutexExists(guard)) << "released at exit";
        auto events = ReceivedEvents(server_);
        EXPECT_EQ(CountEvents(events, "OFSNUM"), starts) << "every start is counted";
        if (c.extraEvent) ++extraEvents[c.extraEvent];
        for (const char* name : {"SOFCNUM", "TOFCNUM"})
            EXPECT_EQ(CountEvents(events, name), extraEvents[name]) << name;
    }
}

TEST_F(OfficeEntry, SecondStartInTheSameModeDoesNothingWhileTheFirstRuns)
{
    OfficeProcess first;
    ASSERT_TRUE(first.Start(L"ByToolbox"));
    ASSERT_NE(first.WaitForMainWindow(60000), nullptr);

    OfficeProcess second;
    ASSERT_TRUE(second.Start(L"ByToolbox"));
    EXPECT_EQ(second.WaitForExit(30000), 1);
    EXPECT_EQ(second.MainWindow(), nullptr);

    // Another mode has its own guard and its own window.
    OfficeProcess plain;
    ASSERT_TRUE(plain.Start(L""));
    EXPECT_NE(plain.WaitForMainWindow(60000), nullptr);
    EXPECT_TRUE(plain.Close(30000));
    EXPECT_TRUE(first.Close(30000));

    auto events = ReceivedEvents(server_);
    EXPECT_EQ(CountEvents(events, "OFSNUM"), 3);
    EXPECT_EQ(CountEvents(events, "TOFCNUM"), 1) << "the refused start counts no toolbox event";
}

TEST_F(OfficeEntry, CompatibilityValueIsWrittenAtExitOnlyUnderAnExistingKey)
{
    std::wstring exe = qbtest::ProgramPath(L"QbOffice.exe");
    HKEY key = nullptr;
    bool existed = RegOpenKeyExW(HKEY_CURRENT_USER, kCompatibilityPersistedKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
    if (existed) RegCloseKey(key);

    if (!existed) {
        // Missing key: nothing is created, and the program still ends with 1.
        OfficeProcess office;
        ASSERT_TRUE(office.Start(L"Unknown"));
        EXPECT_EQ(office.WaitForExit(30000), 1);
        EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kCompatibilityPersistedKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    }

    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kCompatibilityPersistedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(key, exe.c_str());
    {
        OfficeProcess office;
        ASSERT_TRUE(office.Start(L"Unknown"));
        EXPECT_EQ(office.WaitForExit(30000), 1);
    }
    DWORD value = 0, size = sizeof(value), type = 0;
    EXPECT_EQ(RegQueryValueExW(key, exe.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 1u);
    RegDeleteValueW(key, exe.c_str());
    RegCloseKey(key);
    if (!existed) RegDeleteKeyW(HKEY_CURRENT_USER, kCompatibilityPersistedKey);
}
