#pragma once
// Makes crashes end the process silently: no critical-error, fault or
// open-file boxes, and an unhandled exception ends the process at once.
#include <string>

void InstallSilentCrashPolicy(const wchar_t* title, const wchar_t* commandLine, const wchar_t* installDir,
                              const wchar_t* cfgRootPath, const wchar_t* internalName);

namespace qb {

// What the policy keeps for a crash report; spaces of the command line become "_".
struct CrashContext {
    std::wstring Title;
    std::wstring CommandLine;
    std::wstring InstallDir;
    std::wstring CfgRootPath;
    std::wstring InternalName;
};
const CrashContext& GetCrashContext();

} // namespace qb
