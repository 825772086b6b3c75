#pragma once
// The online repair tool: fetches the repair configuration from the download
// server, downloads the full repair program it names (once; "Repair.ini"
// remembers it), reports the download to the suite's core program and starts
// the repair program.
#include <windows.h>

#include <string>

namespace qb::repair {

struct OnlineRepairEnvironment {
    std::wstring configRoot;  // ends with a backslash; "Repair.ini" lives in its folder "Repair"
    std::wstring installDir;  // ends with a backslash; "QbCore.exe" lives here
    std::wstring tempFolder;  // ends with a backslash; empty: the system's temporary folder
    DWORD reportDelayMs = 2000;  // pause before the download report
    DWORD coreWaitMs = 30000;    // how long the report to the core program may take

    // From the repair tool's CConfigure.
    static OnlineRepairEnvironment FromConfigure();
};

// "Repair.ini": where the repair tool keeps what it learnt between runs.
struct RepairConfiguration {
    std::wstring iniPath;
    std::wstring folder;
    std::wstring serverUrl;  // the download server, e.g. "http://host:port"
    bool open = true;
    std::wstring repairUrl;
    std::wstring repairExePath;

    static RepairConfiguration Load(const std::wstring& configRoot);
};

// Section and key of "Repair.ini" that name the download server, and the
// server used when the key is absent.
inline constexpr wchar_t kServerSection[] = L"Repair";
inline constexpr wchar_t kServerKey[] = L"ConfigServer";
inline constexpr wchar_t kDefaultServer[] = L"https://download.quorbalin.com";
inline constexpr wchar_t kConfigPath[] = L"/tessaly/repair/repair.dat";

// Whether a program to be started may come from `url`: over TLS, or over
// plain HTTP from this machine itself (tests, demos). Anything in the clear
// from elsewhere could be swapped on the way.
bool IsSafeProgramSource(const std::wstring& url);

// True when the repair program was started. Runs on the window's thread and
// serves its windows while it waits for the core program; a call made while
// another is under way (a click meanwhile) does nothing and answers false.
bool RunOnlineRepairTool(const OnlineRepairEnvironment& env);
bool RunOnlineRepairTool();

// A file that starts like a Windows executable image ("MZ").
bool IsExecutableImage(const std::wstring& path);

} // namespace qb::repair
