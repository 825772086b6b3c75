/*
 * Finds installed programs and services by reading the registry. The uninstall lookups share one
 * scan, which walks the subkeys of an uninstall key and stops at the first display name containing
 * the wanted part; with a value name it also returns that value. Machine lookups run it over the
 * 64-bit place and then the 32-bit one, user lookups over a single place. The separate
 * name-and-count parser touches no registry.
 */
#include "foundation/SoftwareLookup.h"

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

#include <cwchar>

namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kUninstallKey32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services";

// Reads a text value into a 260-byte buffer: longer values, other types and
// missing values are not read. The stored text need not end with a zero.
bool ReadShortText(HKEY key, const wchar_t* name, std::wstring& out)
{
    wchar_t buffer[130] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The size is in bytes and may or may not include a closing zero, so the length is cut at the
    // first zero or at the end of the data.
    out.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
    return true;
}

// One uninstall place: the first registration whose display name contains
// `part`. With `valueName`, that registration's value is read into `out`.
bool ScanUninstallPlace(HKEY root, const wchar_t* path, REGSAM view, const std::wstring& part,
                        const wchar_t* valueName, std::wstring* out)
{
    // An empty part is contained in any text and would match the first program with a display
    // name.
    if (part.empty()) return false;
    qb::UniqueRegKey place;
    if (RegOpenKeyExW(root, path, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, place.put()) != ERROR_SUCCESS)
        return false;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH];
        // Set again on each round, because the call replaces it with the length of the name it
        // returned.
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(place.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        qb::UniqueRegKey entry;
        // An entry that cannot be opened or has no readable display name is passed over and does
        // not end the scan.
        if (RegOpenKeyExW(place.get(), name, 0, KEY_QUERY_VALUE | view, entry.put()) != ERROR_SUCCESS) continue;
        std::wstring displayName;
        if (!ReadShortText(entry.get(), L"DisplayName", displayName)) continue;
        if (displayName.find(part) == std::wstring::npos) continue;
        if (!valueName) return true;
        std::wstring value;
        // The first match is final: if it lacks the value, later entries of this place are not
        // tried.
        if (!ReadShortText(entry.get(), valueName, value)) return false;
        *out = value;
        return true;
    }
}

bool ScanUser(const std::wstring& part, const wchar_t* valueName, std::wstring* out)
{
    return ScanUninstallPlace(HKEY_CURRENT_USER, kUninstallKey, 0, part, valueName, out);
}

bool ScanMachine(const std::wstring& part, const wchar_t* valueName, std::wstring* out)
{
    // The second place is scanned when the first has no match, and also when its match lacks the
    // wanted value.
    return ScanUninstallPlace(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, part, valueName, out) ||
           ScanUninstallPlace(HKEY_LOCAL_MACHINE, kUninstallKey32, 0, part, valueName, out);
}

} // namespace

bool IsInstalledForUser(const std::wstring& displayNamePart) { return ScanUser(displayNamePart, nullptr, nullptr); }

bool IsInstalledForMachine(const std::wstring& displayNamePart)
{
    return ScanMachine(displayNamePart, nullptr, nullptr);
}

bool FindUninstallValueForUser(const std::wstring& displayNamePart, const std::wstring& valueName, std::wstring& out)
{
    // The pointer is never null here, so a match without the value gives false and leaves out
    // unchanged.
    return ScanUser(displayNamePart, valueName.c_str(), &out);
}

bool FindUninstallValueForMachine(const std::wstring& displayNamePart, const std::wstring& valueName, std::wstring& out)
{
    return ScanMachine(displayNamePart, valueName.c_str(), &out);
}

bool HasService(const std::wstring& name)
{
    if (name.empty()) return false;
    qb::UniqueRegKey services;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, services.put()) !=
        ERROR_SUCCESS)
        return false;
    for (DWORD index = 0;; ++index) {
        wchar_t key[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(services.get(), index, key, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        // Compares whole names, ignoring case, with the direct subkeys, so a name with a backslash
        // cannot reach a deeper key. The returned length does not count the closing zero.
        if (CompareStringOrdinal(key, static_cast<int>(length), name.c_str(), static_cast<int>(name.size()), TRUE) ==
            CSTR_EQUAL)
            return true;
    }
}

// Splits "app.exe*3" into "app.exe" and 3. Either output may be null, and both are left alone on
// failure. The first star separates, so "a*b*2" fails because "b*2" is not all digits.
bool ParseNameCount(const std::wstring& text, std::wstring* name, int* count)
{
    size_t star = text.find(L'*');
    if (star == std::wstring::npos || star == 0) return false;
    std::wstring number = text.substr(star + 1);
    // Digits only: "3x" or "+3" is not a count.
    if (number.empty() || number.size() > 9 || number.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    // At most nine digits get here, and 999999999 still fits in an int. "000" gives 0 and is
    // refused next.
    int value = qb::ParseIntOr(number, 0);
    if (value <= 0) return false;
    if (name) *name = text.substr(0, star);
    if (count) *count = value;
    return true;
}
