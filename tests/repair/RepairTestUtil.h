#pragma once
// Small helpers shared by the repair tool's tests.
#include <windows.h>

#include <string>

#include "foundation/Text.h"
#include "support/TestSandbox.h"

namespace repairtest {

// INI files of the suite are UTF-16 with a byte-order mark, so that Chinese
// texts survive the private-profile functions.
inline bool WriteUtf16File(const std::wstring& path, const std::wstring& text)
{
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return qbtest::WriteTextFile(path, bytes);
}

inline std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                             const wchar_t* fallback = L"<absent>")
{
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, fallback, buffer, 1024, file.c_str());
    return buffer;
}

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A mapping name of our own for each test process, so tests running side by
// side never share a record.
inline std::wstring UniqueVersion()
{
    return L"test" + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount()) + L".";
}

} // namespace repairtest
