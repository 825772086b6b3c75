// The installer of the demo pages' software: a demo, installing nothing real.
//   /install "/name=N" /program=P.exe  copies itself to
//       %LOCALAPPDATA%\QbOfficeDemo\P\P.exe and writes the user's Uninstall
//       entry "QbOfficeDemo.P" with "DisplayName" N, "DisplayIcon" and
//       "UninstallString", as a real setup program would;
//   -uninstall                         removes the entry of the copy it runs as;
//   no arguments                       (the installed program, as QbOffice
//       starts it) says what it is in a message box.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "foundation/Win32Handles.h"

namespace {

// Ends in a backslash, so EntryKey can append the subkey name directly. It is opened below
// HKEY_CURRENT_USER, so the entry belongs to one user.
constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t kCaption[] = L"QbOffice \u6f14\u793a (demo)";

std::wstring OwnPath()
{
    // GetModuleFileNameW returns the buffer size when the path does not fit, so n >= size means a
    // cut-off path. That case yields an empty string, which ProgramStem later refuses.
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return path;
}

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// "QbDemoNotes.exe" -> "QbDemoNotes"; empty for anything but a plain .exe name.
std::wstring ProgramStem(const std::wstring& program)
{
    // At least one character must stand before the extension: ".exe" has 4 characters and is
    // refused, "a.exe" gives "a". The limit of 64 includes the extension. The stem becomes both a
    // folder name and part of a registry key, where a backslash would start a new level.
    if (program.size() <= 4 || program.size() > 64 || program.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos)
        return {};
    // The comparison ignores case, so "Notes.EXE" passes and its stem keeps the spelling given.
    if (CompareStringOrdinal(program.c_str() + program.size() - 4, 4, L".exe", 4, TRUE) != CSTR_EQUAL) return {};
    return program.substr(0, program.size() - 4);
}

// The stem "QbDemoNotes" gives the key ...\Uninstall\QbOfficeDemo.QbDemoNotes. Installing,
// removing and showing all build the key here, so they reach the same entry.
std::wstring EntryKey(const std::wstring& stem) { return kUninstallRoot + std::wstring(L"QbOfficeDemo.") + stem; }

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and includes the closing null: "abc" is stored as 8 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int Install(const std::wstring& name, const std::wstring& program)
{
    // Exit codes: 2 for a bad name or program, 3 for the folder, 4 for the copy, 5 for the
    // registry. The copy comes before the entry, so a failed copy registers nothing.
    std::wstring stem = ProgramStem(program);
    if (name.empty() || name.size() > 200 || stem.empty()) return 2;
    wchar_t local[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, local))) return 3;
    std::wstring folder = std::wstring(local) + L"\\QbOfficeDemo\\" + stem;
    int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // A folder that is already there counts as success, so the same program can be installed
    // again.
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) return 3;
    std::wstring target = folder + L"\\" + program;
    // FALSE lets the copy replace an earlier one. The file name matters later: the installed copy
    // finds its registry entry from its own name.
    if (!CopyFileW(OwnPath().c_str(), target.c_str(), FALSE)) return 4;

    HKEY raw = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, EntryKey(stem).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS)
        return 5;
    qb::UniqueRegKey key(raw);
    bool ok = SetText(key.get(), L"DisplayName", name) && SetText(key.get(), L"DisplayIcon", target) &&
              SetText(key.get(), L"UninstallString", L"\"" + target + L"\" -uninstall") &&
              SetText(key.get(), L"Publisher", L"QbOffice demo");
    return ok ? 0 : 5;
}

int Uninstall()
{
    std::wstring stem = ProgramStem(FileNameOf(OwnPath()));
    if (stem.empty()) return 2;
    LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, EntryKey(stem).c_str());
    // An entry that is already gone counts as removed, so a second run also returns 0.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 5;
}

int ShowWhatIAm()
{
    std::wstring stem = ProgramStem(FileNameOf(OwnPath()));
    wchar_t name[256] = {};
    // RegGetValueW takes the size in bytes. One character is held back, leaving 510 bytes, enough
    // for the 200 characters Install allows plus the null.
    DWORD size = sizeof(name) - sizeof(wchar_t);
    std::wstring text;
    // The registry entry decides the text: without a readable DisplayName the program presents
    // itself as the installer.
    if (!stem.empty() && RegGetValueW(HKEY_CURRENT_USER, EntryKey(stem).c_str(), L"DisplayName", RRF_RT_REG_SZ,
                                      nullptr, name, &size) == ERROR_SUCCESS) {
        text = L"\u6f14\u793a\u7a0b\u5e8f\u201c" + std::wstring(name) +
               L"\u201d\u5df2\u542f\u52a8\u3002\n\nThis demo program was installed from QbOffice's demo page; "
               L"it does nothing else.";
    } else {
        text = L"This is the installer of QbOffice's demo pages. Click an entry on the demo page to install it.";
    }
    MessageBoxW(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 1;
    bool install = false, uninstall = false;
    std::wstring name, program;
    // Index 0 is the program's own path. Unknown arguments are ignored, a repeated /name= or
    // /program= takes the last value, and /install wins over -uninstall.
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"/install") install = true;
        else if (arg == L"-uninstall") uninstall = true;
        else if (arg.rfind(L"/name=", 0) == 0) name = arg.substr(6);
        else if (arg.rfind(L"/program=", 0) == 0) program = arg.substr(9);
    }
    // The values were copied into strings, so the argument array can go before they are used.
    LocalFree(argv);
    if (install) return Install(name, program);
    if (uninstall) return Uninstall();
    return ShowWhatIAm();
}
