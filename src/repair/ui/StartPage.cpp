/*
 * Loads the start page's layout and turns clicks on its two buttons into the owner frame's switch
 * to quick or hand repair.
 */
#include "repair/ui/StartPage.h"

#include "repair/ui/MainFrame.h"

namespace qb::repair {

bool CStartPage::Build()
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> body = builder.Create(L"start_page.xml", manager_);
    if (!body) return false;
    Add(std::move(body));
    notifier_ = manager_->AddNotifier(this);
    OnNotify(L"click", [this](TNotifyUI& m) { OnClick(m); });
    return true;
}

void CStartPage::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender || !owner_) return;
    const std::wstring& name = msg.pSender->GetName();
    // Names match without regard to case, and a click from another control does nothing.
    if (_wcsicmp(name.c_str(), L"btnQuickRepair") == 0) owner_->EnterQuickRepair();
    else if (_wcsicmp(name.c_str(), L"btnHandRepair") == 0) owner_->EnterHandRepair();
}

} // namespace qb::repair
