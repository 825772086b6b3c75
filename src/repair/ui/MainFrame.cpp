#include "repair/ui/MainFrame.h"

#include <cmath>

namespace qb::repair {

CMainFrame::CMainFrame(RepairFixes fixes) : fixes_(std::move(fixes))
{
    OnNotify(L"click", L"close", [this](TNotifyUI&) {
        Close(1);
        PostQuitMessage(0);
    });
    OnNotify(L"click", L"minmize", [this](TNotifyUI&) { ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0); });
}

CMainFrame::~CMainFrame()
{
    // The pages point at this window: the run stops and the tree goes while it is whole.
    if (setupPage_) setupPage_->StopRun();
    DestroyTree();
}

std::unique_ptr<CControlUI> CMainFrame::CreateControl(LPCTSTR name)
{
    if (wcscmp(name, L"StartPage") == 0) {
        auto page = std::make_unique<CStartPage>(&m_PaintManager, this);
        startPage_ = page.get();
        return page;
    }
    if (wcscmp(name, L"SetupPage") == 0) {
        auto page = std::make_unique<CSetupPage>(&m_PaintManager, this);
        setupPage_ = page.get();
        return page;
    }
    return nullptr;
}

void CMainFrame::InitWindow()
{
    // The layout's size is the window's size, whatever the creator asked for
    // (the window is made at it; this holds when the window's own scale differs).
    const SIZE size = Settings().initialSize;
    RECT now{};
    if (size.cx > 0 && size.cy > 0 && GetWindowRect(GetHWND(), &now)) {
        const float scale = ScaleForWindow(GetHWND());
        const int width = static_cast<int>(std::lround(size.cx * scale)), height = static_cast<int>(std::lround(size.cy * scale));
        if (now.right - now.left != width || now.bottom - now.top != height)
            SetWindowPos(GetHWND(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    shadow_.Create(GetHWND());
    CControlUI* title = m_PaintManager.FindControl(L"main_title");
    SetIcon(kWindowIconId);
    if (title) {
        title_ = static_cast<CLabelUI*>(title);
        title->SetText(kProductName);
    }
    if (startPage_ && startPage_->Build()) {
        startPageRoute_ = AddVirtualWnd(L"StartPage", startPage_);
        startPage_->SetVirtualWnd(L"StartPage");
    }
    if (setupPage_ && setupPage_->Build()) {
        setupPageRoute_ = AddVirtualWnd(L"SetupPage", setupPage_);
        setupPage_->SetVirtualWnd(L"SetupPage");
    }
    ShowStartPage();
}

void CMainFrame::Notify(TNotifyUI& msg)
{
    // "windowinit" and "itemclick" need nothing of their own here.
    WindowImplBase::Notify(msg);
}

void CMainFrame::ShowStartPage()
{
    if (setupPage_) setupPage_->SetVisible(false);
    if (startPage_) startPage_->SetVisible(true);
}

void CMainFrame::ShowSetupPage()
{
    if (startPage_) startPage_->SetVisible(false);
    if (setupPage_) setupPage_->SetVisible(true);
}

void CMainFrame::EnterQuickRepair()
{
    ShowSetupPage();
    if (setupPage_) setupPage_->EnterQuickRepair();
}

void CMainFrame::EnterHandRepair()
{
    ShowSetupPage();
    if (setupPage_) setupPage_->EnterHandRepair();
}

LRESULT CMainFrame::MessageHandler(UINT message, WPARAM, LPARAM, bool& handled)
{
    // Before the window goes, the quick run stops and sends nothing more; and
    // however the window went (Alt+F4 too), the program must not linger
    // invisibly holding its single-instance guard.
    if (message == WM_DESTROY) {
        if (setupPage_) setupPage_->StopRun();
        PostQuitMessage(0);
    }
    handled = false;
    return 0;
}

LRESULT CMainFrame::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (setupPage_) {
        LRESULT result = setupPage_->MessageHandler(message, wParam, lParam, handled);
        if (handled) return result;
        if (message == WM_TIMER) setupPage_->OnTimer(wParam);
    }
    return 0;
}

} // namespace qb::repair
