// QbRepair: prepares the configuration, makes crashes silent and runs the
// command its command line names; the only one is the repair window.
#include <windows.h>

#include "foundation/Command.h"
#include "repair/model/RepairConfigure.h"
#include "repair/ui/QuickRunner.h"
#include "repair/ui/RepairUi.h"

namespace {
HINSTANCE g_instance = nullptr;
qb::repair::CNullCmd g_nullCommand;
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    g_instance = instance;
    qb::repair::CConfigure& configure = qb::repair::CConfigure::GetInstance();
    configure.Initialize(instance);
    qb::repair::InstallRepairCrashPolicy(commandLine);
    DispatchCommandLine(commandLine ? commandLine : L"");
    DestroyCommandRegistry();
    // A quick run's worker may still be inside a fix: give it a moment to
    // finish, then end without waiting on a fix that hangs.
    if (!qb::repair::QuickRunner::WaitForStrayWorkers(qb::repair::kWorkerExitWaitMs)) ExitProcess(0);
    return 0;
}
