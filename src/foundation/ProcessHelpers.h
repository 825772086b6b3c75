#pragma once
// Starting other programs, finding their windows, and small process facts.
#include <windows.h>
#include <string>
#include <vector>

// Shell-starts `file` with `parameters` elevated ("runas" from Vista on).
bool RunElevated(const std::wstring& file, const std::wstring& parameters);
// As RunElevated, but the file and parameters go exactly as given (no
// environment variables expanded); a process that is elevated already starts
// the program itself. With `wait` waits up to `milliseconds` (INFINITE: no
// limit) for the started program to end.
bool RunElevatedAndWait(const std::wstring& file, const std::wstring& parameters, bool wait, DWORD milliseconds);
// Command line: the path alone when `arguments` is empty (so callers may pass a
// whole command line as the path), else "\"path\" arguments". With `wait`,
// waits up to `milliseconds` (<= 0: no limit). True when the process started.
bool StartProcess(const std::wstring& path, const std::wstring& arguments, bool wait, int milliseconds);
// Starts the command line (shorter than MAX_PATH characters, else refused),
// waits for it without limit and reads its exit code.
bool RunAndGetExitCode(const std::wstring& commandLine, DWORD& exitCode);
// Starts the command line and waits for it; non-zero when it was started and
// its handles were closed, 0 when it was not started (or was refused).
BOOL RunAndWait(const std::wstring& commandLine);
// Starts the command line (as RunAndWait) and waits up to `milliseconds` for
// it to end while serving the calling thread's windows, so a window's thread
// stays responsive. A quit message ends the wait early (and is posted again).
enum class ServedWait { NotStarted, Ended, TimedOut };
ServedWait RunAndWaitServingWindows(const std::wstring& commandLine, DWORD milliseconds);
// Opens a file or URL with its associated program; falls back to starting it.
bool OpenDocument(const std::wstring& target);

// Windows 2000, XP, Server 2003 or older.
bool IsPreVista();
// A 32-bit process on 64-bit Windows. The 64-bit build answers true too:
// callers ask it to learn whether Windows is 64-bit.
bool IsWow64();

// Top-level windows with the class and title (null: any), at most 102. With
// `onePerProcess`, one per owning process (its last visible window, else its
// last window) in ascending process-id order. True when any was found.
bool FindProcessWindows(std::vector<HWND>& out, const wchar_t* windowClass, const wchar_t* title,
                        bool onePerProcess);
// Lets lower-integrity processes send `message` to this process's windows
// (add) or withdraws it. False before Vista.
bool AllowWindowMessage(UINT message, bool add);

// File name of the running executable.
std::wstring GetExeFileName();
// Text after the last "\" or, when there is none, after the last "/"; empty
// when neither occurs.
std::wstring GetFileNamePart(const std::wstring& path);

namespace qb {

// Full path of a module (null: the executable), however long; empty on failure.
std::wstring GetModulePath(HMODULE module);
// Starts a command line (no elevation); with `wait` waits without limit and
// gives the exit code in `exitCode` when asked. False when it did not start.
bool RunCommandLine(const std::wstring& commandLine, bool wait, DWORD* exitCode);
// Token of the running "EXPLORER.EXE" (the interactive user's shell); null
// when none can be opened. The caller closes it.
HANDLE GetExplorerToken();
// The explorer user's SID as text ("S-1-5-21-..."); empty when none.
std::wstring GetExplorerUserSid();
// The SID of a token's user as text; empty on failure.
std::wstring GetTokenUserSid(HANDLE token);

} // namespace qb
