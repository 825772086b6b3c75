/*
 * Starts programs, waits for them, and answers questions about processes, windows and the running
 * Windows. Plain starts go through CreateFromCommandLine, which checks the length and lets
 * inheritable handles pass on; elevated ones go through ShellRun, unless the process is elevated
 * already and StartExactly takes over. The starters then differ in how they wait: not at all, for
 * a limited time, without limit, or while pumping the thread's messages. A wait that runs out
 * leaves the started program running. The explorer functions build on each other, from process
 * snapshot to token to SID text. No state is kept between calls.
 */
#include "foundation/ProcessHelpers.h"

#include <shellapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <map>

#include "foundation/SystemInfo.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace {

// CreateProcessW's limit for a command line, terminating zero included.
constexpr size_t kMaxCommandLine = 32767;

// Creates the process with inheritable handles, no flags, default environment
// and folder. `limit` is the command-line capacity (terminating zero included).
bool CreateFromCommandLine(const std::wstring& commandLine, size_t limit, PROCESS_INFORMATION& pi)
{
    pi = {};
    // size() leaves out the terminating zero, hence >=: with a limit of 260, 259 characters pass
    // and 260 are refused.
    if (commandLine.empty() || commandLine.size() >= limit) return false;
    std::wstring buffer = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    // With a null application name Windows takes the program from the start of the command line,
    // so a path with spaces needs its quotes. On success the caller must close both handles in pi.
    return CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != FALSE;
}

// True means the shell accepted the start; neither a wait that runs out nor the program's exit
// code changes that.
bool ShellRun(const std::wstring& file, const std::wstring& parameters, bool expandEnvironment, bool wait,
              DWORD milliseconds)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // No shell error boxes: these starts run from workers and report by result.
    info.fMask = (expandEnvironment ? SEE_MASK_DOENVSUBST : 0) | SEE_MASK_FLAG_NO_UI |
                 (wait ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.nShow = SW_SHOWNORMAL;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpVerb = IsPreVista() ? nullptr : L"runas";
    if (!ShellExecuteExW(&info)) {
        GetLastError();
        return false;
    }
    // The shell can succeed without giving a process handle, for instance when a running program
    // takes the request; then there is nothing to wait for or close.
    if (wait && info.hProcess) {
        WaitForSingleObject(info.hProcess, milliseconds);
        CloseHandle(info.hProcess);
    }
    return true;
}

// This process already has full rights: its token is elevated. False when
// that cannot be told (before Vista there is no such thing).
bool IsElevated()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    qb::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // A failed query counts as not elevated, which sends RunElevatedAndWait through ShellRun.
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
           elevation.TokenIsElevated != 0;
}

// Starts `file` with `parameters` exactly as given: no shell in between, so
// nothing expands environment variables in either, and no handle is inherited.
bool StartExactly(const std::wstring& file, const std::wstring& parameters, bool wait, DWORD milliseconds)
{
    // The quoted name is for the program's own argument parsing: C:\a b\x.exe with /s becomes
    // "C:\a b\x.exe" /s. Which file runs is settled by the application name passed separately
    // below, so the search path is not used.
    std::wstring commandLine = L"\"" + file + L"\"";
    if (!parameters.empty()) commandLine += L" " + parameters;
    if (file.empty() || commandLine.size() >= kMaxCommandLine) return false;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    qb::UniqueHandle process(pi.hProcess);
    qb::UniqueHandle thread(pi.hThread);
    if (wait) WaitForSingleObject(process.get(), milliseconds);
    return true;
}

} // namespace

namespace qb {

std::wstring GetModulePath(HMODULE module)
{
    // A path that does not fit is cut and reported as n == size, so the buffer doubles (260, 520,
    // 1040 and so on) until n < size proves the path whole.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        DWORD n = GetModuleFileNameW(module, path.data(), size);
        if (n == 0) return {};
        if (n < size) {
            path.resize(n);
            return path;
        }
    }
    return {};
}

// exitCode is written only after a wait; without one it keeps the caller's value.
bool RunCommandLine(const std::wstring& commandLine, bool wait, DWORD* exitCode)
{
    PROCESS_INFORMATION pi;
    if (!CreateFromCommandLine(commandLine, kMaxCommandLine, pi)) return false;
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    if (wait) {
        WaitForSingleObject(process.get(), INFINITE);
        // Zero also stands for a code that could not be read, so it is no proof of success.
        if (exitCode && !GetExitCodeProcess(process.get(), exitCode)) *exitCode = 0;
    }
    return true;
}

HANDLE GetExplorerToken()
{
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return nullptr;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // GetFileNamePart gives an empty result for a bare name such as explorer.exe, so the entry
        // itself is used then. The comparison below ignores case.
        std::wstring name = GetFileNamePart(entry.szExeFile);
        if (name.empty()) name = entry.szExeFile;
        if (lstrcmpiW(name.c_str(), L"EXPLORER.EXE") != 0) continue;
        // An Explorer that cannot be opened is passed over and the search goes on; with several
        // running, the first whose token opens is taken.
        UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;
        HANDLE token = nullptr;
        if (OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token)) return token;
    }
    return nullptr;
}

std::wstring GetTokenUserSid(HANDLE token)
{
    DWORD bytes = 0;
    // This call is meant to fail: without a buffer it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    if (bytes == 0) return {};
    std::wstring result;
    std::string buffer(bytes, '\0');
    if (!GetTokenInformation(token, TokenUser, buffer.data(), bytes, &bytes)) return {};
    wchar_t* text = nullptr;
    // TOKEN_USER holds a pointer to a SID stored in the same buffer, so the buffer must live until
    // the conversion is done. The text is allocated by the system and must go back through
    // LocalFree.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    result = text;
    LocalFree(text);
    return result;
}

std::wstring GetExplorerUserSid()
{
    UniqueHandle token(GetExplorerToken());
    return token ? GetTokenUserSid(token.get()) : std::wstring();
}

} // namespace qb

bool RunElevated(const std::wstring& file, const std::wstring& parameters)
{
    // The shell expands variables such as %TEMP% here. Nothing is waited for, so the 0
    // milliseconds has no effect.
    return ShellRun(file, parameters, true, false, 0);
}

bool RunElevatedAndWait(const std::wstring& file, const std::wstring& parameters, bool wait, DWORD milliseconds)
{
    // What it starts comes from a download, its parameters from a page: both go
    // as given. Some shells expand variables in the file even unasked (Wine's
    // does), so a process that has full rights already starts it itself.
    if (IsElevated()) return StartExactly(file, parameters, wait, milliseconds);
    return ShellRun(file, parameters, false, wait, milliseconds);
}

bool StartProcess(const std::wstring& path, const std::wstring& arguments, bool wait, int milliseconds)
{
    std::wstring commandLine = arguments.empty() ? path : L"\"" + path + L"\" " + arguments;
    PROCESS_INFORMATION pi;
    if (!CreateFromCommandLine(commandLine, kMaxCommandLine, pi)) return false;
    qb::UniqueHandle process(pi.hProcess);
    qb::UniqueHandle thread(pi.hThread);
    // The cast is reached only by positive values, so a negative one cannot turn into a huge
    // timeout.
    if (wait) WaitForSingleObject(process.get(), milliseconds <= 0 ? INFINITE : static_cast<DWORD>(milliseconds));
    return true;
}

bool RunAndGetExitCode(const std::wstring& commandLine, DWORD& exitCode)
{
    // Callers size their command lines for MAX_PATH; a longer one is refused, never cut.
    PROCESS_INFORMATION pi;
    if (!CreateFromCommandLine(commandLine, MAX_PATH, pi)) return false;
    qb::UniqueHandle process(pi.hProcess);
    qb::UniqueHandle thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    // After the endless wait the code is final rather than STILL_ACTIVE. True means it was read,
    // whatever its value.
    return GetExitCodeProcess(process.get(), &exitCode) != FALSE;
}

// A non-zero result says nothing about how the program fared; a caller that needs its exit code
// uses RunAndGetExitCode.
BOOL RunAndWait(const std::wstring& commandLine)
{
    PROCESS_INFORMATION pi;
    if (!CreateFromCommandLine(commandLine, MAX_PATH, pi)) return FALSE;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    return CloseHandle(pi.hThread);
}

ServedWait RunAndWaitServingWindows(const std::wstring& commandLine, DWORD milliseconds)
{
    PROCESS_INFORMATION pi;
    if (!CreateFromCommandLine(commandLine, MAX_PATH, pi)) return ServedWait::NotStarted;
    qb::UniqueHandle process(pi.hProcess);
    qb::UniqueHandle thread(pi.hThread);
    // One fixed deadline for the whole wait, so a stream of messages cannot prolong it. With 0
    // milliseconds the first check already gives TimedOut.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= end) return ServedWait::TimedOut;
        HANDLE handle = process.get();
        // The remaining time is never more than `milliseconds`, so it fits a DWORD. WAIT_OBJECT_0
        // is the process; WAIT_OBJECT_0 + 1 means that messages have arrived.
        DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return ServedWait::Ended;
        if (r != WAIT_OBJECT_0 + 1) return r == WAIT_TIMEOUT ? ServedWait::TimedOut : ServedWait::Ended;
        MSG msg;
        // The queue has to be emptied here: the wait above wakes only for input that is new since
        // the last look, so a message left behind could sit unserved.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Returning right after this matters, because the loop would otherwise take the
                // quit message out again.
                PostQuitMessage(static_cast<int>(msg.wParam));  // the owner's loop ends as asked
                return ServedWait::TimedOut;
            }
            TranslateMessage(&msg);
            // Window procedures run inside this call, so the caller's own code can be entered
            // again before the wait ends.
            DispatchMessageW(&msg);
        }
    }
}

bool OpenDocument(const std::wstring& target)
{
    if (target.empty()) return false;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success as any value above 32; it is not a real handle and needs no
    // closing. On failure the target is tried as a command line.
    if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    return StartProcess(target, L"", false, 0);
}

bool IsPreVista()
{
    qb::WindowsVersion version;
    // An unknown version counts as Vista or later, so ShellRun then uses "runas". Version 5.1
    // gives true, 6.1 false.
    if (!qb::GetWindowsVersion(version)) return false;
    return version.Major <= 5 && version.Minor <= 2;
}

bool IsWow64()
{
#ifdef _WIN64
    return true;  // a 64-bit process runs only on 64-bit Windows
#else
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // The function is looked up at run time, so a system without it still loads this program and
    // gets false.
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    auto isWow64Process = kernel ? reinterpret_cast<IsWow64ProcessFn>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                                 : nullptr;
    if (!isWow64Process) return false;
    BOOL wow64 = FALSE;
    return isWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

bool FindProcessWindows(std::vector<HWND>& out, const wchar_t* windowClass, const wchar_t* title, bool onePerProcess)
{
    constexpr size_t kMaxWindows = 102;
    out.clear();
    std::vector<HWND> found;
    // Each search resumes after the window found last. A null result ends the loop through
    // IsWindow, and the cap bounds it should windows change order meanwhile.
    for (HWND window = FindWindowExW(nullptr, nullptr, windowClass, title); IsWindow(window) && found.size() < kMaxWindows;
         window = FindWindowExW(nullptr, window, windowClass, title))
        found.push_back(window);
    if (!onePerProcess) {
        out = found;
        return !out.empty();
    }
    // Later windows overwrite earlier ones, and the map's order sorts by process id. Say A
    // (process 8, visible), B (process 8, hidden) and C (process 4, hidden) are found in that
    // order: `last` holds C and B, `lastVisible` only A, and the result is C, A.
    std::map<DWORD, HWND> last;
    std::map<DWORD, HWND> lastVisible;
    for (HWND window : found) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        last[pid] = window;
        if (IsWindowVisible(window)) lastVisible[pid] = window;
    }
    for (const auto& [pid, window] : last) {
        auto visible = lastVisible.find(pid);
        out.push_back(visible != lastVisible.end() ? visible->second : window);
    }
    return !out.empty();
}

bool AllowWindowMessage(UINT message, bool add)
{
    qb::WindowsVersion version;
    if (!qb::GetWindowsVersion(version) || version.Major < 6) return false;
    using ChangeFilterFn = BOOL(WINAPI*)(UINT, DWORD);
    qb::UniqueModule user32(LoadLibraryW(L"user32.dll"));
    if (!user32) return false;
    auto change = reinterpret_cast<ChangeFilterFn>(
        reinterpret_cast<void*>(GetProcAddress(user32.get(), "ChangeWindowMessageFilter")));
    if (!change) return false;
    // 1 and 2 are MSGFLT_ADD and MSGFLT_REMOVE. The filter belongs to the process, so it stays in
    // force after this function returns.
    return change(message, add ? 1 : 2) != FALSE;
}

std::wstring GetExeFileName()
{
    std::wstring path = qb::GetModulePath(nullptr);
    size_t slash = path.rfind(L'\\');
    // Unlike GetFileNamePart, a path without a backslash comes back whole.
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring GetFileNamePart(const std::wstring& path)
{
    // A slash counts only when there is no backslash at all: C:\a/b.txt gives a/b.txt. A path
    // ending in its separator gives an empty name.
    size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return {};
    return path.substr(slash + 1);
}
