/*
 * Opens a web address either in the default browser or in a browser that is already running. Both
 * entry points refuse whatever IsWebAddress rejects before they touch the system, then choose a
 * program and fall back to broader ways of opening the address. System access for launching,
 * listing processes and reading the default command goes through BrowserLaunchOps, so a caller can
 * supply other operations; the short overloads use the real ones.
 */
#include "foundation/BrowserLaunch.h"

#include "foundation/BaseConfigure.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

#include <shellapi.h>
#include <tlhelp32.h>

namespace {

constexpr int kCsidlProgramFiles = 0x26;
constexpr size_t kMaxUrlLength = 2048;

bool FileExists(const std::wstring& path)
{
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool StartsWithIgnoringCase(const std::wstring& text, const wchar_t* head)
{
    size_t n = wcslen(head);
    // The length test keeps the comparison inside `text`. An ordinal comparison ignores the user's
    // locale, so letters such as the Turkish i cannot change the result.
    return text.size() >= n && CompareStringOrdinal(text.c_str(), static_cast<int>(n), head, static_cast<int>(n), TRUE) ==
                                   CSTR_EQUAL;
}

// A short text value (260 bytes at most), environment references expanded.
std::wstring ReadShortValue(HKEY root, const wchar_t* path, const wchar_t* name)
{
    qb::UniqueRegKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    // 131 characters against the 260 bytes (130 characters) offered to the query: the last element
    // stays zero whatever is read.
    wchar_t buffer[131] = {};
    DWORD type = 0, size = 260;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    // `size` is in bytes and may include a terminator; wcsnlen stops at the terminator, or at the
    // end of the data when none was stored.
    std::wstring value(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH];
        DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded, MAX_PATH);
        // The call returns the length needed, terminator included. More than MAX_PATH means the
        // text did not fit, and an empty value is returned instead of a cut path.
        value = (n > 0 && n <= MAX_PATH) ? expanded : L"";
    }
    return value;
}

std::wstring Unquoted(std::wstring path)
{
    // Only a matching pair is removed; the length test keeps a single quote mark from counting as
    // both ends.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    return path;
}

// {drive of the Windows folder}\Program Files\Internet Explorer\iexplore.exe
std::wstring IeOnWindowsDrive()
{
    wchar_t windows[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n < 3 || n >= MAX_PATH) return {};
    return std::wstring(windows, 3) + L"Program Files\\Internet Explorer\\iexplore.exe";
}

// Internet Explorer from its App Paths entry, else under Program Files.
std::wstring FindInternetExplorer()
{
    // The null value name reads the key's default value, which may be quoted. An entry whose file
    // is gone leads on to the Program Files folder.
    std::wstring path = Unquoted(ReadShortValue(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", nullptr));
    if (FileExists(path)) return path;
    std::wstring programFiles;
    if (qb::GetSpecialFolder(kCsidlProgramFiles, false, programFiles)) {
        path = qb::WithTrailingBackslash(programFiles) + L"Internet Explorer\\iexplore.exe";
        if (FileExists(path)) return path;
    }
    return {};
}

// The open verb, then Internet Explorer on the Windows drive.
bool ShellOpenOrIe(const std::wstring& url, const BrowserLaunchOps& ops)
{
    if (ops.ShellOpen(url)) return true;
    std::wstring ie = IeOnWindowsDrive();
    // The path is not checked beforehand; the result of StartProcess tells whether it was usable.
    return !ie.empty() && ops.StartProcess(ie, url);
}

std::wstring ExeNameOf(const std::wstring& exeFile)
{
    // The snapshot reports bare names on Windows; a path reported elsewhere
    // is cut to its name.
    std::wstring name = GetFileNamePart(exeFile);
    return name.empty() ? exeFile : name;
}

bool IsKnownBrowser(const std::wstring& name)
{
    for (const std::wstring& browser : KnownBrowserNames()) {
        // The whole name must match apart from case: Chrome.EXE is accepted, mychrome.exe is not.
        if (CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), browser.c_str(),
                                 static_cast<int>(browser.size()), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

std::wstring ProcessImagePath(DWORD processId)
{
    qb::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    wchar_t path[MAX_PATH] = {};
    // Holds the buffer's capacity going in and the path length without terminator coming out.
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
    return std::wstring(path, size);
}

} // namespace

std::vector<RunningProcess> ListRunningProcesses()
{
    std::vector<RunningProcess> list;
    // A failed snapshot is INVALID_HANDLE_VALUE, not null as with OpenProcess.
    qb::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return list;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        list.push_back({entry.th32ProcessID, entry.szExeFile});
    return list;
}

const std::vector<std::wstring>& KnownBrowserNames()
{
    static const std::vector<std::wstring> names = {
        L"chrome.exe",      L"360se.exe",  L"sogouexplorer.exe", L"qqbrowser.exe", L"firefox.exe",  L"opera.exe",
        L"qbie.exe",        L"scie.exe",   L"maxthon.exe",       L"360chrome.exe", L"baidubrowser.exe",
        L"iexplore.exe",    L"safari.exe", L"twchrome.exe",      L"spark.exe",     L"theworld.exe"};
    return names;
}

BrowserLaunchOps SystemBrowserLaunchOps()
{
    BrowserLaunchOps ops;
    ops.ShellOpen = [](const std::wstring& url) {
        // The open verb may run shell extensions, which want COM on the thread.
        qb::ScopedCom com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success by a value above 32; smaller values are error codes, not
        // handles.
        return result > 32;
    };
    ops.StartProcess = [](const std::wstring& path, const std::wstring& arguments) {
        return ::StartProcess(path, arguments, false, 0);
    };
    ops.OpenDocument = [](const std::wstring& target) { return ::OpenDocument(target); };
    ops.DefaultBrowserCommand = [] { return ReadShortValue(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", nullptr); };
    ops.ListProcesses = &ListRunningProcesses;
    ops.ImagePath = &ProcessImagePath;
    return ops;
}

bool IsWebAddress(const std::wstring& url)
{
    if (url.size() > kMaxUrlLength) return false;
    size_t schemeLength = StartsWithIgnoringCase(url, L"http://")    ? 7
                          : StartsWithIgnoringCase(url, L"https://") ? 8
                                                                     : 0;
    if (schemeLength == 0 || url.size() == schemeLength) return false;
    for (wchar_t c : url)
        if (c <= L' ' || c == L'"' || c == 0x7F) return false;
    return true;
}

// Takes the text between the first two quote marks, in lower case: "C:\Apps\B.exe" -- "%1" has
// them at 0 and 14 and gives c:\apps\b.exe. A command without a quoted part gives an empty path,
// which the caller treats as no default browser.
std::wstring BrowserPathFromCommand(const std::wstring& command)
{
    std::wstring lower = qb::ToLower(command);
    size_t first = lower.find(L'"');
    if (first == std::wstring::npos) return {};
    size_t second = lower.find(L'"', first + 1);
    if (second == std::wstring::npos) return {};
    return lower.substr(first + 1, second - first - 1);
}

bool OpenUrlInDefaultBrowser(const std::wstring& url) { return OpenUrlInDefaultBrowser(url, SystemBrowserLaunchOps()); }

bool OpenUrlInDefaultBrowser(const std::wstring& url, const BrowserLaunchOps& ops)
{
    if (!IsWebAddress(url)) return false;
    // The registered path only shows that a default browser is present; the address itself is
    // opened through the open verb, not by starting that file.
    if (FileExists(BrowserPathFromCommand(ops.DefaultBrowserCommand()))) return ShellOpenOrIe(url, ops);
    std::wstring ie = FindInternetExplorer();
    // The outcome is final: if Internet Explorer was found but does not start, the open verb is
    // not tried.
    if (!ie.empty()) return ops.StartProcess(ie, url);
    return ShellOpenOrIe(url, ops);
}

bool OpenUrlInRunningBrowser(const std::wstring& url) { return OpenUrlInRunningBrowser(url, SystemBrowserLaunchOps()); }

bool OpenUrlInRunningBrowser(const std::wstring& url, const BrowserLaunchOps& ops)
{
    if (!IsWebAddress(url)) return false;
    // The first known browser in snapshot order wins, not the first in KnownBrowserNames.
    for (const RunningProcess& process : ops.ListProcesses()) {
        if (!IsKnownBrowser(ExeNameOf(process.ExeFile))) continue;
        // A browser whose path cannot be read (another user's, or gone) is passed over.
        std::wstring path = ops.ImagePath(process.Id);
        // Starts the same executable with the address as its argument. A failure here is returned
        // as it is, without trying other browsers or OpenDocument.
        if (!path.empty()) return ops.StartProcess(path, url);
    }
    return ops.OpenDocument(url);
}
