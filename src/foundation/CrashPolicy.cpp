/*
 * Turns off the system's error boxes, installs a last-resort exception filter and stores the
 * details passed in by the caller. The details sit in one static object, which the public getter
 * exposes read-only.
 */
#include "foundation/CrashPolicy.h"

#include <windows.h>

namespace {

qb::CrashContext& Context()
{
    static qb::CrashContext context;
    return context;
}

// This return value makes Windows end the process without showing its fault box.
LONG WINAPI EndSilently(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

} // namespace

namespace qb {
const CrashContext& GetCrashContext() { return Context(); }
} // namespace qb

void InstallSilentCrashPolicy(const wchar_t* title, const wchar_t* commandLine, const wchar_t* installDir,
                              const wchar_t* cfgRootPath, const wchar_t* internalName)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    qb::CrashContext& context = Context();
    // A std::wstring must not be assigned a null pointer, so null becomes empty text.
    context.Title = title ? title : L"";
    context.CommandLine = commandLine ? commandLine : L"";
    for (auto& c : context.CommandLine)
        if (c == L' ') c = L'_';
    context.InstallDir = installDir ? installDir : L"";
    context.CfgRootPath = cfgRootPath ? cfgRootPath : L"";
    context.InternalName = internalName ? internalName : L"";
    SetUnhandledExceptionFilter(EndSilently);
}
