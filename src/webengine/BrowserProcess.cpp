#include "webengine/BrowserProcess.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "foundation/Text.h"
#include "webengine/EngineLaunch.h"
#include "webengine/PipeTransport.h"
#include "webengine/PrivateFolder.h"

namespace qbwke {
namespace {

constexpr wchar_t kProfilesFolder[] = L"QbWebEngine";
constexpr wchar_t kLockName[] = L"owner.lock";

std::wstring ProfilesRoot()
{
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    return std::wstring(temp, n) + kProfilesFolder + L"\\";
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

BrowserProcess::~BrowserProcess()
{
    End(0);
    RemoveProfile();
}

bool BrowserProcess::Start(const BrowserChoice& browser, std::wstring& error)
{
    std::wstring root = ProfilesRoot();
    if (root.empty()) {
        error = L"no temporary folder";
        return false;
    }
    CreatePrivateFolder(root);  // or it is there from an earlier run
    wchar_t name[64];
    swprintf(name, 64, L"%lu-%lu", GetCurrentProcessId(), GetTickCount());
    profile_ = root + name;
    // What the engine keeps (cookies, the signed-in pages' storage) is ours alone.
    if (!CreatePrivateFolder(profile_)) {
        error = L"cannot create the profile folder " + profile_;
        profile_.clear();
        return false;
    }
    // Held while this run lives; a folder whose lock opens is a leftover.
    lock_.reset(CreateFileW((profile_ + L"\\" + kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));

    const bool linux = browser.kind == BrowserKind::Linux;
    EngineStart start;
    start.program = browser.path;
    start.profile = profile_;
    if (linux) {
        start.switches.push_back(L"--headless");
        // The Linux engine refuses to start as root without this switch.
        if (RunningAsRootUnderWine()) start.switches.push_back(L"--no-sandbox");
    } else {
        start.switches.push_back(L"--headless=new");
    }
    for (const wchar_t* option :
         {L"--no-first-run", L"--no-default-browser-check", L"--disable-extensions", L"--disable-sync",
          L"--disable-background-networking", L"--disable-component-update", L"--disable-default-apps",
          L"--mute-audio", L"--force-device-scale-factor=1", L"--force-color-profile=srgb", L"about:blank"})
        start.switches.push_back(option);
    StartedEngine started;
    if (!(linux ? StartLinuxEngine(start, started, error) : StartWindowsEngine(start, started, error))) return false;
    transport_ = std::make_shared<PipeTransport>(std::move(started.channel));
    process_ = std::move(started.process);
    job_ = std::move(started.job);
    return true;
}

void BrowserProcess::End(unsigned graceMs)
{
    // Its input ends; the engine closes on its own when it sees that.
    if (transport_) transport_->Close();
    transport_.reset();
    if (process_) WaitForSingleObject(process_.get(), graceMs);
    process_.reset();
    job_.reset();  // ends every process of it still running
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

std::vector<std::wstring> BrowserProcess::FindLeftovers(const std::wstring& except)
{
    std::vector<std::wstring> out;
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
        out.push_back(folder);
    } while (FindNextFileW(find.get(), &data));
    return out;
}

} // namespace qbwke
