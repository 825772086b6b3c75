// The real QbRepair.exe on a demo installation of its own with stand-in suite
// programs: a click on "快速修复" runs all fourteen rows, the stand-ins see
// the fixes' command lines in order, and the page ends finished. The program
// reads its installation from the real registry of the test prefix (a child
// process does not see the test's registry sandbox), so the value is set here
// and put back afterwards; what the page did is read from the program's
// diagnostic log, which it writes when C:\log exists.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "support/AccessibleWalk.h"
#include "support/TestSandbox.h"

namespace {

const wchar_t kQuorbalinKey[] = L"SOFTWARE\\Quorbalin";
const wchar_t kLogFolder[] = L"C:\\log";
const wchar_t kLogFile[] = L"C:\\log\\QbRepair.exe.txt";

// HKLM\SOFTWARE\Quorbalin "InstallPath" in the 32-bit view, set for the test
// and put back as it was (value, or key, removed when they did not exist).
class InstallPathValue {
public:
    explicit InstallPathValue(const std::wstring& folder)
    {
        DWORD disposition = 0;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuorbalinKey, 0, nullptr, 0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY,
                            nullptr, &key, &disposition) != ERROR_SUCCESS)
            return;
        key_.reset(key);
        createdKey_ = disposition == REG_CREATED_NEW_KEY;
        wchar_t old[MAX_PATH] = {};
        DWORD bytes = sizeof(old) - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(old), &bytes) == ERROR_SUCCESS &&
            type == REG_SZ)
            old_ = std::wstring(old);
        set_ = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~InstallPathValue()
    {
        if (!key_) return;
        if (old_)
            RegSetValueExW(key_.get(), L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_->c_str()),
                           static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key_.get(), L"InstallPath");
        key_.reset();
        if (createdKey_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kQuorbalinKey, KEY_WOW64_32KEY, 0);
    }
    bool IsSet() const { return set_; }

private:
    qb::UniqueRegKey key_;
    bool createdKey_ = false;
    bool set_ = false;
    std::optional<std::wstring> old_;
};

// C:\log, so that the program writes its diagnostic log; removed afterwards
// when the test made it.
class DiagnosticLog {
public:
    DiagnosticLog()
    {
        createdFolder_ = CreateDirectoryW(kLogFolder, nullptr) != FALSE;
        DeleteFileW(kLogFile);
    }
    ~DiagnosticLog()
    {
        DeleteFileW(kLogFile);
        if (createdFolder_) RemoveDirectoryW(kLogFolder);
    }
    // The page's own lines ("repair: ..."), without time and thread.
    std::vector<std::string> RepairLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(qbtest::ReadTextFile(kLogFile));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t at = line.find("] repair: ");
            if (at != std::string::npos) lines.push_back(line.substr(at + 2));
        }
        return lines;
    }

private:
    bool createdFolder_ = false;
};

// The installation as the suite's installer leaves it, with stand-ins for the
// programs the fixes start and the status windows shown as hidden;
// "QbDictInst.exe" is missing and the updater
// reports a newer version, so quick rows 0 and 6 fail.
struct DemoInstallation {
    qbtest::TempFolder temp;
    std::wstring install = temp / L"Quorbalin\\";
    std::wstring root = temp / L"QuorbalinIME\\";

    bool Lay()
    {
        if (!CreateDirectoryW(install.c_str(), nullptr) || !CreateDirectoryW(root.c_str(), nullptr)) return false;
        for (const wchar_t* program : {L"QbUpd.exe", L"QbRegIme32.exe", L"QbRegIme64.exe", L"QbCore.exe", L"QbPlugin.exe"}) {
            const std::wstring from = qbtest::ProgramPath((std::wstring(L"standins\\") + program).c_str());
            if (!CopyFileW(from.c_str(), (install + program).c_str(), FALSE)) return false;
        }
        for (const wchar_t* file : {L"QbConfig.exe", L"QbCloud.exe", L"QbWizard.exe", L"QbImeManager.exe",
                                    L"QbDictManager.exe", L"QbSkinInst.exe", L"QbUserPage.exe", L"QbService.exe",
                                    L"QbUninst.exe"})
            if (!qbtest::WriteTextFile(install + file, "")) return false;
        const std::wstring settings = root + L"Config\\Config.ini";
        return CreateDirectoryW((root + L"Config").c_str(), nullptr) &&
               WritePrivateProfileStringW(L"Setting", L"IsHiddenStatus", L"1", settings.c_str()) &&
               WritePrivateProfileStringW(L"Setting", L"IsHiddenStatusToTray", L"1", settings.c_str()) &&
               WritePrivateProfileStringW(L"QbUpd.exe", L"ExitCode", L"100", (install + L"StandIn.ini").c_str()) &&
               WritePrivateProfileStringW(L"AppInfo", L"CfgRootPath", root.c_str(),
                                          (install + L"QuorbalinInfo.ini").c_str());
    }

    std::vector<std::wstring> StandInCommandLines() const
    {
        std::vector<std::wstring> lines;
        std::wistringstream in(qb::Utf8ToWide(qbtest::ReadTextFile(install + L"StandIn.log")));
        for (std::wstring line; std::getline(in, line);) {
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }
};

qb::UniqueHandle StartRepairTool()
{
    std::wstring line = L"\"" + qbtest::ProgramPath(L"QbRepair.exe") + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    CloseHandle(pi.hThread);
    return qb::UniqueHandle(pi.hProcess);
}

// The repair window once it is shown and painted.
HWND WaitForPaintedWindow(DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        HWND w = FindWindowW(L"QbRepairMain", nullptr);
        if (w && IsWindowVisible(w) && !GetUpdateRect(w, nullptr, FALSE)) return w;
        Sleep(50);
    }
    return nullptr;
}

// The mouse's click on "快速修复": centred, its bottom 16 + 22 + 10 pixels
// (page inset, "手动修复" and the gap) above the window's 1-pixel border, in
// the window's own scale.
void ClickQuickRepair(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    const double scale = client.right / 480.0;
    const int x = client.right / 2;
    const int y = client.bottom - static_cast<int>((1 + 16 + 22 + 10 + 23) * scale);
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

bool WaitForLine(const DiagnosticLog& log, const std::string& prefix, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        for (const auto& line : log.RepairLines())
            if (line.rfind(prefix, 0) == 0) return true;
        Sleep(100);
    }
    return false;
}

// The mouse's click on "手动修复": centred, its middle 16 + 11 pixels above
// the window's 1-pixel border.
void ClickHandRepair(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    const double scale = client.right / 480.0;
    const LPARAM at = MAKELPARAM(client.right / 2, client.bottom - static_cast<int>((1 + 16 + 11) * scale));
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

constexpr DWORD kStillRunning = 0xFFFFFFFFu;

// The program's exit code once the closed window let it end; kStillRunning
// (and the process ended) when it did not end within 20 s.
DWORD CloseAndWait(HWND window, HANDLE process)
{
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        return kStillRunning;
    }
    DWORD code = kStillRunning;
    GetExitCodeProcess(process, &code);
    return code;
}

// The repair tool started on a demo installation of its own, its window painted.
struct RepairToolOnDemo {
    DemoInstallation demo;
    std::optional<InstallPathValue> installPath;
    DiagnosticLog log;
    qb::UniqueHandle process;
    HWND window = nullptr;

    void Start()
    {
        ASSERT_TRUE(demo.Lay());
        installPath.emplace(demo.install);
        ASSERT_TRUE(installPath->IsSet());
        process = StartRepairTool();
        ASSERT_TRUE(process);
        window = WaitForPaintedWindow(20000);
        ASSERT_NE(nullptr, window);
    }
};

} // namespace

TEST(RepairProgramQuickRun, AClickRunsAllFourteenRowsAndTheStandInsSeeTheFixesInOrder)
{
    RepairToolOnDemo tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start());
    DemoInstallation& demo = tool.demo;
    DiagnosticLog& log = tool.log;
    HWND window = tool.window;
    HANDLE process = tool.process.get();
    ClickQuickRepair(window);
    const bool finished = WaitForLine(log, "repair: page state 3", 60000);
    const std::vector<std::string> lines = log.RepairLines();
    const std::vector<std::wstring> started = demo.StandInCommandLines();
    const std::wstring settings = demo.root + L"Config\\Config.ini";
    const int hidden = static_cast<int>(GetPrivateProfileIntW(L"Setting", L"IsHiddenStatus", -1, settings.c_str()));
    const int hiddenToTray =
        static_cast<int>(GetPrivateProfileIntW(L"Setting", L"IsHiddenStatusToTray", -1, settings.c_str()));
    EXPECT_EQ(0u, CloseAndWait(window, process)) << "a normal end, not a crash";
    ASSERT_TRUE(finished) << "the quick run did not finish; " << lines.size() << " page lines";

    // Each row goes to "repairing", then to its outcome, one row after the other.
    std::vector<std::string> rows, targets, pages;
    for (const auto& line : lines) {
        if (line.rfind("repair: quick row ", 0) == 0) rows.push_back(line.substr(18));
        else if (line.rfind("repair: progress target ", 0) == 0) targets.push_back(line.substr(24));
        else if (line.rfind("repair: page state ", 0) == 0) pages.push_back(line.substr(19));
    }
    std::vector<std::string> expectedRows, expectedTargets{"0"};
    for (int id = 0; id < 14; ++id) {
        expectedRows.push_back(std::to_string(id) + " state 1");
        expectedRows.push_back(std::to_string(id) + (id == 0 || id == 6 ? " state 3" : " state 2"));
        expectedTargets.push_back(std::to_string(7 * (id + 1)));
    }
    expectedTargets.push_back("100");
    EXPECT_EQ(expectedRows, rows);
    EXPECT_EQ(expectedTargets, targets);

    // Built ready, running on the click, finished with the retry look; rows 0
    // and 6 failed, so the heading says so instead of claiming success.
    ASSERT_EQ(3u, pages.size());
    EXPECT_EQ("0: button \"修复\" RepairCancel.png #FF222222, shows RepairDoing and top_center_doing", pages[0]);
    EXPECT_EQ("1: button \"取消\" RepairCancel.png #FF222222, shows RepairDoing and top_center_doing", pages[1]);
    EXPECT_EQ("3: button \"重新修复\" RepairRetry.png #FFFFFFFF, shows RepairCancel and top_center_partial", pages[2]);

    // The suite's programs, in the rows' order: the updater (row 0), the IME
    // registration (row 1; the language bar of row 2 is the system's own),
    // and the core's EUDC installation (row 10).
    ASSERT_EQ(3u, started.size());
    EXPECT_EQ(L"\"" + demo.install + L"QbUpd.exe\" CheckNewVer", started[0]);
    EXPECT_EQ(L"\"" + demo.install + L"QbRegIme64.exe\" /InstallIME", started[1]);  // a 64-bit system
    EXPECT_EQ(L"\"" + demo.install + L"QbCore.exe\" InstallEUDC", started[2]);

    // Row 8 saved both status-window settings into this installation's settings.
    EXPECT_EQ(0, hidden);
    EXPECT_EQ(0, hiddenToTray);
}

// The hand repair page builds rows that register with the window; closing the
// window afterwards ends the program normally. (The test build ends the
// program with 0x0DEAD015 when a row calls into the window's paint manager
// after it is gone.)
TEST(RepairProgramClose, AfterTheHandRepairPageTheProgramEndsWithCodeZero)
{
    RepairToolOnDemo tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start());
    ClickHandRepair(tool.window);
    const bool handPage = WaitForLine(tool.log, "repair: page state 4", 20000);
    EXPECT_EQ(0u, CloseAndWait(tool.window, tool.process.get()));
    EXPECT_TRUE(handPage) << "the hand repair page did not open";
}

// A screen reader in this process reads the real program's window through
// oleacc: the start page's two entries with their roles, the quick run
// started through the default action of "快速修复", and every row of the
// finished run with what tells its outcome.
TEST(RepairProgramAccess, AScreenReaderFindsTheEntriesStartsTheQuickRunAndReadsEachRowsOutcome)
{
    qb::ScopedCom com;
    RepairToolOnDemo tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start());
    std::vector<qbtest::AccessibleNode> start = qbtest::WalkAccessibleTree(tool.window);
    const qbtest::AccessibleNode* quick = qbtest::FindNode(start, L"快速修复", ROLE_SYSTEM_PUSHBUTTON);
    const bool foundEntries = quick && qbtest::FindNode(start, L"手动修复", ROLE_SYSTEM_LINK) &&
                              qbtest::FindNode(start, L"关闭", ROLE_SYSTEM_PUSHBUTTON);
    const HRESULT invoked = quick ? quick->object->accDoDefaultAction(qbtest::ChildSelf()) : E_FAIL;
    const bool finished = SUCCEEDED(invoked) && WaitForLine(tool.log, "repair: page state 3", 60000);
    const std::vector<qbtest::AccessibleNode> done = qbtest::WalkAccessibleTree(tool.window);
    EXPECT_EQ(0u, CloseAndWait(tool.window, tool.process.get())) << "a normal end, not a crash";
    ASSERT_TRUE(foundEntries) << "the start page as read:\n" << qbtest::Describe(start);
    ASSERT_EQ(S_OK, invoked);
    ASSERT_TRUE(finished) << "the default action did not start a quick run that finished";

    EXPECT_TRUE(qbtest::FindNode(done, L"部分问题未能修复", ROLE_SYSTEM_STATICTEXT)) << qbtest::Describe(done);
    EXPECT_FALSE(qbtest::FindNode(done, L"修复成功！", ROLE_SYSTEM_STATICTEXT));
    const qbtest::AccessibleNode* list = qbtest::FindNode(done, L"快速修复项", ROLE_SYSTEM_LIST);
    ASSERT_NE(nullptr, list) << qbtest::Describe(done);
    ASSERT_EQ(14u, list->children.size()) << qbtest::Describe(done);
    // Each row is a list item named after its title; what follows tells its outcome.
    auto rowHas = [&](size_t row, const std::wstring& name, LONG role) {
        for (size_t i : done[list->children[row]].children)
            if (done[i].name == name && done[i].role == role) return true;
        return false;
    };
    for (size_t row = 0; row < 14; ++row) {
        const qbtest::AccessibleNode& item = done[list->children[row]];
        EXPECT_EQ(ROLE_SYSTEM_LISTITEM, item.role) << row;
        EXPECT_FALSE(item.name.empty()) << row;
        const bool failed = row == 0 || row == 6;
        EXPECT_EQ(failed, rowHas(row, L"修复失败", ROLE_SYSTEM_GRAPHIC)) << row;
        EXPECT_EQ(failed, rowHas(row, L"手动修复", ROLE_SYSTEM_PUSHBUTTON)) << row;
        EXPECT_EQ(!failed, rowHas(row, L"修复完成", ROLE_SYSTEM_STATICTEXT)) << row;
    }
    EXPECT_EQ(L"检查输入法版本", done[list->children[0]].name);
}
