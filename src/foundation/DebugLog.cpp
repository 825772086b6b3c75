/*
 * Formats a message, adds time and thread number, sends the line to the debugger and, if a path is
 * set, appends it to that file as UTF-8. One mutex guards both the path and the file writing.
 */
#include "foundation/DebugLog.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/Text.h"

namespace qb {
namespace {

std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring& LogPath()
{
    static std::wstring path;
    return path;
}

} // namespace

void SetDebugLogPath(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(LogLock());
    LogPath() = path;
}

std::wstring GetDebugLogPath()
{
    std::lock_guard<std::mutex> guard(LogLock());
    return LogPath();
}

void DebugLog(const wchar_t* format, ...)
{
    wchar_t message[1024];
    va_list args;
    va_start(args, format);
    int n = vswprintf(message, 1024, format, args);
    va_end(args);
    // A negative result also covers a message that does not fit the 1024 characters.
    if (n < 0) wcscpy(message, L"(log line too long)");

    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t line[1100];
    swprintf(line, 1100, L"%02u:%02u:%02u.%03u [%lu] %ls\r\n", now.wHour, now.wMinute, now.wSecond,
             now.wMilliseconds, GetCurrentThreadId(), message);
    OutputDebugStringW(line);

    // Held until the file is closed, so threads of this process write their lines one after
    // another. The file is reopened for each line.
    std::lock_guard<std::mutex> guard(LogLock());
    if (LogPath().empty()) return;
    HANDLE file = CreateFileW(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string utf8 = WideToUtf8(line);
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace qb
