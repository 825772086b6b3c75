#include "Office/shell/OfficeCommands.h"

#include "Office/services/Configure.h"
#include "Office/services/UsageReporter.h"
#include "foundation/SingleInstanceGuard.h"

namespace {

int DefaultUiRunner();
COfficeCommand::UiRunner g_uiRunner = nullptr;

// Constructed before the entry point runs; each registers itself by name.
CNullCmd g_nullCmd;
CRunByStatusBarCmd g_statusBarCmd;
CRunByToolboxCmd g_toolboxCmd;

} // namespace

// Defined with the UI run; declared here so commands need not see the toolkit.
int RunOfficeUiForCommand();

namespace {
int DefaultUiRunner() { return RunOfficeUiForCommand(); }
} // namespace

CNullCmd& NullCommand() { return g_nullCmd; }
CRunByStatusBarCmd& StatusBarCommand() { return g_statusBarCmd; }
CRunByToolboxCmd& ToolboxCommand() { return g_toolboxCmd; }

void COfficeCommand::SetUiRunner(UiRunner runner) { g_uiRunner = runner; }

COfficeCommand::COfficeCommand(const wchar_t* name, const wchar_t* guardName, const char* statisticsEvent)
    : CCommand(name), guardName_(guardName), statisticsEvent_(statisticsEvent)
{
}

bool COfficeCommand::Execute()
{
    SingleInstanceGuard guard(guardName_);
    if (guard.AlreadyRunning()) return false;
    if (statisticsEvent_) UsageReporter::GetInstance()->RecordEvent(statisticsEvent_);
    CConfigure::GetInstance()->PrepareUserInfoPaths();
    (g_uiRunner ? g_uiRunner : &DefaultUiRunner)();
    return true;
}
