/*
 * Copies the display names of installed programs out of the registry once and answers later
 * questions from memory. Take reads one place for the user and two for the machine, and ReadPlace
 * appends the names it finds to the matching list. The queries then search these lists without
 * touching the registry, so later installations show only in a new snapshot.
 */
#include "foundation/UninstallSnapshot.h"

#include "foundation/Win32Handles.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kUninstallKey32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The same reading rule as the one-at-a-time lookup: a text of at most 129
// characters; longer values and other types are not display names.
bool ReadDisplayName(HKEY key, std::wstring& out)
{
    wchar_t buffer[130] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key, L"DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // Registry texts may be stored without a terminating zero, so the size returned in bytes
    // bounds the length.
    out.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
    return true;
}

void ReadPlace(HKEY root, const wchar_t* path, REGSAM view, std::vector<std::wstring>& names)
{
    qb::UniqueRegKey place;
    if (RegOpenKeyExW(root, path, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, place.put()) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH];
        // The call overwrites `length` with the name's length, so it must be set again for each
        // key.
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(place.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        qb::UniqueRegKey entry;
        // The entry is opened in the same view as its parent; one that does not open is skipped
        // and the rest still count.
        if (RegOpenKeyExW(place.get(), name, 0, KEY_QUERY_VALUE | view, entry.put()) != ERROR_SUCCESS) continue;
        std::wstring displayName;
        if (ReadDisplayName(entry.get(), displayName)) names.push_back(std::move(displayName));
    }
}

bool AnyContains(const std::vector<std::wstring>& names, const std::wstring& part)
{
    // find() locates an empty text in every name, which would report everything as installed.
    if (part.empty()) return false;
    for (const std::wstring& name : names)
        if (name.find(part) != std::wstring::npos) return true;
    return false;
}

} // namespace

UninstallSnapshot UninstallSnapshot::Take()
{
    UninstallSnapshot snapshot;
    ReadPlace(HKEY_CURRENT_USER, kUninstallKey, 0, snapshot.user_);
    // The flag makes a 32-bit process read the 64-bit view instead of being redirected. A program
    // registered in both views is listed twice.
    ReadPlace(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, snapshot.machine_);
    ReadPlace(HKEY_LOCAL_MACHINE, kUninstallKey32, 0, snapshot.machine_);
    return snapshot;
}

bool UninstallSnapshot::IsInstalledForUser(const std::wstring& part) const { return AnyContains(user_, part); }

bool UninstallSnapshot::IsInstalledForMachine(const std::wstring& part) const { return AnyContains(machine_, part); }
