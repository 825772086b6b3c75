#pragma once
// The fixes the repair page runs, as replaceable functions: the program uses
// the real ones, tests and benchmarks their own.
#include <functional>
#include <string>

namespace qb::repair {

struct RepairFixes {
    // True when the checker ran; `newer` tells whether a newer version exists.
    std::function<bool(bool& newer)> checkNewVersion;
    std::function<bool()> reinstallIme;
    std::function<bool()> restartLanguageBar;
    std::function<bool()> resetLockKeys;
    std::function<bool()> checkSuiteFiles;
    std::function<bool()> showStatusBar;
    std::function<bool()> installEudc;
    std::function<bool()> openFeedback;
    std::function<bool()> closeStrayWindows;
    std::function<bool()> runOnlineRepairTool;
    std::function<bool()> openHomePage;  // the maker's home page in the default browser

    // The real fixes of the repair tool's configuration.
    static RepairFixes System();
    // Every fix succeeds at once and reports no newer version.
    static RepairFixes Succeeding();
};

// The fix of a quick row by its id; true means the row shows success. Runs
// on the worker thread.
bool RunQuickFix(const RepairFixes& fixes, int id);

// Where "去官网" leads.
inline constexpr wchar_t kHomePageUrl[] = L"https://www.quorbalin.com/";

} // namespace qb::repair
