// Stands in for a downloaded installer: "/name=X" registers X for uninstall
// under the user's key, as a real setup program would, with the command line
// it was given; without it the program exits having installed nothing.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    std::wstring name;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg.rfind(L"/name=", 0) == 0) name = arg.substr(6);
    }
    if (name.empty()) return 0;
    std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 2;
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    // The command line as it arrived, for tests of what the program passed on.
    const std::wstring commandLine = GetCommandLineW();
    RegSetValueExW(key, L"QbCommandLine", 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine.c_str()),
                   static_cast<DWORD>((commandLine.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return 0;
}
