#pragma once
// QbOffice's start modes: the plain start, the start from the input method's
// status bar and the start from its toolbox. Each guards itself with a named
// single-instance guard, so a second start from the same place does nothing.
#include "foundation/Command.h"

#include <string>

class COfficeCommand : public CCommand {
public:
    // `statisticsEvent` may be null (no extra event).
    COfficeCommand(const wchar_t* name, const wchar_t* guardName, const char* statisticsEvent);
    bool Execute() override;
    const wchar_t* GuardName() const { return guardName_; }

    // What showing the UI means; tests replace it.
    using UiRunner = int (*)();
    static void SetUiRunner(UiRunner runner);

private:
    const wchar_t* guardName_;
    const char* statisticsEvent_;
};

class CNullCmd : public COfficeCommand {
public:
    CNullCmd() : COfficeCommand(L"", L"QuorbalinNullCmd", nullptr) {}
};
class CRunByStatusBarCmd : public COfficeCommand {
public:
    CRunByStatusBarCmd() : COfficeCommand(L"ByStatusBar", L"QuorbalinByStatusBar", "SOFCNUM") {}
};
class CRunByToolboxCmd : public COfficeCommand {
public:
    CRunByToolboxCmd() : COfficeCommand(L"ByToolbox", L"QuorbalinByToolbox", "TOFCNUM") {}
};

// The three registered commands (static objects of the program).
CNullCmd& NullCommand();
CRunByStatusBarCmd& StatusBarCommand();
CRunByToolboxCmd& ToolboxCommand();
