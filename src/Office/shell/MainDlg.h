#pragma once
// QbOffice's only top-level window: the borderless host built from
// "LAYOUT:XML_MAINWND" with the tab strip, caption buttons and user area in
// its title bar and one page per tab below.
#include "Office/shell/PageView.h"
#include "foundation/WndShadow.h"
#include "toolkit/Controls.h"
#include "toolkit/HostWnd.h"

#include <memory>
#include <string>
#include <vector>

class CMainDlg : public qbui::SHostWnd {
public:
    // Software state reports from install workers (sent message, lParam = record).
    static constexpr UINT kSoftStateMessage = 1424;

    CMainDlg();
    ~CMainDlg() override;

    // The window of this run; null before construction and after destruction.
    static CMainDlg* Instance();

    // The office home page (see OfficeSites.h).
    static std::wstring HomeUrl();
    static constexpr wchar_t kHomeTitle[] = L"首页";

    // Tab pages.
    void OpenHomeTab();
    void OpenTab(const std::wstring& title, const std::wstring& url);
    void OpenOrSelect(const std::wstring& url, const std::wstring& title);
    void CloseTabPage(qbui::SWindow* stripTab, int index);
    CTabPageView* FindTabPageByUrl(const std::wstring& url);
    const std::vector<std::unique_ptr<CTabPageView>>& TabPages() const { return tabPages_; }
    qbui::STabCtrl* PageContainer() const { return pages_; }
    qbui::SWindow* TabStrip() const { return strip_; }

    // Shows the user area or the login button from the stored settings,
    // or the login button after a sign-out in this run.
    void RefreshUserArea();

    // Whether `page` is the page view of an open tab of the live window.
    bool IsLivePageView(const ISoftPageView* page) const;

    // Pages' new windows and titles, and closing a tab only when its page
    // agrees (PageTabs.cpp).
    // A new selected tab showing the address, titled by its page.
    void OpenPageOfNewWindow(const std::wstring& url);
    void OnPageTitle(CPageView* page, const std::wstring& title);

protected:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnCreated();
    void OnDestroying();
    void OnInitDialog();
    void OnSizeChanged(WPARAM sizeType);
    void OnUserCoverClicked();
    void OnLoginClicked();
    void ShowPage(int index);
    // Keys the window takes before its elements: the strip's Ctrl keys and F6.
    bool OnKeyDown(UINT key);
    // Keyboard focus into the selected tab's page (its web view).
    void FocusSelectedPage();
    void FocusSelectedTab();
    CPageView* InsertPage(int index, const std::wstring& url, int& pageIndex);
    // The strip's guard: a tab closes once its page has agreed.
    bool OnTabClosing(qbui::SWindow* tab);
    void OnPageCloseAnswer(CPageView* page, bool mayClose);
    CTabPageView* FindTabPage(const CPageView* page);

    qb::CWndShadow shadow_;
    qbui::SWindow* strip_ = nullptr;
    qbui::STabCtrl* pages_ = nullptr;
    std::vector<std::unique_ptr<CTabPageView>> tabPages_;
    bool closing_ = false;  // set when the window is being destroyed
};
