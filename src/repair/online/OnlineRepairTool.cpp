/*
 * Runs one online repair from configuration to started program. RunOnlineRepairTool() loads the
 * ini file into a RepairConfiguration, which FetchConfiguration() updates from the server and
 * ObtainRepairProgram() completes with the path of a checked executable. The two steps need that
 * order, since the second downloads from the address the first may have changed. What they learn
 * is written back to the ini file as they go, so a later run can reuse a program already
 * downloaded.
 */
#include "repair/online/OnlineRepairTool.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <urlmon.h>

#include <random>

#include "foundation/BaseConfigure.h"
#include "foundation/DebugLog.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/SystemInfo.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "repair/model/RepairConfigure.h"
#include "repair/online/RepairConfigDocument.h"

namespace qb::repair {
namespace {

// The configuration is a few hundred bytes; anything far larger is not one.
constexpr LONGLONG kMaxConfigBytes = 1 << 20;

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

std::wstring ReadString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, const std::wstring& file)
{
    wchar_t buffer[4096] = {};
    DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer, 4096, file.c_str());
    return std::wstring(buffer, n);
}

void WriteString(const wchar_t* section, const wchar_t* key, const std::wstring& value, const std::wstring& file)
{
    WritePrivateProfileStringW(section, key, value.c_str(), file.c_str());
}

void WriteNumber(const wchar_t* section, const wchar_t* key, int value, const std::wstring& file)
{
    WriteString(section, key, std::to_wstring(value), file);
}

// Gives a five-digit number for the query string, so that a cache does not answer with an older
// copy. The engine is seeded once per process and moves on with each call.
int CacheBuster()
{
    static std::mt19937 engine(std::random_device{}() ^ GetTickCount());
    return std::uniform_int_distribution<int>(10000, 99999)(engine);
}

std::wstring TempFolder(const OnlineRepairEnvironment& env)
{
    if (!env.tempFolder.empty()) return env.tempFolder;
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, buffer);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

// The file's presence decides the result and the HRESULT is just logged. A caller that reuses a
// file name has to delete the old file first, or it would count as downloaded.
bool Download(const std::wstring& url, const std::wstring& file)
{
    HRESULT hr = URLDownloadToFileW(nullptr, url.c_str(), file.c_str(), 0, nullptr);
    if (FAILED(hr)) DebugLog(L"online repair: download of %ls failed (0x%08lx)", url.c_str(), hr);
    return Exists(file);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxConfigBytes) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read, with no bytes, and is left for the parser to refuse. Otherwise
    // a short read fails.
    return bytes.empty() ||
           (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
}

bool FetchConfiguration(RepairConfiguration& config, const OnlineRepairEnvironment& env)
{
    const int r = CacheBuster();
    const std::wstring url = config.serverUrl + kConfigPath + L"?" + std::to_wstring(r);
    // The number serves twice: with 48213 the query is "?48213" and the local file is
    // "QbRepair48213" in the temp folder.
    const std::wstring local = TempFolder(env) + L"Qb" + L"Repair" + std::to_wstring(r);
    // The configuration names the program we start: it comes as safely as that.
    if (!IsSafeProgramSource(url)) {
        DebugLog(L"online repair: the configuration server %ls is not reached over TLS", config.serverUrl.c_str());
        return false;
    }
    if (!Download(url, local)) return false;

    std::string text;
    RepairConfigValues values;
    if (!ReadWholeFile(local, text)) return false;
    ScrambleRepairConfig(text);
    if (!ParseRepairConfig(text, values)) {
        DebugLog(L"online repair: the configuration from %ls is unreadable", url.c_str());
        return false;
    }
    DeleteFileW(local.c_str());
    // The server can turn the flag on but not off: an answer other than "true" leaves the value
    // from the ini file. The address is replaced whenever its element is present, even by an empty
    // one.
    if (values.openTrue) config.open = true;
    if (values.hasUrl) config.repairUrl = values.repairUrl;
    WriteNumber(L"Repair", L"updateDate", GetTodayNumber(), config.iniPath);
    WriteString(L"Repair", L"Open", config.open ? L"1" : L"0", config.iniPath);
    WriteString(L"Repair", L"RepairExeUrl", config.repairUrl, config.iniPath);
    return true;
}

bool ObtainRepairProgram(RepairConfiguration& config, const OnlineRepairEnvironment& env)
{
    // A program remembered from an earlier run ends the step here, with no download, no count and
    // no report.
    if (IsExecutableImage(config.repairExePath)) return true;

    const int r = CacheBuster();
    const std::wstring local = TempFolder(env) + L"Quorbalin" + L"Repair.exe";
    // A leftover from an earlier run must not pass for this download.
    DeleteFileW(local.c_str());
    // Only the web, and only where nobody on the way could swap what comes:
    // a configuration must not make us copy and start a local or share file.
    bool downloaded = IsSafeProgramSource(config.repairUrl) && Download(config.repairUrl + L"?" + std::to_wstring(r), local);
    const int times = static_cast<int>(GetPrivateProfileIntW(L"DoRepair", L"DownTimes", 0, config.iniPath.c_str()));
    // Counts attempts and not successes: a refused address or a failed download also takes a
    // stored 2 to 3.
    WriteNumber(L"DoRepair", L"DownTimes", times + 1, config.iniPath);
    if (downloaded && !IsExecutableImage(local)) {
        // An error page or an empty answer is no program: never start it.
        DebugLog(L"online repair: the download is not a program");
        DeleteFileW(local.c_str());
        downloaded = false;
    }
    // The path is stored after the image check and before the report, so if the report times out
    // the next run can find the program and skip the download.
    if (downloaded) {
        config.repairExePath = local;
        WriteString(L"Repair", L"RepairExePath", local, config.iniPath);
    }

    Sleep(env.reportDelayMs);
    const std::wstring report = L"\"" + env.installDir + L"QbCore.exe\" UpDownRepair " + (downloaded ? L"1" : L"0");
    if (RunAndWaitServingWindows(report, env.coreWaitMs) == ServedWait::TimedOut) {
        DebugLog(L"online repair: the core program did not take the report within %lu ms", env.coreWaitMs);
        return false;
    }
    return downloaded && Exists(config.repairExePath);
}

} // namespace

bool IsSafeProgramSource(const std::wstring& url)
{
    // The URI functions get a C string, which ends at the first null character, so text behind one
    // would go unjudged.
    if (url.empty() || url.find(L'\0') != std::wstring::npos) return false;
    // Read as the download reads it, so the host judged is the host reached.
    ComPtr<IUri> uri;
    if (FAILED(CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, uri.put()))) return false;
    DWORD scheme = URL_SCHEME_INVALID;
    if (FAILED(uri->GetScheme(&scheme))) return false;
    if (scheme == URL_SCHEME_HTTPS) return true;
    if (scheme != URL_SCHEME_HTTP) return false;
    DWORD type = Uri_HOST_UNKNOWN;
    BSTR raw = nullptr;
    if (FAILED(uri->GetHostType(&type)) || FAILED(uri->GetHost(&raw)) || !raw) return false;
    std::wstring host = ToLower(std::wstring(raw, SysStringLen(raw)));
    SysFreeString(raw);
    if (type == Uri_HOST_IPV4) return host.rfind(L"127.", 0) == 0;
    if (type == Uri_HOST_IPV6) return host == L"::1" || host == L"[::1]";
    return type == Uri_HOST_DNS && host == L"localhost";
}

bool IsExecutableImage(const std::wstring& path)
{
    if (path.empty()) return false;
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char header[2] = {};
    DWORD got = 0;
    // Both bytes must have been read, so an empty or one-byte file is refused.
    return ReadFile(file.get(), header, sizeof(header), &got, nullptr) && got == 2 && header[0] == 'M' &&
           header[1] == 'Z';
}

RepairConfiguration RepairConfiguration::Load(const std::wstring& configRoot)
{
    RepairConfiguration config;
    config.folder = configRoot + L"Repair\\";
    config.iniPath = configRoot + L"Repair\\Repair.ini";
    // Trailing slashes are removed because kConfigPath starts with one: "host//" becomes "host".
    config.serverUrl = ReadString(kServerSection, kServerKey, kDefaultServer, config.iniPath);
    while (!config.serverUrl.empty() && config.serverUrl.back() == L'/') config.serverUrl.pop_back();
    config.open = GetPrivateProfileIntW(L"Repair", L"Open", 1, config.iniPath.c_str()) == 1;
    config.repairUrl = ReadString(L"Repair", L"RepairExeUrl", L"", config.iniPath);
    config.repairExePath = ReadString(L"Repair", L"RepairExePath", L"null", config.iniPath);
    // Profile writes create a missing ini file but not its folder, so the folder has to be there
    // before the first write.
    EnsureFolder(config.folder);
    return config;
}

OnlineRepairEnvironment OnlineRepairEnvironment::FromConfigure()
{
    CConfigure& configure = CConfigure::GetInstance();
    OnlineRepairEnvironment env;
    env.configRoot = configure.GetCfgRootPath();
    env.installDir = configure.GetInstallDir();
    return env;
}

bool RunOnlineRepairTool(const OnlineRepairEnvironment& env)
{
    // The window is served while the core program is waited for: a second
    // click must not start a second run inside the first.
    static bool running = false;
    if (running) return false;
    running = true;
    // Clears the flag on every way out from here on. It is declared after the check above, so a
    // refused second call leaves the first run's flag set. The flag is a plain bool, so calls have
    // to come from one thread.
    struct Reset {
        ~Reset() { running = false; }
    } reset;
    ScopedCom com;  // the download monikers need COM on this thread
    RepairConfiguration config = RepairConfiguration::Load(env.configRoot);
    if (!FetchConfiguration(config, env)) return false;
    if (!ObtainRepairProgram(config, env)) return false;

    const std::wstring commandLine = L"\"" + config.repairExePath + L"\" ec";
    const auto shell = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", commandLine.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports failure with a value of 32 or less; the program is then started from
    // its path, with "ec" passed separately.
    if (shell <= 32) StartProcess(config.repairExePath, L"ec", false, 0);

    // The day is noted after the start, so a run that gave up earlier leaves RepairDay as it was.
    const int today = GetTodayNumber();
    WriteNumber(L"DoRepair", L"RepairDay", today, config.iniPath);
    WriteNumber(L"DoRepair", L"updateDate", today, config.iniPath);
    WriteString(L"Repair", L"Open", L"1", config.iniPath);
    return true;
}

bool RunOnlineRepairTool() { return RunOnlineRepairTool(OnlineRepairEnvironment::FromConfigure()); }

} // namespace qb::repair
