#include "webengine/BrowserProcess.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "foundation/Text.h"

namespace qbwke {
namespace {

constexpr wchar_t kProfilesFolder[] = L"QbWebEngine";
constexpr wchar_t kLockName[] = L"owner.lock";
constexpr wchar_t kPortFile[] = L"DevToolsActivePort";

std::wstring ProfilesRoot()
{
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    return std::wstring(temp, n) + kProfilesFolder + L"\\";
}

bool ReadSmallFile(const std::wstring& path, std::string& text)
{
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char buffer[1024];
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) return false;
    text.assign(buffer, read);
    return true;
}

std::wstring Quote(const std::wstring& argument)
{
    // Paths and agents we pass never end in a backslash before the quote.
    return L"\"" + argument + L"\"";
}

bool RunningAsRootUnderWine()
{
    wchar_t user[64];
    DWORD n = GetEnvironmentVariableW(L"USER", user, 64);
    // Without a name we cannot tell: the Linux engine refuses to start as
    // root without this switch, so take the safe side for starting.
    return n == 0 || n >= 64 || std::wstring(user, n) == L"root";
}

} // namespace

bool ParseActivePort(const std::string& text, DevToolsAddress& address)
{
    size_t newline = text.find('\n');
    if (newline == std::string::npos || newline == 0 || newline > 5) return false;
    unsigned long port = 0;
    for (size_t i = 0; i < newline; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (port == 0 || port > 65535) return false;
    std::string path = text.substr(newline + 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.rfind("/devtools/browser/", 0) != 0 || path.size() > 200) return false;
    for (char c : path)
        if (c <= ' ' || c > '~') return false;
    address.port = static_cast<unsigned short>(port);
    address.path = path;
    return true;
}

bool BrowserProcess::Start(const BrowserChoice& browser, std::wstring& error)
{
    std::wstring root = ProfilesRoot();
    if (root.empty()) {
        error = L"no temporary folder";
        return false;
    }
    CreateDirectoryW(root.c_str(), nullptr);
    wchar_t name[64];
    swprintf(name, 64, L"%lu-%lu", GetCurrentProcessId(), GetTickCount());
    profile_ = root + name;
    if (!CreateDirectoryW(profile_.c_str(), nullptr)) {
        error = L"cannot create the profile folder " + profile_;
        profile_.clear();
        return false;
    }
    // Held while this run lives; a folder whose lock opens is a leftover.
    lock_.reset(CreateFileW((profile_ + L"\\" + kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));

    std::wstring dataDir = profile_;
    bool linux = browser.kind == BrowserKind::Linux;
    if (linux) {
        std::string unix = UnixPathOf(profile_);
        if (unix.empty()) {
            error = L"the profile folder has no Unix path";
            return false;
        }
        dataDir = qb::Utf8ToWide(unix);
    }
    // The Linux engine is started through bash (its arguments in single
    // quotes), so its own messages go to a file in its folder and never to our
    // standard handles, which a test runner would wait on while it lives.
    auto quote = [linux](const std::wstring& text) { return linux ? L"'" + text + L"'" : Quote(text); };
    std::wstring program = browser.path;
    std::wstring line;
    if (linux) {
        std::wstring unixProgram = L"/" + browser.path.substr(3);
        for (auto& c : unixProgram)
            if (c == L'\\') c = L'/';
        for (const std::wstring* text : {&unixProgram, &dataDir})
            if (text->find_first_of(L"'\"") != std::wstring::npos) {
                error = L"the engine's paths cannot be passed to the shell";
                return false;
            }
        program = L"Z:\\bin\\bash";
        line = L"exec " + quote(unixProgram) + L" --headless";
        if (RunningAsRootUnderWine()) line += L" --no-sandbox";
    } else {
        line = Quote(browser.path) + L" --headless=new";
    }
    line += L" --remote-debugging-port=0 --remote-debugging-address=127.0.0.1";
    line += L" --user-data-dir=" + quote(dataDir);
    line += L" --no-first-run --no-default-browser-check --disable-extensions --disable-sync"
            L" --disable-background-networking --disable-component-update --disable-default-apps"
            L" --mute-audio --force-device-scale-factor=1 --force-color-profile=srgb about:blank";
    if (linux) {
        // No descriptor of ours goes with it (Wine keeps some open past
        // stderr): a pipe it kept would keep whoever reads our output waiting.
        line = L"for f in /proc/$$/fd/*; do n=${f##*/}; [ $n -gt 2 ] && eval exec $n\\>\\&-; done 2>/dev/null; " + line +
               L" </dev/null >" + quote(dataDir + L"/engine.log") + L" 2>&1";
        line = L"\"Z:\\bin\\bash\" -c \"" + line + L"\"";
    }
    // Otherwise the engine's messages go to a file in its folder through the
    // standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    qb::UniqueFile log(CreateFileW((profile_ + L"\\engine.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    qb::UniqueFile none(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    BOOL inheritHandles = FALSE;
    if (log && none) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = none.get();
        si.hStdOutput = log.get();
        si.hStdError = log.get();
        inheritHandles = TRUE;
    }
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(0);
    if (!CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, inheritHandles,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        error = L"the web engine did not start (" + browser.path + L", error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    // A Linux engine gives no waitable handle; it is closed through the protocol.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

bool BrowserProcess::WaitForAddress(DevToolsAddress& address, unsigned timeoutMs,
                                    const std::function<bool()>& cancelled, std::wstring& error) const
{
    std::wstring file = profile_ + L"\\" + kPortFile;
    ULONGLONG end = GetTickCount64() + timeoutMs;
    do {
        std::string text;
        if (ReadSmallFile(file, text) && ParseActivePort(text, address)) return true;
        if (cancelled && cancelled()) break;
        Sleep(10);
    } while (GetTickCount64() < end);
    error = L"the web engine did not announce its address";
    return false;
}

void BrowserProcess::RemoveProfile()
{
    if (profile_.empty()) return;
    lock_.reset();
    RemoveFolder(profile_);
    profile_.clear();
}

void BrowserProcess::RemoveFolder(const std::wstring& folder)
{
    // Only what lies inside our own profiles root is ever removed.
    std::wstring root = ProfilesRoot();
    if (root.empty() || folder.size() <= root.size() || folder.compare(0, root.size(), root) != 0) return;
    WIN32_FIND_DATAW data;
    qb::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // Never follow a link out of the folder.
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
                else DeleteFileW(path.c_str());
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find.get(), &data));
    }
    find.reset();
    RemoveDirectoryW(folder.c_str());
}

std::vector<BrowserProcess::Leftover> BrowserProcess::FindLeftovers(const std::wstring& except)
{
    std::vector<Leftover> out;
    std::wstring root = ProfilesRoot();
    if (root.empty()) return out;
    WIN32_FIND_DATAW data;
    qb::UniqueFindHandle find(FindFirstFileW((root + L"*").c_str(), &data));
    if (!find) return out;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        std::wstring folder = root + name;
        if (folder == except) continue;
        std::wstring lock = folder + L"\\" + kLockName;
        qb::UniqueFile probe(CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
        if (!probe) {
            DWORD why = GetLastError();
            if (why == ERROR_SHARING_VIOLATION) continue;  // its run is still alive
            // A run that is just making its folder has no lock yet.
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            ULARGE_INTEGER made{{data.ftCreationTime.dwLowDateTime, data.ftCreationTime.dwHighDateTime}};
            ULARGE_INTEGER current{{now.dwLowDateTime, now.dwHighDateTime}};
            if (why == ERROR_FILE_NOT_FOUND && current.QuadPart - made.QuadPart < 60ull * 10000000ull) continue;
        }
        probe.reset();
        Leftover leftover;
        leftover.folder = folder;
        std::string text;
        leftover.hasAddress = ReadSmallFile(folder + L"\\" + kPortFile, text) && ParseActivePort(text, leftover.address);
        out.push_back(std::move(leftover));
    } while (FindNextFileW(find.get(), &data));
    return out;
}

} // namespace qbwke
