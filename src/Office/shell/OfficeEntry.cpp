#include "Office/shell/OfficeEntry.h"

#include "Office/services/Configure.h"
#include "Office/services/OfficeSettings.h"
#include "Office/services/SharemapUserDataManager.h"
#include "Office/services/UsageReporter.h"
#include "Office/services/UserAccount.h"
#include "Office/shell/OfficeCommands.h"
#include "foundation/Command.h"
#include "foundation/ShareConfig.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

#include <winhttp.h>

namespace {

HINSTANCE g_instance = nullptr;

} // namespace

const wchar_t kCompatibilityPersistedKey[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";

HINSTANCE OfficeModuleInstance() { return g_instance; }

bool WriteCompatibilityValue()
{
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kCompatibilityPersistedKey, 0, KEY_ALL_ACCESS, &raw) != ERROR_SUCCESS)
        return false;
    qb::UniqueRegKey key(raw);
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;  // a cut path would name another program
    DWORD one = 1;
    return RegSetValueExW(key.get(), path, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one)) ==
           ERROR_SUCCESS;
}

int RunOfficeEntry(HINSTANCE instance, const std::wstring& commandLine)
{
    g_instance = instance;
    // WinHTTP needs no process-wide start-up; its sessions are made per request.
    NullCommand();  // the commands' object file is part of every program that runs this

    UsageReporter::GetInstance()->StartReporting();
    CConfigure::GetInstance()->Init(instance);
    CSharemapUserDataManager::GetInstance()->Initialize();

    InstallOfficeConfigKeyTable();
    std::wstring root = CConfigure::GetInstance()->GetCfgRootPath();
    wchar_t configPath[MAX_PATH];
    if (qb::FormatBounded(configPath, MAX_PATH, L"%ls%ls\\%ls", root.c_str(), L"Config", L"Config.ini"))
        CShareConfig::GetInstance()->Open(configPath);

    UsageReporter::GetInstance()->RecordEvent(kStartEventName);
    DispatchCommandLine(commandLine);

    // The user center's thread outlives the window: it must not reach the
    // configuration object once that is deleted.
    CUserAccount::Instance().StopNotifications();
    CConfigure::DeleteInstance();
    UsageReporter::DeleteInstance();
    WriteCompatibilityValue();
    DestroyCommandRegistry();
    return 1;
}
