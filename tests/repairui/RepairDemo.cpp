// Shows the repair window in a given state for screenshots:
//   repairui_demo.exe quick   a finished quick repair (rows 0 and 6 failed)
//   repairui_demo.exe hand    the hand repair page, row 7 settled
//   repairui_demo.exe update  the update prompt over the start page
//   repairui_demo.exe focus   the start page with the keyboard on "快速修复"
// It closes itself after a few seconds.
#include <windows.h>

#include <cwchar>

#include "repair/ui/MainFrame.h"
#include "repair/ui/UpdateWnd.h"

using namespace qb::repair;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    qbui::CMarkupApp markupApp(instance);
    qb::CWndShadow::Initialize(instance);
    RepairFixes fixes = RepairFixes::Succeeding();
    fixes.checkNewVersion = [](bool& newer) { newer = true; return true; };
    fixes.checkSuiteFiles = [] { return false; };
    CMainFrame frame(fixes);
    if (!frame.Create(nullptr, L"Quorbalin输入法 - 修复器", 0x10CE0000, 0x100, 0, 0, 600, 380, nullptr)) return 1;
    frame.CenterWindow();
    ::ShowWindow(frame.GetHWND(), SW_SHOW);
    if (wcsstr(commandLine, L"update")) {
        CUpdateWnd prompt(nullptr);
        if (!prompt.Create(frame.GetHWND(), L"", 0x96C80000, 0, 0, 0, 0, 0)) return 1;
        prompt.CenterWindow();
        static HWND promptWindow = prompt.GetHWND();
        SetTimer(nullptr, 0, 12000, [](HWND, UINT, UINT_PTR, DWORD) { PostMessageW(promptWindow, WM_CLOSE, 0, 0); });
        prompt.ShowModal();
        return 0;
    }
    const bool hand = wcsstr(commandLine, L"hand") != nullptr;
    frame.SetupPage()->SetQuickRunPacing({20, 20});
    if (wcsstr(commandLine, L"focus")) {
        for (int i = 0; i < 3; ++i) SendMessageW(frame.GetHWND(), WM_KEYDOWN, VK_TAB, 0);
    } else if (hand) {
        frame.EnterHandRepair();
        frame.m_PaintManager.SendNotify(frame.SetupPage()->FindHandItem(7)->Button(), L"click");
        frame.m_PaintManager.SendNotify(frame.SetupPage()->FindHandItem(9)->Button(), L"click");
    } else {
        frame.EnterQuickRepair();
    }
    SetTimer(frame.GetHWND(), 7, 12000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.wParam == 7) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
