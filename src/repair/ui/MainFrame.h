#pragma once
// The repair tool's main window: title bar, the start page and the repair
// page, one of them visible at a time. Its window owns the repair timers and
// receives the quick run's messages, which it hands to the repair page.
#include "foundation/WndShadow.h"
#include "repair/ui/RepairFixes.h"
#include "repair/ui/SetupPage.h"
#include "repair/ui/StartPage.h"
#include "toolkit/Markup.h"

namespace qb::repair {

using namespace qbui;

inline constexpr wchar_t kProductName[] = L"Quorbalin输入法";
inline constexpr UINT kWindowIconId = 128;

class CMainFrame : public WindowImplBase {
public:
    explicit CMainFrame(RepairFixes fixes = RepairFixes::System());
    ~CMainFrame() override;

    void ShowStartPage();
    void ShowSetupPage();
    void EnterQuickRepair();
    void EnterHandRepair();

    const RepairFixes& Fixes() const { return fixes_; }
    CStartPage* StartPage() const { return startPage_; }
    CSetupPage* SetupPage() const { return setupPage_; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"QbRepairMain"; }
    CDuiString GetSkinFolder() override { return L"..\\..\\SoftSkin\\QbRepair"; }
    CDuiString GetSkinFile() override { return L"main_frame.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    LPCTSTR GetResourceID() const override { return L"SkinData"; }
    std::unique_ptr<CControlUI> CreateControl(LPCTSTR name) override;
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    qb::CWndShadow shadow_;
    RepairFixes fixes_;
    CStartPage* startPage_ = nullptr;
    CSetupPage* setupPage_ = nullptr;
    CLabelUI* title_ = nullptr;
    Registration startPageRoute_, setupPageRoute_;  // the pages under their virtual-window names
};

} // namespace qb::repair
