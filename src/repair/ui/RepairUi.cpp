/*
 * Runs the whole life of the repair window: takes the single-instance guard, loads the settings,
 * prepares the shared window resources, then shows the main frame and pumps messages until it
 * closes. The order of declarations matters, since locals are destroyed in reverse and the frame
 * needs what was set up before it.
 */
#include "repair/ui/RepairUi.h"

#include <objbase.h>
#include <ole2.h>

#include "foundation/SingleInstanceGuard.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "foundation/WndShadow.h"
#include "repair/model/RepairConfigure.h"
#include "repair/model/ShareConfigManager.h"
#include "repair/ui/MainFrame.h"

namespace qb::repair {

// Reports success even when RunRepairUi returns false, for instance because another instance is
// running.
bool CNullCmd::Execute()
{
    RunRepairUi(GetModuleHandleW(nullptr));
    return true;
}

bool RunRepairUi(HINSTANCE instance)
{
    // Held until the function returns, so it covers the window's whole life.
    SingleInstanceGuard guard(kInstanceGuardName);
    if (guard.AlreadyRunning()) return false;

    CConfigure& configure = CConfigure::GetInstance();
    InstallRepairConfigKeyTable();
    const std::wstring iniPath = configure.GetCfgRootPath() + L"Config\\Config.ini";
    if (CShareConfig* config = CShareConfig::GetInstance()) config->Open(iniPath);
    CShareConfigManager& settings = CShareConfigManager::GetInstance();
    if (settings.InitSettings(configure.GetCfgRootPath(), configure.GetInstallDir())) settings.ReloadSettings();

    CMarkupApp markupApp(instance);  // the windows' shared resources: declared before, gone after the window
    qb::CWndShadow::Initialize(instance);
    UniqueModule richEdit(LoadLibraryW(L"Riched20.dll"));

    bool shown = false;
    HRESULT com = CoInitialize(nullptr);
    HRESULT ole = OleInitialize(nullptr);
    // The inner block destroys the frame before OLE and COM are shut down below.
    if (SUCCEEDED(com)) {
        CMainFrame frame;
        const std::wstring title = std::wstring(kProductName) + L" - 修复器";
        // WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX; WS_EX_WINDOWEDGE
        if (frame.Create(nullptr, title.c_str(), 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr)) {
            frame.CenterWindow();
            ::ShowWindow(frame.GetHWND(), SW_SHOW);
            shown = true;
            CPaintManagerUI::MessageLoop();
        }
    }
    // Each successful initialisation, including S_FALSE for one already done, needs its own
    // matching call, in reverse order.
    if (SUCCEEDED(ole)) OleUninitialize();
    if (SUCCEEDED(com)) CoUninitialize();
    return shown;
}

} // namespace qb::repair
