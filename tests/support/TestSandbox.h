#pragma once
#include <windows.h>
#include <string>

namespace qbtest {

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending with a backslash.
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

// Redirects HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process to empty
// keys of its own, so tests that write fixed machine-wide key names can run in
// parallel and leave nothing behind.
class RegistrySandbox {
public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

private:
    std::wstring root_;
    HKEY hkcu_ = nullptr;
    HKEY hklm_ = nullptr;
};

// Full path of a program built for the tests (bin/helpers/<name>).
std::wstring HelperPath(const wchar_t* name);
// Full path of a program of the system itself (bin/<name>).
std::wstring ProgramPath(const wchar_t* name);

bool WriteTextFile(const std::wstring& path, const std::string& utf8);
std::string ReadTextFile(const std::wstring& path);
bool DeleteTree(const std::wstring& folder);

} // namespace qbtest
