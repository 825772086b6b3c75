/*
 * Gives a test a machine it can furnish freely: while a SandboxedMachine lives, special folder
 * lookups are answered from its temporary folders, and the free functions place files and registry
 * values for the code under test to find. The helpers return false on failure and leave it to the
 * caller to assert.
 */
#pragma once
// Fixtures shared by the foundation tests: a sandboxed registry, a temporary
// folder standing in for the special folders, and INI files written as
// UTF-16 so non-ASCII folder names survive.
#include <windows.h>
#include <string>

#include "foundation/BaseConfigure.h"
#include "support/TestSandbox.h"

namespace fixture {

inline bool WriteUtf16File(const std::wstring& path, const std::wstring& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The byte order mark tells readers of the file that it is UTF-16. The text follows unchanged,
    // so callers supply their own \r\n.
    const wchar_t bom = 0xFEFF;
    DWORD written = 0;
    BOOL ok = WriteFile(file, &bom, sizeof(bom), &written, nullptr) &&
              WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

inline bool MakeFolder(const std::wstring& path) { return qb::EnsureFolder(path); }

inline bool Touch(const std::wstring& path) { return qbtest::WriteTextFile(path, ""); }

inline bool SetRegString(HKEY root, REGSAM view, const std::wstring& path, const wchar_t* name,
                         const std::wstring& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating zero, as REG_SZ requires: a value of two
    // characters is stored as 6 bytes.
    LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Special folders redirected into one temporary folder:
// {tmp}Common, {tmp}ProgramFiles, {tmp}AppData.
class SandboxedMachine {
public:
    SandboxedMachine()
    {
        common_ = temp_ / L"Common";
        programFiles_ = temp_ / L"ProgramFiles";
        appData_ = temp_ / L"AppData";
        for (auto* folder : {&common_, &programFiles_, &appData_}) MakeFolder(*folder);
        // The lambda captures this, so the object must stay where it was constructed until the
        // destructor removes the override. The folders are handed out without a trailing
        // backslash; the accessors below add it.
        qb::SetSpecialFolderOverride([this](int csidl, std::wstring& folder) {
            switch (csidl) {
            case 0x2B: folder = common_; return true;
            case 0x26: folder = programFiles_; return true;
            case 0x1A: folder = appData_; return true;
            default: return false;
            }
        });
    }
    // Clears the override instead of restoring an earlier one, so after a nested instance ends, an
    // outer one no longer redirects the special folders.
    ~SandboxedMachine() { qb::SetSpecialFolderOverride(nullptr); }

    const qbtest::TempFolder& Temp() const { return temp_; }
    std::wstring Path(const std::wstring& name) const { return temp_ / name; }
    std::wstring CommonSettingsFile() const { return common_ + L"\\Quorbalin\\Quorbalin.ini"; }
    std::wstring ProgramFilesInstall() const { return programFiles_ + L"\\QuorbalinInput\\"; }
    std::wstring AppData() const { return appData_ + L"\\"; }

private:
    qbtest::RegistrySandbox registry_;
    // Declared before the folder names and destroyed only after the destructor body has run, so
    // the override never outlives the folder it points into.
    qbtest::TempFolder temp_;
    std::wstring common_, programFiles_, appData_;
};

} // namespace fixture
