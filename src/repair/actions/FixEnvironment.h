#pragma once
// What the fixes work on: the installation, the settings file, the system
// folder, the input method's tray window, the settings manager and the
// keyboard. The program takes them from its configuration object; tests and
// the demo installation point them at folders and windows of their own.
#include <windows.h>

#include <functional>
#include <string>

namespace qb::repair {

class CShareConfigManager;

struct FixEnvironment {
    std::wstring installDir;     // ends with a backslash
    std::wstring configIniPath;  // the user's "Config.ini"
    std::wstring systemDir;      // where ctfmon.exe lives; empty: the system directory
    std::wstring trayWindowClass = L"QuorbalinImeTrayMainWnd";
    std::wstring ownExeName;     // empty: this process's executable file name
    CShareConfigManager* settings = nullptr;  // null: the process's
    // A hung updater must not hang the repair run for ever.
    DWORD updaterTimeoutMs = 3 * 60 * 1000;
    std::function<SHORT(int)> keyState;          // null: GetKeyState
    std::function<void(BYTE, DWORD)> sendKey;    // null: keybd_event(key, 0, flags, 0)

    // From the repair tool's CConfigure.
    static FixEnvironment FromConfigure();
};

} // namespace qb::repair
