#pragma once
// Whole-program start measurements shared by the benchmarks: a program is
// started and timed until its first top-level window shows (or has also
// painted), then asked to close.
#include <windows.h>

#include <string>
#include <vector>

namespace bench {

enum class WindowReady { Shown, Painted };

// A steady clock in milliseconds.
double NowMs();

// The first visible, unowned top-level window of process `pid` (with nothing
// left to paint for WindowReady::Painted); null when there is none yet.
HWND ReadyWindowOf(DWORD pid, WindowReady ready);

// Milliseconds from process creation to its first ready window; -1 when the
// program could not start or ended without a window. Waits for the process
// to end, so a program with a single-instance guard can be timed again.
double TimeToWindow(const std::wstring& exe, const std::wstring& args, WindowReady ready);

double Median(std::vector<double> values);
// The smallest value: on a busy machine, the run the others disturbed least.
double Fastest(const std::vector<double>& values);

// The folder above this benchmark's own folder (bin/ for bin/bench/x.exe),
// with a trailing backslash: where the programs under test are.
std::wstring ProgramFolder();

} // namespace bench
