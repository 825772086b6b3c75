// Shows QbOffice's main window with a few tabs open, for looking at it
// (screenshots under Xvfb). Arguments: pairs of title and URL to open after
// the home tab.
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
        result = engine.App()->Run(hwnd);
    }
    ShutdownWkeEngine();
    engine.Destroy();
    OleUninitialize();
    LocalFree(argv);
    return result;
}
