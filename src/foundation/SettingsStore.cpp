/*
 * Reads and writes string settings in the registry, and reads strings from private-profile files.
 * Both store readers go through ReadRegString, which reports a missing, unreadable, oversized or
 * non-string value alike as false, so the caller moves on to the next source or the default.
 * Writes go only to the current user's key. The profile readers share nothing with the store; they
 * differ in how they treat a value too long for the buffer.
 */
#include "foundation/SettingsStore.h"

#include <windows.h>
#include <vector>

#include "foundation/Win32Handles.h"

namespace {

// Values beyond this are not settings but damage; they read as missing.
constexpr DWORD kMaxStoreBytes = 64 * 1024;
constexpr DWORD kMaxProfileChars = 64 * 1024;

std::wstring StoreKeyPath(const std::wstring& product, const std::wstring& section)
{
    // A section containing a backslash leads to a deeper key.
    return L"Software\\" + product + L"\\" + section;
}

// `out` changes only on success. An empty stored string is a success, so it hides the default.
bool ReadRegString(HKEY root, REGSAM view, const std::wstring& path, const std::wstring& name, std::wstring& out)
{
    qb::UniqueRegKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes > kMaxStoreBytes) return false;
    // One element more than the data needs, also for odd sizes: 7 bytes give 4 elements.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = bytes;
    // Should the value have grown since its size was read, this fails and it counts as missing.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) !=
        ERROR_SUCCESS)
        return false;
    // Stored strings need not carry their terminating zero.
    size_t chars = got / sizeof(wchar_t);
    out.assign(buffer.data(), chars);
    // Cuts at the first zero: 6 bytes holding "ab" and its zero give 3 characters, then 2.
    size_t zero = out.find(L'\0');
    if (zero != std::wstring::npos) out.resize(zero);
    return true;
}

} // namespace

std::wstring ReadStoreValue(const std::wstring& product, const std::wstring& section, const std::wstring& key,
                            const std::wstring& defaultValue)
{
    std::wstring value;
    if (ReadRegString(HKEY_CURRENT_USER, 0, StoreKeyPath(product, section), key, value)) return value;
    return defaultValue;
}

std::wstring ReadStoreValue2(const std::wstring& product, const std::wstring& section, const std::wstring& key,
                             const std::wstring& defaultValue)
{
    std::wstring value;
    if (ReadRegString(HKEY_CURRENT_USER, 0, StoreKeyPath(product, section), key, value)) return value;
    // The 32-bit view makes 32-bit and 64-bit builds read the same machine-wide key.
    if (ReadRegString(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"SOFTWARE\\" + product + L"\\" + section, key, value))
        return value;
    return defaultValue;
}

bool WriteStoreValue(const std::wstring& product, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value)
{
    qb::UniqueRegKey handle;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, StoreKeyPath(product, section).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, handle.put(), nullptr) != ERROR_SUCCESS)
        return false;
    // The terminating zero is stored too: "abc" takes 8 bytes.
    DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(handle.get(), key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
           ERROR_SUCCESS;
}

namespace qb {

std::wstring ReadProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue)
{
    // The call cuts what does not fit and reports size - 1; grow until it fits.
    for (DWORD size = 1024; size <= kMaxProfileChars; size *= 4) {
        std::vector<wchar_t> buffer(size, L'\0');
        DWORD got = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(), size,
                                             file.c_str());
        // A value of exactly size - 1 characters looks the same as a cut one, so 1023 characters
        // are read again with 4096.
        if (got < size - 1) return std::wstring(buffer.data(), got);
    }
    // Reached when even the largest buffer, 65536 characters, was filled.
    return defaultValue;
}

std::wstring ReadProfilePath(const std::wstring& file, const std::wstring& section, const std::wstring& key)
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD got = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer, MAX_PATH, file.c_str());
    // The longest path accepted has 258 characters, since 259 may already be a cut one. A missing
    // key gives an empty result as well.
    if (got >= MAX_PATH - 1) return {};  // would have been cut: not a usable path
    return std::wstring(buffer, got);
}

} // namespace qb
