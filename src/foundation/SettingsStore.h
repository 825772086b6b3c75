#pragma once
// The registry-backed settings store: string values addressed by product word,
// section and key, kept under HKEY_CURRENT_USER\Software\{product}\{section}.
// A missing value (or one that is not a string) yields the caller's default.
#include <string>

// The user's value.
std::wstring ReadStoreValue(const std::wstring& product, const std::wstring& section, const std::wstring& key,
                            const std::wstring& defaultValue);
// The user's value, else the machine-wide one the installer left under
// HKEY_LOCAL_MACHINE\SOFTWARE\{product}\{section} (32-bit view).
std::wstring ReadStoreValue2(const std::wstring& product, const std::wstring& section, const std::wstring& key,
                             const std::wstring& defaultValue);
// Writes the user's value, creating its key; false when it could not be written.
bool WriteStoreValue(const std::wstring& product, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value);

namespace qb {

// Reads a private-profile value in full, however long.
std::wstring ReadProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue);
// Reads a folder or file path value: a value of MAX_PATH characters or more
// is refused (empty result) rather than cut.
std::wstring ReadProfilePath(const std::wstring& file, const std::wstring& section, const std::wstring& key);

} // namespace qb
