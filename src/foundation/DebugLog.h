#pragma once
// The process-wide diagnostic log: one line per call, with time and thread,
// appended to the file named by SetDebugLogPath (by default nowhere) and sent
// to the debugger. Tests and tools may read it; nothing depends on it.
#include <string>

namespace qb {

void SetDebugLogPath(const std::wstring& path);
std::wstring GetDebugLogPath();
void DebugLog(const wchar_t* format, ...);

} // namespace qb
