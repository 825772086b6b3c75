// Shows QbOffice's main window with a few tabs open, for looking at it
// (screenshots under Xvfb). Arguments: pairs of title and URL to open after
// the home tab. QB_DEMO_TABS=n presses Tab n times once the window is up,
// to show the keyboard's focus ring.
#include "Office/shell/MainDlg.h"
#include "Office/shell/UiRun.h"
#include "Office/shell/WkeBinding.h"
#include "foundation/WndShadow.h"

#include <ole2.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    qb::CWndShadow::Initialize(instance);
    OleInitialize(nullptr);
    SOUIEngine engine;
    if (!engine.Init(instance)) return 2;
    LoadWkeEngine();
    RegisterOfficeUi(*engine.App(), instance);
    int result = 0;
    {
        CMainDlg dialog;
        HWND hwnd = dialog.Create(nullptr);
        if (!hwnd) return 3;
        dialog.SendMessage(WM_INITDIALOG, 0, 0);
        for (int i = 1; i + 1 < argc; i += 2) dialog.OpenTab(argv[i], argv[i + 1]);
        if (argc >= 3) dialog.OpenOrSelect(argv[2], argv[1]);  // selects, does not add
        dialog.CenterWindow();
        dialog.ShowWindow(SW_SHOWNORMAL);
        wchar_t tabs[8] = {};
        if (GetEnvironmentVariableW(L"QB_DEMO_TABS", tabs, 8) > 0)
            for (int n = _wtoi(tabs); n > 0; --n) dialog.SendMessage(WM_KEYDOWN, VK_TAB, 0);
        result = engine.App()->Run(hwnd);
    }
    ShutdownWkeEngine();
    engine.Destroy();
    OleUninitialize();
    LocalFree(argv);
    return result;
}
