#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RepairTestUtil.h"
#include "repair/actions/RepairActions.h"
#include "repair/model/ShareConfigManager.h"

using namespace qb::repair;
using repairtest::FileExists;
using repairtest::IniValue;

namespace {

// A demo installation with the stand-ins of the suite's programs.
class Fixes : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.installDir = install.Path();
        env.configIniPath = install.Path() + L"Config.ini";
        env.ownExeName = L"QbRepair.exe";
        // A failed copy is a fatal failure, so googletest does not run the test body without its
        // programs.
        for (const wchar_t* name : {L"QbUpd.exe", L"QbRegIme32.exe", L"QbRegIme64.exe", L"QbCore.exe", L"QbPlugin.exe"})
            ASSERT_TRUE(CopyFileW(qbtest::ProgramPath((std::wstring(L"standins\\") + name).c_str()).c_str(),
                                  (install.Path() + name).c_str(), FALSE))
                << "stand-in " << name;
    }

    // The section is the program's file name, and the ini file lies beside the copied programs. A
    // value stays until it is overwritten, so set it before the program starts and set it again
    // for every case that depends on it.
    void SetStandIn(const wchar_t* program, const wchar_t* key, int value)
    {
        WritePrivateProfileStringW(program, key, std::to_wstring(value).c_str(), (install.Path() + L"StandIn.ini").c_str());
    }

    // The command lines a stand-in recorded, waiting a little for programs started without waiting.
    std::vector<std::string> Received(const std::wstring& exe, size_t atLeast = 1, DWORD waitMs = 10000)
    {
        // The whole log is read again on each pass. Only text ended by CRLF counts as a line, so
        // one that is still being written waits for the next pass. The function returns as soon as
        // `atLeast` lines are there, or with whatever it has once the sleeps add up to `waitMs`;
        // callers must therefore check the size themselves.
        std::vector<std::string> lines;
        for (DWORD waited = 0;; waited += 50) {
            lines.clear();
            std::string text = qbtest::ReadTextFile(exe + L".log");
            for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
                lines.push_back(text.substr(start, end - start));
            if (lines.size() >= atLeast || waited >= waitMs) return lines;
            Sleep(50);
        }
    }

    std::string Utf8(const std::wstring& text) { return qb::WideToUtf8(text); }

    qbtest::TempFolder install;
    FixEnvironment env;
};

// One answer of the updater: whether it exists, the code it exits with, how long it sleeps first,
// and what CheckNewVersion must return and leave in its output argument.
struct VersionCase {
    const char* name;
    bool present;
    int exitCode;
    int sleepMs;
    bool expectedResult;
    bool expectedNewer;  // newer starts as "untouched" marker below
};

TEST_F(Fixes, CheckNewVersionReadsTheUpdatersAnswer)
{
    const VersionCase cases[] = {
        {"newer version", true, 100, 0, true, true},
        {"up to date", true, 0, 0, true, false},
        {"other code", true, 1, 0, true, false},
        {"hung updater", true, 100, 4000, false, true},
        {"no updater", false, 0, 0, false, true},
    };
    // Must stay well below the 4000 ms that the hung case sleeps. That case would exit with 100,
    // the code for a newer version, so only the timeout can make its result false.
    env.updaterTimeoutMs = 1000;
    qbtest::TempFolder empty;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Received is content with the first line it finds, so a log left by the previous case
        // could pass for this one's.
        DeleteFileW((install.Path() + L"QbUpd.exe.log").c_str());
        SetStandIn(L"QbUpd.exe", L"ExitCode", c.exitCode);
        SetStandIn(L"QbUpd.exe", L"SleepMs", c.sleepMs);
        // A copy, so that the empty folder of the last case does not stay in the fixture's
        // environment.
        FixEnvironment caseEnv = env;
        if (!c.present) caseEnv.installDir = empty.Path();
        // Starting from true makes both outcomes visible: exit code 0 or 1 has to turn it to
        // false, while a timeout or a missing program has to leave it true.
        bool newer = true;  // a failed check leaves it untouched
        EXPECT_EQ(c.expectedResult, CheckNewVersion(caseEnv, newer));
        EXPECT_EQ(c.expectedNewer, newer);
        if (c.present) {
            auto lines = Received(install.Path() + L"QbUpd.exe");
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ("\"" + Utf8(install.Path()) + "QbUpd.exe\" CheckNewVer", lines[0]);
        }
    }
}

TEST_F(Fixes, ProgramsStartWithTheirCommandLines)
{
    struct StartCase {
        const char* name;
        bool (*fix)(const FixEnvironment&);
        const wchar_t* program;
        std::string expected;  // what the stand-in receives
    };
    const std::string dir = Utf8(install.Path());
    // The two forms differ on purpose in the expectations: the first path is in quotes, the second
    // is not. The last word of the second equals the ownExeName given in SetUp.
    const StartCase cases[] = {
        {"InstallEudc", InstallEudc, L"QbCore.exe", "\"" + dir + "QbCore.exe\" InstallEUDC"},
        {"OpenFeedback", OpenFeedback, L"QbPlugin.exe", dir + "QbPlugin.exe OpenFeedBackWnd QbRepair.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.fix(env));
        auto lines = Received(install.Path() + c.program);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.expected, lines[0]);

        // The log was read above, so the program has already run. A further case for the same
        // program would need a fresh copy of it.
        DeleteFileW((install.Path() + c.program).c_str());
        EXPECT_FALSE(c.fix(env)) << "without the program";
    }
}

TEST_F(Fixes, ReinstallImeRunsTheRegistrationProgramOfThisWindows)
{
    // This test build is a 64-bit process: the 64-bit registration program is chosen.
    EXPECT_TRUE(ReinstallIme(env));
    auto lines = Received(install.Path() + L"QbRegIme64.exe");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("QbRegIme64.exe"));
    EXPECT_NE(std::string::npos, lines[0].find(" /InstallIME"));
    EXPECT_FALSE(FileExists(install.Path() + L"QbRegIme32.exe.log"));

    DeleteFileW((install.Path() + L"QbRegIme64.exe").c_str());
    DeleteFileW((install.Path() + L"QbRegIme64.exe.log").c_str());
    EXPECT_TRUE(ReinstallIme(env)) << "a missing registration program is no failure";
    // With no line ever coming, this takes the full second before it answers, which gives a
    // wrongly started 32-bit program time to show up.
    EXPECT_TRUE(Received(install.Path() + L"QbRegIme32.exe", 1, 1000).empty());
}

TEST_F(Fixes, RestartLanguageBarStartsCtfmonFromTheSystemFolder)
{
    qbtest::TempFolder system;
    ASSERT_TRUE(CopyFileW(qbtest::HelperPath(L"ctfmon.exe").c_str(), (system.Path() + L"ctfmon.exe").c_str(), FALSE));
    // systemDir has no trailing backslash, unlike installDir, so the last character is cut off.
    env.systemDir = system.Path().substr(0, system.Path().size() - 1);
    EXPECT_TRUE(RestartLanguageBar(env));
    auto lines = Received(system.Path() + L"ctfmon.exe");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(Utf8(system.Path()) + "ctfmon.exe", lines[0]);

    env.systemDir = install.Path() + L"nowhere";
    EXPECT_TRUE(RestartLanguageBar(env)) << "a failed start still counts as done";
}

TEST_F(Fixes, CheckSuiteFilesNeedsAllFifteen)
{
    // Two bytes of content are enough for every file: the check is expected to pass on these
    // placeholders, and to fail as soon as one of the names is gone.
    for (const wchar_t* name : kSuiteFiles) qbtest::WriteTextFile(install.Path() + name, "MZ");
    EXPECT_TRUE(CheckSuiteFiles(env));
    DeleteFileW((install.Path() + L"QbDictInst.exe").c_str());
    EXPECT_FALSE(CheckSuiteFiles(env));
}

TEST_F(Fixes, ResetLockKeysSwitchesOnlyToggledKeysOff)
{
    struct KeyCase {
        const char* name;
        // Values in the form GetKeyState returns: the lowest bit is the toggle, the highest bit
        // means held down.
        SHORT caps, num;
        std::vector<std::pair<BYTE, DWORD>> events;
    };
    const KeyCase cases[] = {
        {"both on", 1, 1, {{VK_CAPITAL, 0}, {VK_CAPITAL, KEYEVENTF_KEYUP}, {VK_NUMLOCK, 0}, {VK_NUMLOCK, KEYEVENTF_KEYUP}}},
        {"both off", 0, 0, {}},
        {"num only", 0, 1, {{VK_NUMLOCK, 0}, {VK_NUMLOCK, KEYEVENTF_KEYUP}}},
        {"caps held down and on", static_cast<SHORT>(0xFF81), 0, {}},  // the low byte is not 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<BYTE, DWORD>> sent;
        // Both hooks refer to this round's `c` and `sent`, so each round has to set them anew
        // before it calls the fix. The order of the events counts too: Caps Lock goes before Num
        // Lock, and each press before its release.
        env.keyState = [&](int key) { return key == VK_CAPITAL ? c.caps : key == VK_NUMLOCK ? c.num : SHORT(0); };
        env.sendKey = [&](BYTE key, DWORD flags) { sent.emplace_back(key, flags); };
        EXPECT_TRUE(ResetLockKeys(env));
        EXPECT_EQ(c.events, sent);
    }
}

// The real keyboard path, as far as Wine's own key state goes: the toggles
// live in this process's input state, not on the test machine's keyboard.
TEST_F(Fixes, ResetLockKeysTurnsTheTogglesOff)
{
    // GetKeyState follows the messages this thread has taken off its queue, so synthesised keys
    // show only after pumping. Twenty rounds of 10 ms give them about 200 ms to arrive.
    auto pump = [] {
        MSG msg;
        for (int i = 0; i < 20; ++i) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
    };
    HWND window = CreateWindowExW(0, L"STATIC", L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    SetForegroundWindow(window);
    pump();
    // Presses only the keys that are off, since a press on one that is already on would switch it
    // off.
    for (BYTE key : {BYTE(VK_CAPITAL), BYTE(VK_NUMLOCK)}) {
        if ((GetKeyState(key) & 1) == 0) {
            keybd_event(key, 0, 0, 0);
            keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
        }
    }
    pump();
    if ((GetKeyState(VK_CAPITAL) & 1) == 0 || (GetKeyState(VK_NUMLOCK) & 1) == 0) {
        // GTEST_SKIP returns from the test at once, so the window has to be destroyed before it.
        DestroyWindow(window);
        GTEST_SKIP() << "this Wine does not report synthesised lock-key toggles";
    }
    EXPECT_TRUE(ResetLockKeys(env));
    pump();
    EXPECT_EQ(0, GetKeyState(VK_CAPITAL) & 1);
    EXPECT_EQ(0, GetKeyState(VK_NUMLOCK) & 1);
    DestroyWindow(window);
}

// A hidden top-level window of a given class or title that collects what is posted to it.
class TestWindow {
public:
    TestWindow(const wchar_t* windowClass, const wchar_t* title)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = windowClass;
        // Several windows may share a class. Registering it a second time fails without harm,
        // because the class from the first time is still there.
        RegisterClassW(&wc);
        // Created visible, so that a test can tell when a fix has hidden it.
        hwnd_ = CreateWindowExW(0, windowClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                wc.hInstance, nullptr);
    }
    ~TestWindow()
    {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    HWND get() const { return hwnd_; }
    // Messages posted to the window, in order.
    std::vector<MSG> Posted() const
    {
        // Draining the queue for one window also takes off the messages of the others. They stay
        // in the shared list, so the windows can be asked in any order.
        std::vector<MSG> out;
        for (const MSG& msg : AllPosted())
            if (msg.hwnd == hwnd_) out.push_back(msg);
        return out;
    }

    // Takes the thread's posted messages off its queue once (painting and
    // input are left alone, as nothing here dispatches them).
    static std::vector<MSG>& AllPosted()
    {
        // Lives as long as the process and is never emptied. PeekMessageW returns nonzero for
        // WM_QUIT as well, unlike GetMessageW, so a posted WM_QUIT is collected and does not end
        // the loop.
        static std::vector<MSG> posted;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) posted.push_back(msg);
        return posted;
    }

private:
    HWND hwnd_ = nullptr;
};

// Adds a real settings manager over a configuration root of its own, apart from the installation
// folder.
class ShowStatusBarFix : public Fixes {
protected:
    void SetUp() override
    {
        Fixes::SetUp();
        ASSERT_TRUE(CreateDirectoryW((root.Path() + L"Config").c_str(), nullptr));
        SharedRecordOptions options;
        options.version = repairtest::UniqueVersion();
        options.tempFolder = root.Path();
        variables = std::make_unique<CShareVariableManager>(options);
        manager = std::make_unique<CShareConfigManager>(variables.get());
        ASSERT_TRUE(manager->InitSettings(root.Path(), install.Path()));
        // Both settings start at 1, so a 0 found afterwards must come from the fix.
        manager->SetShareValue(76, 1);
        manager->SetShareValue(77, 1);
        env.settings = manager.get();
        env.trayWindowClass = L"QuorbalinImeTrayMainWnd";
    }
    std::wstring ConfigIni() const { return root.Path() + L"Config\\Config.ini"; }

    qbtest::TempFolder root;
    // Declared before `manager`, which was given a plain pointer to it, so that it is destroyed
    // after it.
    std::unique_ptr<CShareVariableManager> variables;
    std::unique_ptr<CShareConfigManager> manager;
};

TEST_F(ShowStatusBarFix, SavesBothSettingsAndTellsTheTrayWindow)
{
    TestWindow tray(L"QuorbalinImeTrayMainWnd", L"");
    ASSERT_NE(nullptr, tray.get());
    EXPECT_TRUE(ShowStatusBar(env));
    EXPECT_EQ(0, manager->GetShareValue(76));
    EXPECT_EQ(0, manager->GetShareValue(77));
    EXPECT_EQ(L"0", IniValue(ConfigIni(), L"Setting", L"IsHiddenStatus"));
    EXPECT_EQ(L"0", IniValue(ConfigIni(), L"Setting", L"IsHiddenStatusToTray"));
    EXPECT_EQ(L"1", IniValue(root.Path() + L"Config\\Related.ini", L"SetModify", L"TempModifySetConfig64"));

    std::vector<MSG> posted = tray.Posted();
    ASSERT_EQ(3u, posted.size());
    // One 0x530 for each setting, with its number in wParam, then a single 0x52F. The order is
    // part of the check.
    const struct {
        UINT message;
        WPARAM w;
        LPARAM l;
    } expected[] = {{0x530, 76, 0}, {0x530, 77, 0}, {0x52F, 0, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i].message, posted[i].message) << i;
        EXPECT_EQ(expected[i].w, posted[i].wParam) << i;
        EXPECT_EQ(expected[i].l, posted[i].lParam) << i;
    }
}

TEST_F(ShowStatusBarFix, WithoutATrayWindowStillSaves)
{
    // A tray window left over from elsewhere would make this test cover the wrong case.
    ASSERT_EQ(nullptr, FindWindowW(L"QuorbalinImeTrayMainWnd", nullptr));
    EXPECT_TRUE(ShowStatusBar(env));
    EXPECT_EQ(L"0", IniValue(ConfigIni(), L"Setting", L"IsHiddenStatus"));
    EXPECT_EQ(L"0", IniValue(ConfigIni(), L"Setting", L"IsHiddenStatusToTray"));
}

TEST_F(Fixes, CloseStrayWindowsHidesAndClosesThemAndForgetsTheMakeWindow)
{
    // The second key is there to show that only MakeStatusWndShow is removed and its neighbour
    // survives.
    ASSERT_TRUE(repairtest::WriteUtf16File(env.configIniPath, L"[Setting]\r\nMakeStatusWndShow=1\r\nIsHiddenStatus=1\r\n"));
    // This window can be recognised only by its class, as its title is empty. The other four share
    // one class, so only the title tells them apart, and the last has a title the fix must leave
    // alone.
    TestWindow make(L"QuorbalinMakeStatusWndMainFrame", L"");
    TestWindow signUp(L"QbStrayTest", L"Quorbalin输入法 - 会员注册提示");
    TestWindow signIn(L"QbStrayTest", L"Quorbalin输入法 - 会员登录提示");
    TestWindow mini(L"QbStrayTest", L"Quorbalin输入法 - 用户MINI状态");
    TestWindow other(L"QbStrayTest", L"Quorbalin输入法 - 其他");

    EXPECT_TRUE(CloseStrayWindows(env));

    for (TestWindow* w : {&make, &signUp, &signIn, &mini}) EXPECT_FALSE(IsWindowVisible(w->get()));
    EXPECT_TRUE(IsWindowVisible(other.get()));
    // The make window gets WM_QUIT where the others get WM_CLOSE. Nothing dispatches either
    // message, so all the windows still exist here and are destroyed by their destructors.
    auto quit = make.Posted();
    ASSERT_EQ(1u, quit.size());
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), quit[0].message);
    for (TestWindow* w : {&signUp, &signIn, &mini}) {
        auto posted = w->Posted();
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(static_cast<UINT>(WM_CLOSE), posted[0].message);
    }
    EXPECT_TRUE(other.Posted().empty());
    EXPECT_EQ(L"<absent>", IniValue(env.configIniPath, L"Setting", L"MakeStatusWndShow"));
    EXPECT_EQ(L"1", IniValue(env.configIniPath, L"Setting", L"IsHiddenStatus"));
}

TEST_F(Fixes, CloseStrayWindowsWithNoWindowsOnlyDeletesTheKey)
{
    ASSERT_TRUE(repairtest::WriteUtf16File(env.configIniPath, L"[Setting]\r\nMakeStatusWndShow=1\r\n"));
    EXPECT_TRUE(CloseStrayWindows(env));
    EXPECT_EQ(L"<absent>", IniValue(env.configIniPath, L"Setting", L"MakeStatusWndShow"));
    EXPECT_TRUE(NoAction());
}

} // namespace
