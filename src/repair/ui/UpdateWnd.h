#pragma once
// The modal prompt to update an outdated input method: "去官网" opens the
// maker's home page and leaves the prompt open; the close button ends it with 2.
#include <functional>

#include "foundation/WndShadow.h"
#include "toolkit/Markup.h"

namespace qb::repair {

using namespace qbui;

inline constexpr UINT kUpdatePromptClosed = 2;

class CUpdateWnd : public WindowImplBase {
public:
    explicit CUpdateWnd(std::function<bool()> openHomePage);
    int HomePageOpenings() const { return homePageOpenings_; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"QbRepairUpdateWnd"; }
    CDuiString GetSkinFolder() override { return L"..\\..\\SoftSkin\\QbRepair"; }
    CDuiString GetSkinFile() override { return L"update_wnd.xml"; }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    qb::CWndShadow shadow_;
    std::function<bool()> openHomePage_;
    int homePageOpenings_ = 0;
};

} // namespace qb::repair
