#pragma once
// The configuration object every program builds once at start-up: it finds
// the input method's installation, the configuration root, the per-user folder
// and the settings files, so the rest of the program never searches for them.
// Every folder value ends with a backslash; file names are glued straight on.
#include <windows.h>
#include <functional>
#include <string>

class CBaseConfigure {
public:
    CBaseConfigure();
    virtual ~CBaseConfigure();
    CBaseConfigure(const CBaseConfigure&) = delete;
    CBaseConfigure& operator=(const CBaseConfigure&) = delete;

    // Resolves every folder and file once; a second call does nothing. Returns 1.
    virtual int Init(HMODULE module);

    const std::wstring& GetCfgRootPath() const { return CfgRootPath; }
    const std::wstring& GetInstallDir() const { return InstallDir; }
    const std::wstring& GetUseVestigeIniPath() const { return UseVestigeIniPath; }
    std::wstring GetSpreader() const { return Spreader; }
    // The channel without its last six characters; empty when it is shorter.
    std::wstring GetSpreaderPrefix() const;

    // Value accessors: the INI file first, the registry store when the file
    // only has the default.
    int ReadInfoInt(const std::wstring& section, const std::wstring& key, int defaultValue) const;
    void WriteInfoInt(const std::wstring& section, const std::wstring& key, int value) const;
    // False when either the store or the file could not be written.
    bool WriteInfoString(const std::wstring& section, const std::wstring& key, const std::wstring& text) const;
    std::wstring ReadVestigeString(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& defaultValue) const;

    bool Initialized = false;
    bool RootPathFound = false;
    bool UserPathFound = false;
    bool UserPathEnabled = false;
    HMODULE ModuleHandle = nullptr;
    std::wstring CfgUserPath;
    std::wstring CfgRootPath;
    std::wstring ModuleDir;
    std::wstring InstallDir;
    std::wstring UseVestigeIniPath;
    std::wstring CacheIniPath;
    std::wstring ShxlCacheIniPath;
    std::wstring InfoIniPath;
    std::wstring Spreader;
    bool ExtraFlag = false;

private:
    void ResolveModuleDir();
    void ResolveInstallDir();
    bool ResolveCfgFolder(const wchar_t* key, std::wstring& out) const;
    void ApplyDefaults();
    void PrepareConfigFiles();
    void ResolveSpreader();
};

// QbOffice's configuration base: adds the user-data files.
class CBaseUserInfoConfigure : public CBaseConfigure {
public:
    int Init(HMODULE module) override;
    // Fills UserDataDir (from the root when empty), UserInfoIniPath and
    // UserPortraitDir, creating the portrait folder when missing.
    void PrepareUserInfoPaths();
    std::wstring ReadUserInfoString(const std::wstring& section, const std::wstring& key,
                                    const std::wstring& defaultValue) const;

    std::wstring UserDataDir;
    std::wstring UserInfoIniPath;
    std::wstring UserPortraitDir;
};

// QbRepair's configuration base: adds the settings file path.
class CBaseExConfigure : public CBaseConfigure {
public:
    // {CfgRootPath}Config\Config.ini, built on the first call and kept.
    const std::wstring& GetConfigIniPath();

    std::wstring ConfigIniPath;
    std::wstring ExtraPath1;
    std::wstring ExtraPath2;
    std::wstring ExtraPath3;
    std::wstring ExtraPath4;
};

// Special-folder query that, in a process running under the system account's
// profile, answers for the interactive user. `buffer` holds MAX_PATH characters.
bool GetFolderAsConsoleUser(HWND window, wchar_t* buffer, int csidl, BOOL create);
// Whether this process runs under the system account's profile (asked once).
bool IsSystemProfile();
// A token of the interactive user (impersonated on the session route, or the
// shell's token as a fall-back); false and a null token when there is none.
bool GetConsoleUserToken(HANDLE& token);

namespace qb {

// Whether a path lies inside the system account's profile.
bool IsSystemProfilePath(const std::wstring& path);

// Folder of a special folder (no trailing backslash), like SHGetFolderPath.
// Goes through the override when one is installed (tests redirect folders).
bool GetSpecialFolder(int csidl, bool create, std::wstring& folder);
using SpecialFolderOverride = std::function<bool(int csidl, std::wstring& folder)>;
void SetSpecialFolderOverride(SpecialFolderOverride resolver);

// {interactive user's application data}\{name}\ (not created here); empty
// when the application-data folder cannot be found.
std::wstring GetUserDefaultFolder(const std::wstring& name);

// Appends a backslash unless the text is empty or already ends with one.
std::wstring WithTrailingBackslash(std::wstring folder);
// Creates the folder and any missing parents; true when it exists afterwards.
bool EnsureFolder(const std::wstring& folder);

} // namespace qb
