/*
 * Carries out the repair fixes by starting the suite's helper programs, posting messages to
 * windows, sending key presses and changing settings. Each fix takes its paths and hooks from a
 * FixEnvironment; the overloads without one build it from CConfigure on every call, so the
 * configuration has to be initialised first. The version check goes through RunAndWaitBounded,
 * because its answer is the program's exit code; the other helpers are started without waiting.
 * For those a true result says nothing about how the helper ended.
 */
#include "repair/actions/RepairActions.h"

#include <shlwapi.h>

#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/SystemInfo.h"
#include "foundation/Win32Handles.h"
#include "repair/model/RepairConfigure.h"
#include "repair/model/ShareConfigManager.h"

namespace qb::repair {
namespace {

// Carries a setting's id in wParam and its new value in lParam; the message below carries neither
// and follows the last change.
constexpr UINT kSettingChangedMessage = 0x530;
constexpr UINT kSettingsAppliedMessage = 0x52F;
// These ids are the byte settings 76 and 77 of the settings catalogue, whose record offsets are
// pinned there at compile time.
constexpr int kIsHiddenStatus = 76;
constexpr int kIsHiddenStatusToTray = 77;
constexpr wchar_t kProductWord[] = L"Quorbalin";
constexpr wchar_t kProductName[] = L"Quorbalin输入法";

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// Starts a command line without waiting.
bool Start(const std::wstring& commandLine) { return RunCommandLine(commandLine, false, nullptr); }

CShareConfigManager& Settings(const FixEnvironment& env)
{
    return env.settings ? *env.settings : CShareConfigManager::GetInstance();
}

// The result has no closing backslash, so callers add one. A return of MAX_PATH or more from the
// system is the size it would need, not a length written, and gives an empty string.
std::wstring SystemDir(const FixEnvironment& env)
{
    if (!env.systemDir.empty()) return env.systemDir;
    wchar_t buffer[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

} // namespace

// The bound is repeated in the header. With fewer names than 15 the tail would be null pointers,
// which CheckSuiteFiles would append to a path, so change both together.
const wchar_t* const kSuiteFiles[15] = {
    L"QbConfig.exe",  L"QbCloud.exe",   L"QbUpd.exe",         L"QbWizard.exe",  L"QbCore.exe",
    L"QbImeManager.exe", L"QbDictManager.exe", L"QbSkinInst.exe", L"QbUserPage.exe", L"QbService.exe",
    L"QbRegIme32.exe", L"QbRegIme64.exe", L"QbUninst.exe",   L"QbPlugin.exe",  L"QbDictInst.exe",
};

FixEnvironment FixEnvironment::FromConfigure()
{
    CConfigure& configure = CConfigure::GetInstance();
    FixEnvironment env;
    env.installDir = configure.GetInstallDir();
    env.configIniPath = configure.GetConfigIniPath();
    return env;
}

// `exitCode` holds the program's answer only with Exited. NotStarted covers an empty line, one of
// 260 characters or more, a failed launch and an exit code that could not be read.
BoundedRunResult RunAndWaitBounded(const std::wstring& commandLine, DWORD timeoutMs, DWORD& exitCode)
{
    if (commandLine.empty() || commandLine.size() >= MAX_PATH) return BoundedRunResult::NotStarted;
    std::wstring buffer = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return BoundedRunResult::NotStarted;
    // The owners close both handles on every return below. Closing a handle does not end the
    // process, so one that timed out runs on.
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) return BoundedRunResult::TimedOut;
    if (!GetExitCodeProcess(process.get(), &exitCode)) return BoundedRunResult::NotStarted;
    return BoundedRunResult::Exited;
}

bool CheckNewVersion(const FixEnvironment& env, bool& newer)
{
    // The quotes keep an installation path with spaces together as the program name; `installDir`
    // brings its own closing backslash.
    const std::wstring commandLine = L"\"" + env.installDir + L"QbUpd.exe\" CheckNewVer";
    DWORD exitCode = 0;
    switch (RunAndWaitBounded(commandLine, env.updaterTimeoutMs, exitCode)) {
    case BoundedRunResult::Exited:
        // Exit code 100 alone means a newer version. Any other code, 0 included, still counts as
        // an answer: `newer` becomes false and the check returns true.
        newer = exitCode == 100;
        return true;
    case BoundedRunResult::TimedOut:
        DebugLog(L"CheckNewVersion: the updater did not answer within %lu ms", env.updaterTimeoutMs);
        return false;
    case BoundedRunResult::NotStarted:
        break;
    }
    return false;
}

bool ReinstallIme(const FixEnvironment& env)
{
    const std::wstring path = env.installDir + (IsWow64() ? L"QbRegIme64.exe" : L"QbRegIme32.exe");
    // Without the registration program nothing is started, and the row still shows success.
    if (!Exists(path)) return true;
    // Elevation prompts exist from Vista on. RunElevated takes program and arguments apart, so the
    // path goes unquoted there, while Start needs one quoted command line.
    if (IsVistaOrLater())
        RunElevated(path, L"/InstallIME");
    else
        Start(L"\"" + path + L"\" /InstallIME");
    return true;  // the outcome of the registration is not ours to judge
}

bool RestartLanguageBar(const FixEnvironment& env)
{
    Start(SystemDir(env) + L"\\ctfmon.exe");
    return true;
}

bool ResetLockKeys(const FixEnvironment& env)
{
    for (int key : {VK_CAPITAL, VK_NUMLOCK}) {
        const SHORT state = env.keyState ? env.keyState(key) : GetKeyState(key);
        // The lowest bit of the state is the toggle. A low byte of 0 is a lock already off, and
        // one such as 0x81 also has a higher bit set; both are skipped, so a lock is switched off
        // here but never on.
        if ((state & 0xFF) != 1) continue;
        const BYTE vk = static_cast<BYTE>(key);
        if (env.sendKey) {
            // Press and release together make one keystroke, which flips the lock. Without the
            // release the system would go on seeing the key as held down.
            env.sendKey(vk, 0);
            env.sendKey(vk, KEYEVENTF_KEYUP);
        } else {
            keybd_event(vk, 0, 0, 0);
            keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
        }
    }
    return true;
}

bool CheckSuiteFiles(const FixEnvironment& env)
{
    // All names are gathered before the result is decided, so the log lists every missing file and
    // not just the first.
    std::vector<std::wstring> missing;
    for (const wchar_t* name : kSuiteFiles)
        if (!Exists(env.installDir + name)) missing.emplace_back(name);
    for (const auto& name : missing) DebugLog(L"CheckSuiteFiles: missing %ls", name.c_str());
    return missing.empty();
}

bool ShowStatusBar(const FixEnvironment& env)
{
    CShareConfigManager& settings = Settings(env);
    settings.SetShareValue(kIsHiddenStatus, 0);
    // Saving takes only the id, so the new value has to be set before it.
    settings.SaveShareValue(kIsHiddenStatus);
    settings.SetShareValue(kIsHiddenStatusToTray, 0);
    settings.SaveShareValue(kIsHiddenStatusToTray);

    HWND tray = FindWindowW(env.trayWindowClass.c_str(), nullptr);
    // With no tray window running there is nobody to tell; the saved values are already in place.
    if (!tray) return true;
    // Posting does not wait for the tray window to handle the message. Posted messages keep their
    // order, so the applied message arrives after both changes.
    PostMessageW(tray, kSettingChangedMessage, kIsHiddenStatus, settings.GetShareValue(kIsHiddenStatus));
    PostMessageW(tray, kSettingChangedMessage, kIsHiddenStatusToTray, settings.GetShareValue(kIsHiddenStatusToTray));
    PostMessageW(tray, kSettingsAppliedMessage, 0, 0);
    return true;
}

bool InstallEudc(const FixEnvironment& env)
{
    return Start(L"\"" + env.installDir + L"QbCore.exe\" InstallEUDC");
}

bool OpenFeedback(const FixEnvironment& env)
{
    const std::wstring self = env.ownExeName.empty() ? GetExeFileName() : env.ownExeName;
    // The program path goes unquoted here, as the plug-in host expects.
    return Start(env.installDir + L"QbPlugin.exe OpenFeedBackWnd " + self);
}

bool CloseStrayWindows(const FixEnvironment& env)
{
    const std::wstring classes[] = {std::wstring(kProductWord) + L"MakeStatusWndMainFrame"};
    const std::wstring titles[] = {std::wstring(kProductName) + L" - 会员注册提示",
                                   std::wstring(kProductName) + L" - 会员登录提示",
                                   std::wstring(kProductName) + L" - 用户MINI状态"};
    for (const auto& windowClass : classes) {
        // FindWindowW gives null when nothing matches, which IsWindow turns down. It returns one
        // window, so a second one of the same class is left for another run.
        if (HWND hwnd = FindWindowW(windowClass.c_str(), nullptr); IsWindow(hwnd)) {
            ShowWindow(hwnd, SW_HIDE);
            // WM_QUIT ends the message loop of the window's thread, whereas WM_CLOSE, used for the
            // titled windows below, asks just that window to close.
            PostMessageW(hwnd, WM_QUIT, 0, 0);
        }
    }
    for (const auto& title : titles) {
        if (HWND hwnd = FindWindowW(nullptr, title.c_str()); IsWindow(hwnd)) {
            ShowWindow(hwnd, SW_HIDE);
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
    }
    // A null value deletes the key from the section instead of storing an empty one.
    WritePrivateProfileStringW(L"Setting", L"MakeStatusWndShow", nullptr, env.configIniPath.c_str());
    return true;
}

bool NoAction() { return true; }

bool CheckNewVersion(bool& newer) { return CheckNewVersion(FixEnvironment::FromConfigure(), newer); }
bool ReinstallIme() { return ReinstallIme(FixEnvironment::FromConfigure()); }
bool RestartLanguageBar() { return RestartLanguageBar(FixEnvironment::FromConfigure()); }
bool ResetLockKeys() { return ResetLockKeys(FixEnvironment::FromConfigure()); }
bool CheckSuiteFiles() { return CheckSuiteFiles(FixEnvironment::FromConfigure()); }
bool ShowStatusBar() { return ShowStatusBar(FixEnvironment::FromConfigure()); }
bool InstallEudc() { return InstallEudc(FixEnvironment::FromConfigure()); }
bool OpenFeedback() { return OpenFeedback(FixEnvironment::FromConfigure()); }
bool CloseStrayWindows() { return CloseStrayWindows(FixEnvironment::FromConfigure()); }

} // namespace qb::repair
