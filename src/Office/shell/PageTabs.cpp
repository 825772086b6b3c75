// The main window's tabs as a browser's: a window a trusted page opens comes
// up as a tab titled by its page, and a tab closes only once its page agrees
// (its beforeunload question answered).
#include "Office/shell/MainDlg.h"

#include "Office/shell/TabStripLink.h"

#include <memory>

void CMainDlg::OpenPageOfNewWindow(const std::wstring& url)
{
    // Titled by its address until its page tells its title.
    OpenTab(url, url);
    if (!tabPages_.empty()) tabPages_.back()->showsPageTitle = true;
}

void CMainDlg::OnPageTitle(CPageView* page, const std::wstring& title)
{
    CTabPageView* record = FindTabPage(page);
    if (record && record->showsPageTitle && !title.empty()) tabstrip::SetTabTitle(strip_, record->tab, title);
}

CTabPageView* CMainDlg::FindTabPage(const CPageView* page)
{
    for (auto& record : tabPages_)
        if (page && record->pageView == page) return record.get();
    return nullptr;
}

bool CMainDlg::OnTabClosing(qbui::SWindow* tab)
{
    CTabPageView* record = nullptr;
    for (auto& r : tabPages_)
        if (r->tab == tab) record = r.get();
    if (!record || record->closeAgreed || !record->pageView) return true;
    SWkeWebkit* web = record->pageView->GetWebView();
    if (!web || !web->GetWebView() || !Wke().wkeAskToClose) return true;
    // A second click while the page is asked changes nothing.
    if (record->closeAsked) return false;
    record->closeAsked = true;
    CPageView* page = record->pageView;
    // An engine that cannot ask answers inside the call: the close goes on here.
    struct Asking {
        bool inCall = true;
        int answer = -1;
    };
    auto asking = std::make_shared<Asking>();
    web->AskToClose([this, page, asking](bool mayClose) {
        if (asking->inCall)
            asking->answer = mayClose ? 1 : 0;
        else
            OnPageCloseAnswer(page, mayClose);
    });
    asking->inCall = false;
    if (asking->answer < 0) return false;
    record->closeAsked = false;
    return asking->answer == 1;
}

void CMainDlg::OnPageCloseAnswer(CPageView* page, bool mayClose)
{
    CTabPageView* record = FindTabPage(page);
    if (!record) return;
    record->closeAsked = false;
    if (!mayClose) return;
    record->closeAgreed = true;
    tabstrip::CloseTab(strip_, record->tab);
}
