#include "toolkit/Registration.h"

#include <windows.h>
#include <cstdio>

#include "foundation/DebugLog.h"

namespace qbui {

bool LifetimeMark::Check(const wchar_t* what) const
{
    if (state_ == kAlive) return true;
    qb::DebugLog(L"ui: call into a destroyed %ls", what);
#ifdef QBUI_LIFETIME_CHECKS
    fwprintf(stderr, L"ui: call into a destroyed %ls\n", what);
    fflush(stderr);
    // Not abort(): a program's silent crash policy must not turn this into a quiet exit.
    TerminateProcess(GetCurrentProcess(), kLifetimeFaultExitCode);
#endif
    return false;
}

} // namespace qbui
