#pragma once
// The repair tool's one command: the repair window, one instance at a time.
#include <windows.h>

#include "foundation/Command.h"

namespace qb::repair {

inline constexpr wchar_t kInstanceGuardName[] = L"QuorbalinQbRepair";

class CNullCmd : public CCommand {
public:
    CNullCmd() : CCommand(L"") {}
    bool Execute() override;
};

// Runs the repair window until it closes; false when another instance runs
// or the window could not be made.
bool RunRepairUi(HINSTANCE instance);

// How long the process waits at exit for a quick run's worker to leave its fix.
inline constexpr DWORD kWorkerExitWaitMs = 1500;

} // namespace qb::repair
