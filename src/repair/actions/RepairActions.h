#pragma once
// The fixes the repair page runs, one plain function each; true means the
// row shows success. Each has a form that takes its environment explicitly
// and one that uses the repair tool's configuration.
#include "repair/actions/FixEnvironment.h"

namespace qb::repair {

// Runs the updater's version check; `newer` tells whether a newer version
// exists. False (newer untouched) when it cannot be run or does not answer in time.
bool CheckNewVersion(const FixEnvironment& env, bool& newer);
bool ReinstallIme(const FixEnvironment& env);
bool RestartLanguageBar(const FixEnvironment& env);
bool ResetLockKeys(const FixEnvironment& env);
bool CheckSuiteFiles(const FixEnvironment& env);
bool ShowStatusBar(const FixEnvironment& env);
bool InstallEudc(const FixEnvironment& env);
bool OpenFeedback(const FixEnvironment& env);
bool CloseStrayWindows(const FixEnvironment& env);
bool NoAction();

bool CheckNewVersion(bool& newer);
bool ReinstallIme();
bool RestartLanguageBar();
bool ResetLockKeys();
bool CheckSuiteFiles();
bool ShowStatusBar();
bool InstallEudc();
bool OpenFeedback();
bool CloseStrayWindows();

// The suite's files CheckSuiteFiles looks for, in order.
extern const wchar_t* const kSuiteFiles[15];

enum class BoundedRunResult { Exited, NotStarted, TimedOut };
// Starts a command line and waits up to `timeoutMs` for it, reading its exit
// code. A program that times out is left running.
BoundedRunResult RunAndWaitBounded(const std::wstring& commandLine, DWORD timeoutMs, DWORD& exitCode);

} // namespace qb::repair
