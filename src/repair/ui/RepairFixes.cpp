#include "repair/ui/RepairFixes.h"

#include "foundation/BrowserLaunch.h"
#include "repair/actions/RepairActions.h"
#include "repair/online/OnlineRepairTool.h"

namespace qb::repair {

RepairFixes RepairFixes::System()
{
    RepairFixes f;
    f.checkNewVersion = [](bool& newer) { return CheckNewVersion(newer); };
    f.reinstallIme = [] { return ReinstallIme(); };
    f.restartLanguageBar = [] { return RestartLanguageBar(); };
    f.resetLockKeys = [] { return ResetLockKeys(); };
    f.checkSuiteFiles = [] { return CheckSuiteFiles(); };
    f.showStatusBar = [] { return ShowStatusBar(); };
    f.installEudc = [] { return InstallEudc(); };
    f.openFeedback = [] { return OpenFeedback(); };
    f.closeStrayWindows = [] { return CloseStrayWindows(); };
    f.runOnlineRepairTool = [] { return RunOnlineRepairTool(); };
    f.openHomePage = [] { return OpenUrlInDefaultBrowser(kHomePageUrl); };
    return f;
}

// Leaves `newer` false, so quick row 0 counts as up to date and succeeds.
RepairFixes RepairFixes::Succeeding()
{
    RepairFixes f;
    auto ok = [] { return true; };
    f.checkNewVersion = [](bool& newer) { newer = false; return true; };
    f.reinstallIme = f.restartLanguageBar = f.resetLockKeys = f.checkSuiteFiles = f.showStatusBar = ok;
    f.installEudc = f.openFeedback = f.closeStrayWindows = f.runOnlineRepairTool = f.openHomePage = ok;
    return f;
}

namespace {
// Calling an empty std::function would throw; an unset slot counts as a failed fix instead.
bool Call(const std::function<bool()>& fix) { return fix ? fix() : false; }
} // namespace

// Rows 1, 2, 4 and 8 show success whatever their fix returned; rows 6 and 10 pass the result on.
// Row 0 succeeds only if the checker ran and found nothing newer.
bool RunQuickFix(const RepairFixes& fixes, int id)
{
    switch (id) {
    case 0: {
        bool newer = false;
        if (!fixes.checkNewVersion || !fixes.checkNewVersion(newer)) return false;
        return !newer;
    }
    case 1: Call(fixes.reinstallIme); return true;
    case 2: Call(fixes.restartLanguageBar); return true;
    case 4: Call(fixes.resetLockKeys); return true;
    case 6: return Call(fixes.checkSuiteFiles);
    case 8: Call(fixes.showStatusBar); return true;
    case 10: return Call(fixes.installEudc);
    default: return NoAction();
    }
}

} // namespace qb::repair
