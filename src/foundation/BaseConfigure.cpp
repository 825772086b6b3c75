/*
 * Finds the installation, the configuration folders and the INI files once, then serves setting
 * reads and writes from them. CBaseConfigure::Init runs its steps in a fixed order, because later
 * steps read members that earlier ones fill: the module and install folders feed the search for
 * the configuration folders, and the root folder feeds the INI paths. Each search tries its
 * sources in turn and ends in a built-in default. Beneath it, the special-folder functions answer
 * for the console user when the process runs in the system profile. The derived classes build
 * further paths on the resolved root.
 */
#include "foundation/BaseConfigure.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <mutex>

#include "foundation/DebugLog.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace {

constexpr int kCsidlCommonFiles = 0x2B;
constexpr int kCsidlProgramFiles = 0x26;
constexpr int kCsidlAppData = 0x1A;
const wchar_t kProduct[] = L"Quorbalin";
// Doubles as the "not set" mark: ResolveSpreader goes on to the next source while the value still
// equals this text.
const wchar_t kDefaultSpreader[] = L"guanf";
const wchar_t kInfoIni[] = L"QuorbalinInfo.ini";

// Function-local, so the object exists on first use, whatever the order of static initialisation.
// An empty function means that no override is installed.
qb::SpecialFolderOverride& FolderOverride()
{
    static qb::SpecialFolderOverride resolver;
    return resolver;
}

bool FolderExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing path would
    // pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::wstring& path) { return !path.empty() && PathFileExistsW(path.c_str()); }

// A stored folder value is taken as it stands: the suite's other programs glue
// file names straight onto the same value, so adding a separator here would
// send us to other files than theirs. Too long for a MAX_PATH buffer: refused.
std::wstring UsableFolder(const std::wstring& value)
{
    // MAX_PATH counts the terminator, so 259 characters is the longest value accepted.
    if (value.size() >= MAX_PATH) return {};
    return value;
}

std::wstring CommonSettingsFile()
{
    std::wstring common;
    // An empty result tells the callers to leave this source out.
    if (!qb::GetSpecialFolder(kCsidlCommonFiles, false, common)) return {};
    return qb::WithTrailingBackslash(common) + L"Quorbalin\\Quorbalin.ini";
}

std::wstring ProgramFilesInstallDir()
{
    std::wstring programFiles;
    if (!qb::GetSpecialFolder(kCsidlProgramFiles, false, programFiles)) return {};
    return qb::WithTrailingBackslash(programFiles) + L"QuorbalinInput\\";
}

// HKEY_LOCAL_MACHINE\SOFTWARE\Quorbalin "InstallPath", in the view the 32-bit
// suite writes; a value that does not fit 520 bytes is refused.
std::wstring RegistryInstallPath()
{
    qb::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorbalin", 0, KEY_READ | KEY_WOW64_32KEY, key.put()) !=
        ERROR_SUCCESS)
        return {};
    // One element more than the byte limit below allows for. A value that fills all 520 bytes puts
    // the terminator at index 520 / 2 = 260, the last element; registry strings need not be stored
    // with one.
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
        ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    buffer[bytes / sizeof(wchar_t)] = L'\0';
    return buffer;
}

bool IsInstallFolder(const std::wstring& candidate)
{
    return !candidate.empty() && FolderExists(candidate) && PathExists(candidate + L"QbConfig.exe");
}

} // namespace

namespace qb {

std::wstring WithTrailingBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

bool EnsureFolder(const std::wstring& folder)
{
    if (folder.empty()) return false;
    if (PathFileExistsW(folder.c_str())) return true;
    int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // The "already exists" codes count as success because another process may create the folder
    // between the test above and this call.
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || result == ERROR_FILE_EXISTS;
}

void SetSpecialFolderOverride(SpecialFolderOverride resolver) { FolderOverride() = std::move(resolver); }

bool GetSpecialFolder(int csidl, bool create, std::wstring& folder)
{
    folder.clear();
    // An installed override decides alone: when it fails, the system is not asked. It receives the
    // csidl as the caller gave it, before the 64-bit mapping below, and is not told about
    // `create`.
    if (FolderOverride()) return FolderOverride()(csidl, folder) && !folder.empty();
#ifdef _WIN64
    // The suite is 32-bit: a 64-bit build must look where it installs.
    if (csidl == kCsidlProgramFiles) csidl = CSIDL_PROGRAM_FILESX86;
    if (csidl == kCsidlCommonFiles) csidl = CSIDL_PROGRAM_FILES_COMMONX86;
#endif
    wchar_t buffer[MAX_PATH] = {};
    if (!GetFolderAsConsoleUser(nullptr, buffer, csidl, create ? TRUE : FALSE)) return false;
    folder = buffer;
    return !folder.empty();
}

std::wstring GetUserDefaultFolder(const std::wstring& name)
{
    std::wstring appData;
    // The application-data folder itself is created if missing; only the subfolder is left to the
    // caller. A result too long for UsableFolder also comes back empty.
    if (!GetSpecialFolder(kCsidlAppData, true, appData)) return {};
    return UsableFolder(WithTrailingBackslash(WithTrailingBackslash(appData) + name));
}

bool IsSystemProfilePath(const std::wstring& path)
{
    std::wstring lower = ToLower(path);
    // The path is lowered first, so these texts must stay in lower case. Only the tail is matched,
    // which covers the system profile under both System32 and SysWOW64.
    return lower.find(L"config\\systemprofile") != std::wstring::npos ||
           lower.find(L"documents and settings\\localservice") != std::wstring::npos;
}

} // namespace qb

bool IsSystemProfile()
{
    // Worked out on the first call and kept for the life of the process, a failed query being kept
    // as false. It asks the shell directly: GetFolderAsConsoleUser calls this function, so going
    // through it would re-enter the initialisation still in progress.
    static const bool systemProfile = [] {
        wchar_t buffer[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buffer)))
            return false;
        return qb::IsSystemProfilePath(buffer);
    }();
    return systemProfile;
}

// On success the caller owns the token and must close it. On the session route the calling thread
// is also left impersonating the user, so the caller must call RevertToSelf as well.
bool GetConsoleUserToken(HANDLE& token)
{
    token = nullptr;
    using GetSessionFn = DWORD(WINAPI*)();
    using QueryTokenFn = BOOL(WINAPI*)(ULONG, PHANDLE);
    qb::UniqueModule kernel(LoadLibraryW(L"Kernel32.dll"));
    qb::UniqueModule wts(LoadLibraryW(L"Wtsapi32.dll"));
    if (kernel && wts) {
        auto getSession = reinterpret_cast<GetSessionFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel.get(), "WTSGetActiveConsoleSessionId")));
        auto queryToken = reinterpret_cast<QueryTokenFn>(
            reinterpret_cast<void*>(GetProcAddress(wts.get(), "WTSQueryUserToken")));
        if (getSession && queryToken) {
            DWORD session = getSession();
            HANDLE userToken = nullptr;
            // 0xFFFFFFFF means that no session is attached to the console. WTSQueryUserToken works
            // only for highly privileged callers such as services under the system account; others
            // drop to the shell's token below.
            if (session != 0xFFFFFFFF && queryToken(session, &userToken) && userToken) {
                if (ImpersonateLoggedOnUser(userToken)) {
                    token = userToken;
                    return true;
                }
                // Impersonation failed, so this token is given up before the fall-back overwrites
                // nothing but a null `token`.
                CloseHandle(userToken);
            }
        }
    }
    token = qb::GetExplorerToken();
    return token != nullptr;
}

bool GetFolderAsConsoleUser(HWND window, wchar_t* buffer, int csidl, BOOL create)
{
    if (!buffer) return false;
    buffer[0] = L'\0';
    HANDLE token = nullptr;
    if (IsSystemProfile() && GetConsoleUserToken(token)) {
        HRESULT hr = SHGetFolderPathW(window, csidl | (create ? CSIDL_FLAG_CREATE : 0), token, SHGFP_TYPE_CURRENT,
                                      buffer);
        // Ends the impersonation before anything else runs, whether or not the query succeeded;
        // otherwise the thread would carry on under the user's identity.
        RevertToSelf();
        CloseHandle(token);
        if (SUCCEEDED(hr)) return true;
        buffer[0] = L'\0';
    }
    // The ordinary route for a normal process, and the last resort when no user token was found or
    // the query with it failed. It answers for the account the process runs under.
    return SHGetSpecialFolderPathW(window, buffer, csidl, create) != FALSE;
}

CBaseConfigure::CBaseConfigure()
{
    // Diagnostics go to C:\log\{exe file name}.txt when that folder exists.
    std::wstring exe = qb::GetModulePath(nullptr);
    size_t slash = exe.rfind(L'\\');
    // The leading backslash is kept so the parts join directly: C:\Qb\QbConfig.exe gives
    // \QbConfig.exe and so C:\log\QbConfig.exe.txt.
    std::wstring tail = slash == std::wstring::npos ? L"\\" + exe : exe.substr(slash);
    qb::SetDebugLogPath(L"C:\\log" + tail + L".txt");
}

CBaseConfigure::~CBaseConfigure() = default;

int CBaseConfigure::Init(HMODULE module)
{
    if (Initialized) return 1;
    // Must be set before ResolveModuleDir, which asks for the path of this handle.
    ModuleHandle = module;
    ResolveModuleDir();
    ResolveInstallDir();
    // A failed search leaves the path member untouched and only clears the flag; ApplyDefaults
    // then fills the gap.
    RootPathFound = ResolveCfgFolder(L"CfgRootPath", CfgRootPath);
    UserPathEnabled = true;
    UserPathFound = ResolveCfgFolder(L"CfgUserPath", CfgUserPath);
    ApplyDefaults();
    PrepareConfigFiles();
    ResolveSpreader();
    Initialized = true;
    qb::DebugLog(L"install=%ls root=%ls user=%ls spreader=%ls", InstallDir.c_str(), CfgRootPath.c_str(),
                 CfgUserPath.c_str(), Spreader.c_str());
    return 1;
}

void CBaseConfigure::ResolveModuleDir()
{
    if (!ModuleDir.empty()) return;
    std::wstring path = qb::GetModulePath(ModuleHandle);
    // Without a path for the given module, the folder of the running program stands in.
    if (path.empty()) path = qb::GetModulePath(nullptr);
    size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos) ModuleDir = path.substr(0, slash + 1);
}

void CBaseConfigure::ResolveInstallDir()
{
    std::wstring commonFile = CommonSettingsFile();
    std::wstring fromRegistry = UsableFolder(RegistryInstallPath());
    std::wstring fromCommon =
        commonFile.empty() ? std::wstring() : UsableFolder(qb::ReadProfilePath(commonFile, L"Globals", L"InstallPath"));
    std::wstring fromProgramFiles = ProgramFilesInstallDir();

    // The order is the priority: registry, common settings file, Program Files. A candidate that
    // fails the QbConfig.exe test is passed over, so a stale registry entry does not hide a
    // working installation.
    for (const std::wstring* candidate : {&fromRegistry, &fromCommon, &fromProgramFiles}) {
        if (IsInstallFolder(*candidate)) {
            InstallDir = *candidate;
            return;
        }
    }
    // No folder proves itself: an existing folder named by the common
    // settings file is still the best guess.
    InstallDir = (!fromCommon.empty() && FolderExists(fromCommon)) ? fromCommon : fromProgramFiles;
}

bool CBaseConfigure::ResolveCfgFolder(const wchar_t* key, std::wstring& out) const
{
    std::wstring commonFile = CommonSettingsFile();
    struct Source {
        std::wstring file;
        const wchar_t* section;
    } files[] = {
        {commonFile, L"Globals"},
        {ModuleDir.empty() ? std::wstring() : ModuleDir + kInfoIni, L"AppInfo"},
        {InstallDir.empty() ? std::wstring() : InstallDir + kInfoIni, L"AppInfo"},
    };
    for (const Source& source : files) {
        if (source.file.empty()) continue;
        std::wstring value = UsableFolder(qb::ReadProfilePath(source.file, source.section, key));
        // The value must name something that exists; a stale entry lets the search go on to the
        // next file and finally to the store.
        if (PathExists(value)) {
            out = value;
            return true;
        }
    }
    std::wstring value = UsableFolder(ReadStoreValue(kProduct, L"AppInfo", key, L""));
    if (PathExists(value)) {
        out = value;
        return true;
    }
    return false;
}

void CBaseConfigure::ApplyDefaults()
{
    // A folder inside the system account's profile counts as not found, even if it exists, and is
    // replaced by one under the console user's application data.
    if (qb::IsSystemProfilePath(CfgRootPath)) RootPathFound = false;
    if (qb::IsSystemProfilePath(CfgUserPath)) UserPathFound = false;
    if (!RootPathFound) CfgRootPath = qb::GetUserDefaultFolder(L"QuorbalinIME");
    if (!UserPathFound) CfgUserPath = qb::GetUserDefaultFolder(L"QuorbalinIME.users");
}

void CBaseConfigure::PrepareConfigFiles()
{
    // Relies on ApplyDefaults having settled CfgRootPath.
    std::wstring configDir = CfgRootPath + L"Config\\";
    if (!PathFileExistsW(configDir.c_str())) qb::EnsureFolder(configDir);
    UseVestigeIniPath = configDir + L"UseVestige.ini";
    CacheIniPath = configDir + L"Cache.ini";

    std::wstring shxl = qb::GetUserDefaultFolder(L"ShxlPath");
    if (!shxl.empty() && !PathFileExistsW(shxl.c_str())) qb::EnsureFolder(shxl);
    ShxlCacheIniPath = shxl + L"Cache.ini";
}

void CBaseConfigure::ResolveSpreader()
{
    InfoIniPath = InstallDir + kInfoIni;
    Spreader = ReadStoreValue2(kProduct, L"AppInfo", L"Spreader", kDefaultSpreader);
    // A source that explicitly holds the default cannot be told from one without the entry, so
    // both lead on to the next source. The last step reads UseVestigeIniPath, which is why
    // PrepareConfigFiles has to run earlier.
    if (Spreader == kDefaultSpreader)
        Spreader = qb::ReadProfileString(InfoIniPath, L"AppInfo", L"Spreader", kDefaultSpreader);
    if (Spreader == kDefaultSpreader && !ModuleDir.empty())
        Spreader = qb::ReadProfileString(ModuleDir + kInfoIni, L"AppInfo", L"Spreader", kDefaultSpreader);
    if (Spreader == kDefaultSpreader) Spreader = ReadVestigeString(L"AppInfo", L"Spreader", kDefaultSpreader);
}

std::wstring CBaseConfigure::GetSpreaderPrefix() const
{
    // With "partner000001" the prefix is "partner"; the default "guanf" has five characters and
    // gives an empty prefix, as does any text of exactly six.
    if (Spreader.size() < 6) return {};
    return Spreader.substr(0, Spreader.size() - 6);
}

int CBaseConfigure::ReadInfoInt(const std::wstring& section, const std::wstring& key, int defaultValue) const
{
    std::wstring defaultText = std::to_wstring(defaultValue);
    std::wstring text = qb::ReadProfileString(InfoIniPath, section, key, defaultText);
    // The comparison is on text. With a default of 5, a file entry of 7 is used at once, while a
    // file entry of 5 looks unset and a different value in the store wins.
    if (text == defaultText) text = ReadStoreValue2(kProduct, section, key, defaultText);
    return qb::ParseIntOr(text, defaultValue);
}

void CBaseConfigure::WriteInfoInt(const std::wstring& section, const std::wstring& key, int value) const
{
    WriteInfoString(section, key, std::to_wstring(value));
}

bool CBaseConfigure::WriteInfoString(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& text) const
{
    // Both places are written even if the first write fails, because the readers consult both.
    bool stored = WriteStoreValue(kProduct, section, key, text);
    bool written = WritePrivateProfileStringW(section.c_str(), key.c_str(), text.c_str(), InfoIniPath.c_str()) != FALSE;
    return stored && written;
}

std::wstring CBaseConfigure::ReadVestigeString(const std::wstring& section, const std::wstring& key,
                                               const std::wstring& defaultValue) const
{
    std::wstring text = qb::ReadProfileString(UseVestigeIniPath, section, key, defaultValue);
    if (text == defaultValue) text = ReadStoreValue(kProduct, section, key, defaultValue);
    return text;
}

int CBaseUserInfoConfigure::Init(HMODULE module)
{
    // Leaves the user-data paths empty; PrepareUserInfoPaths fills them in a separate call.
    CBaseConfigure::Init(module);
    return 1;
}

void CBaseUserInfoConfigure::PrepareUserInfoPaths()
{
    // A folder set beforehand is kept. Otherwise the root is used, so Init must have run by now.
    if (UserDataDir.empty()) UserDataDir = CfgRootPath;
    UserInfoIniPath = UserDataDir + L"UserInfo.ini";
    UserPortraitDir = UserDataDir + L"UserPortrait\\";
    if (!PathFileExistsW(UserPortraitDir.c_str())) qb::EnsureFolder(UserPortraitDir);
}

std::wstring CBaseUserInfoConfigure::ReadUserInfoString(const std::wstring& section, const std::wstring& key,
                                                        const std::wstring& defaultValue) const
{
    // Needs PrepareUserInfoPaths first, which sets this file path. A file value equal to the
    // default passes the question on to the store.
    std::wstring text = qb::ReadProfileString(UserInfoIniPath, section, key, defaultValue);
    if (text == defaultValue) text = ReadStoreValue(kProduct, section, key, defaultValue);
    return text;
}

const std::wstring& CBaseExConfigure::GetConfigIniPath()
{
    // Call only after Init: the first result is kept, so a path built from an empty root would
    // stay for good.
    if (ConfigIniPath.empty()) ConfigIniPath = GetCfgRootPath() + L"Config\\Config.ini";
    return ConfigIniPath;
}
