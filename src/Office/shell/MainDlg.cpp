/*
 * Runs the main window, joining the tab strip to the page control and the user area to the
 * account. Opening a tab adds a record to tabPages_ that pairs a strip tab with its page view; the
 * strip's events then come back through handlers set in the constructor to select, show or close
 * pages. ProcessWindowMessage drives the life cycle, from OnCreated through OnInitDialog, which
 * finds the elements and opens the home tab, to OnDestroying, which detaches the window from the
 * services. Strip indexes are also used as places in tabPages_, so both must keep the same order.
 */
#include "Office/shell/MainDlg.h"

#include "Office/services/Configure.h"
#include "Office/services/OfficeSettings.h"
#include "Office/services/UserAccount.h"
#include "Office/services/UserSoft.h"
#include "Office/shell/OfficeSites.h"
#include "Office/shell/TabStripLink.h"
#include "foundation/DebugLog.h"
#include "foundation/ShareConfig.h"

#include <shlwapi.h>

namespace {

// Inside the class this name means the member constant, which is what ProcessWindowMessage
// matches; the check ties it to the constant of the same name outside.
static_assert(CMainDlg::kSoftStateMessage == kSoftStateMessage, "one software report message");

// Set by the constructor and cleared by the destructor. Callbacks reach the window through it, so
// they find null instead of a dead object.
CMainDlg* g_mainDlg = nullptr;

std::wstring ReadSetting(int id)
{
    std::wstring value;
    if (CShareConfig* config = CShareConfig::GetInstance()) config->GetString(value, id, false);
    return value;
}

// Both an empty id and "0" mean that nobody is signed in.
bool IsSignedIn(const std::wstring& userId) { return !userId.empty() && userId != L"0"; }

// The settings name the last user even after a sign-out (the input method
// reads them); a sign-out in this run overrides them until a user is announced.
bool ShowsSignedInUser()
{
    return !CUserAccount::Instance().SignedOutThisRun() && IsSignedIn(ReadSetting(kSettingUserId));
}

// A plain function, so it can be handed to HandleSoftStateMessage as a callback; with no window it
// answers false.
bool IsLivePage(ISoftPageView* page)
{
    CMainDlg* window = CMainDlg::Instance();
    return window && window->IsLivePageView(page);
}

int ReadIntSetting(int id)
{
    CShareConfig* config = CShareConfig::GetInstance();
    return config ? config->GetInt(id, false) : 0;
}

} // namespace

CMainDlg::CMainDlg() : SHostWnd(L"LAYOUT:XML_MAINWND")
{
    g_mainDlg = this;
    shadow_.SetImageName(L"Shadow.png");
    OnClick(L"btn_close", [this] { DestroyWindow(); });
    OnClick(L"btn_min", [this] { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); });
    OnClick(L"btn_max", [this] { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); });
    OnClick(L"btn_restore", [this] { SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0); });
    OnClick(L"btn_login", [this] { OnLoginClicked(); });
    OnClick(L"btn_useCover", [this] { OnUserCoverClicked(); });
    // Each new tab is selected at once, which raises the selection event below and so shows its
    // page.
    OnEvent(L"tab_head", tabstrip::kEventNew, [this](qbui::EventArgs& e) {
        tabstrip::Select(strip_, tabstrip::NewTabIndex(e));
    });
    OnEvent(L"tab_head", tabstrip::kEventClose, [this](qbui::EventArgs& e) {
        qbui::SWindow* tab = nullptr;
        int index = -1;
        if (tabstrip::ClosedTab(e, tab, index)) CloseTabPage(tab, index);
    });
    OnEvent(L"tab_head", tabstrip::kEventSelChanged, [this](qbui::EventArgs& e) {
        ShowPage(tabstrip::SelChangedNewIndex(e));
    });
}

CMainDlg::~CMainDlg()
{
    if (g_mainDlg == this) g_mainDlg = nullptr;
}

CMainDlg* CMainDlg::Instance() { return g_mainDlg; }

std::wstring CMainDlg::HomeUrl() { return OfficeHomeUrl(); }

// Returning true ends the message with result; false lets the toolkit handle it too, which
// creation, destruction and sizing depend on.
bool CMainDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_CREATE:
        OnCreated();
        return false;  // the toolkit builds the window's elements
    case WM_DESTROY:
        OnDestroying();
        return false;
    case WM_INITDIALOG:
        OnInitDialog();
        result = 0;
        return true;
    case WM_CLOSE:
        DestroyWindow();
        result = 0;
        return true;
    case WM_SIZE:
        OnSizeChanged(wParam);
        return false;  // the toolkit lays the window out as well
    case WM_KEYDOWN:
        if (!OnKeyDown(static_cast<UINT>(wParam))) return false;
        result = 0;
        return true;
    case kSoftStateMessage:
        result = HandleSoftStateMessage(lParam, &IsLivePage);
        return true;
    case kUserAccountUiMessage:
        result = HandleUserAccountMessage(lParam);
        return true;
    default:
        return false;
    }
}

void CMainDlg::OnCreated()
{
    closing_ = false;
    CUserSoft::Instance().SetReportWindow(m_hWnd);
}

void CMainDlg::OnDestroying()
{
    // Install workers may still run: from here on they report to nobody, and
    // a report already on its way finds no live page.
    closing_ = true;
    CUserSoft::Instance().SetReportWindow(nullptr);
    CUserAccount& account = CUserAccount::Instance();
    // The account object is shared and can outlive this window, so both its callback and its
    // record of the window handle are taken back here.
    account.RefreshUserArea = nullptr;
    account.ForgetNotifyWindow(m_hWnd);
}

// The pointer may belong to a page that is already gone, so it is only compared, never followed.
// The cast matters: a view's ISoftPageView part may have a different address from the view itself.
bool CMainDlg::IsLivePageView(const ISoftPageView* page) const
{
    if (closing_ || !page) return false;
    for (const auto& record : tabPages_)
        if (record->pageView && static_cast<const ISoftPageView*>(record->pageView) == page) return true;
    return false;
}

void CMainDlg::OnInitDialog()
{
    shadow_.Create(m_hWnd);
    CUserAccount& account = CUserAccount::Instance();
    // Sign-ins are applied on this thread; the user area follows them.
    account.RefreshUserArea = [] {
        if (CMainDlg* window = CMainDlg::Instance()) window->RefreshUserArea();
    };
    account.StartUserCenter(m_hWnd);
    strip_ = FindChildByName2<qbui::SWindow>(L"tab_head");
    // An element of another class under this name counts as having no strip at all.
    if (strip_ && !strip_->IsClass(L"customTabCtrl")) strip_ = nullptr;
    pages_ = FindChildByName2<qbui::STabCtrl>(L"tab_page");
    tabstrip::SetCloseGuard(strip_, [this](qbui::SWindow* tab) { return OnTabClosing(tab); });
    RefreshUserArea();
    OpenHomeTab();
}

// Only maximizing and restoring swap the two buttons; other size types, such as minimizing, leave
// them as they were.
void CMainDlg::OnSizeChanged(WPARAM sizeType)
{
    qbui::SWindow* maxButton = FindChildByName(L"btn_max");
    qbui::SWindow* restoreButton = FindChildByName(L"btn_restore");
    if (!maxButton || !restoreButton) return;
    if (sizeType == SIZE_MAXIMIZED) {
        restoreButton->SetVisible(true, false);
        maxButton->SetVisible(false, false);
    } else if (sizeType == SIZE_RESTORED) {
        restoreButton->SetVisible(false, false);
        maxButton->SetVisible(true, false);
    }
}

// Safe to repeat after each account change, as it sets both visible and hidden states every time.
// Elements missing from the layout are skipped one by one.
void CMainDlg::RefreshUserArea()
{
    qbui::SWindow* userInfo = FindChildByName(L"useInfo");
    qbui::SWindow* loginButton = FindChildByName(L"btn_login");
    qbui::SWindow* nickname = FindChildByName(L"txNickname");
    if (ShowsSignedInUser()) {
        if (userInfo) userInfo->SetVisible(true);
        if (loginButton) loginButton->SetVisible(false);
        std::wstring facePath;
        if (CConfigure* config = CConfigure::GetInstance(); config && !config->GetUseVestigeIniPath().empty()) {
            wchar_t buffer[MAX_PATH] = {};
            GetPrivateProfileStringW(L"UserLogin", L"UserFace", L"", buffer, MAX_PATH,
                                     config->GetUseVestigeIniPath().c_str());
            facePath = buffer;
        }
        // With no path, or a file that no longer exists, the avatar keeps the picture it has.
        if (!facePath.empty() && PathFileExistsW(facePath.c_str())) {
            if (auto* avatar = FindChildByName2<qbui::SImageWnd>(L"useImg")) avatar->SetImageFile(facePath);
        }
        if (nickname) nickname->SetWindowText(ReadSetting(kSettingUserNickName));
    } else {
        if (userInfo) userInfo->SetVisible(false);
        if (loginButton) loginButton->SetVisible(true);
    }
}

void CMainDlg::OnLoginClicked()
{
    CUserAccount::Instance().RunUserCenterPage(kUserCenterLoginPage, m_hWnd, nullptr);
}

void CMainDlg::OnUserCoverClicked()
{
    if (!ShowsSignedInUser()) return;
    int left = ReadIntSetting(kSettingStatusLeft);
    int top = ReadIntSetting(kSettingStatusTop);
    int width = ReadIntSetting(kSettingStatusWidth);
    int height = ReadIntSetting(kSettingStatusHeight);
    // The centre of the saved rectangle picks the monitor: left 100, top 900, width 40 and height
    // 30 give (120, 915). If that point lies on no screen, the nearest monitor is used, and its
    // work area goes to UserInfoPopupPoint.
    POINT center = {left + width / 2, top + height / 2};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromPoint(center, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    POINT at = UserInfoPopupPoint(left, top, width, height, monitor.rcWork);
    CUserAccount::Instance().RunUserCenterPage(kUserCenterUserInfoPage, m_hWnd, &at);
}

// With index -1 no record matches, so each page view is told that it is not shown.
void CMainDlg::ShowPage(int index)
{
    if (pages_) pages_->SetCurSel(index);
    // A page's dialog stands over its own tab only.
    for (size_t i = 0; i < tabPages_.size(); ++i)
        if (CPageView* page = tabPages_[i]->pageView) page->OnTabShown(static_cast<int>(i) == index);
}

bool CMainDlg::OnKeyDown(UINT key)
{
    // Ctrl together with Alt is left alone because AltGr arrives as that pair and is needed for
    // typing characters.
    const bool control = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    qbui::SWindow* focus = GetFocusElement();
    // Worked out before HandleCtrlKey, which may close a tab and destroy the focused element;
    // afterwards focus is only tested for null. When W is pressed with the focus outside the page,
    // the focus is left to CloseTabPage.
    const bool inPage = focus && pages_ && focus != pages_ && focus->IsWithin(pages_);
    if (control && !alt) {
        if (!tabstrip::HandleCtrlKey(strip_, key, shift)) return false;
        // As in a browser: the page that comes up takes the keys.
        if (key != 'W' || inPage || !focus) FocusSelectedPage();
        return true;
    }
    if (key == VK_F6 && !control && !alt) {
        // Between the strip and the page, as a browser's F6 moves between its panes.
        ShowFocusCues();
        if (inPage) FocusSelectedTab();
        else FocusSelectedPage();
        return true;
    }
    return false;
}

void CMainDlg::FocusSelectedPage()
{
    const int index = tabstrip::SelectedIndex(strip_);
    // The strip may have no selection, or a tab without a record, so the index is checked before
    // it is used.
    if (index < 0 || static_cast<size_t>(index) >= tabPages_.size()) return;
    CPageView* page = tabPages_[static_cast<size_t>(index)]->pageView;
    if (page && page->GetWebView()) page->GetWebView()->SetFocus();
}

void CMainDlg::FocusSelectedTab()
{
    if (qbui::SWindow* tab = tabstrip::TabAt(strip_, tabstrip::SelectedIndex(strip_))) tab->SetFocus();
}

// Returns null with pageIndex -1 when no page could be added. A page whose layout lacks
// "page_view" also gives null, but its pageIndex is kept.
CPageView* CMainDlg::InsertPage(int index, const std::wstring& url, int& pageIndex)
{
    pageIndex = -1;
    if (!pages_) return nullptr;
    pageIndex = pages_->InsertItemFromResource(L"layout:XML_TAB_PAGE", index);
    if (pageIndex < 0) return nullptr;
    qbui::STabPage* page = pages_->GetItem(index);
    auto* view = page ? page->FindChildByName2<CPageView>(L"page_view") : nullptr;
    if (view) view->Navigate(url);
    return view;
}

void CMainDlg::OpenHomeTab()
{
    int n = static_cast<int>(tabPages_.size());
    tabstrip::InsertHomeTab(strip_, kHomeTitle);
    auto record = std::make_unique<CTabPageView>();
    // Keyed by the home address, so OpenOrSelect with that address finds this tab instead of
    // opening a second one.
    record->key = HomeUrl();
    record->tab = tabstrip::TabAt(strip_, n);
    record->pageView = InsertPage(n, record->key, record->pageIndex);
    if (record->pageView) record->pageView->SetTab(record->tab);
    tabPages_.push_back(std::move(record));
    tabstrip::Select(strip_, 0);
}

void CMainDlg::OpenTab(const std::wstring& title, const std::wstring& url)
{
    int n = static_cast<int>(tabPages_.size());
    auto record = std::make_unique<CTabPageView>();
    record->key = url;
    // The page has to exist before the strip tab: inserting the tab fires the new-tab event, which
    // selects it and calls ShowPage while InsertTab is still running. The record is stored even
    // when there is no view, so later tabs keep matching indexes.
    record->pageView = InsertPage(n, url, record->pageIndex);
    tabstrip::InsertTab(strip_, title, n);
    record->tab = tabstrip::TabAt(strip_, n);
    if (record->pageView) record->pageView->SetTab(record->tab);
    tabPages_.push_back(std::move(record));
    // Without a working strip no new-tab event arrives; keep the pages in step here.
    if (!tabstrip::Available()) ShowPage(n);
}

void CMainDlg::OpenOrSelect(const std::wstring& url, const std::wstring& title)
{
    for (size_t i = 0; i < tabPages_.size(); ++i) {
        // Addresses are compared exactly; a difference in letter case or a trailing slash opens
        // another tab.
        if (tabPages_[i]->key == url) {
            // Select also returns false when the tab is already selected, and then there is
            // nothing to do. ShowPage is called directly only when no strip is there to raise the
            // event.
            if (!tabstrip::Select(strip_, static_cast<int>(i)) && !tabstrip::Available())
                ShowPage(static_cast<int>(i));
            return;
        }
    }
    OpenTab(title, url);
}

// The record stays owned by tabPages_. Its address survives the list growing, but not the closing
// of its tab.
CTabPageView* CMainDlg::FindTabPageByUrl(const std::wstring& url)
{
    for (auto& record : tabPages_)
        if (record->key == url) return record.get();
    return nullptr;
}

void CMainDlg::CloseTabPage(qbui::SWindow* stripTab, int index)
{
    for (auto it = tabPages_.begin(); it != tabPages_.end(); ++it) {
        if ((*it)->tab == stripTab) {
            // The view lets go of its tab first, because the strip destroys that tab once the
            // close event returns.
            if ((*it)->pageView) (*it)->pageView->SetTab(nullptr);
            if (pages_) pages_->RemoveItem(index);
            tabPages_.erase(it);
            // The erase has made the iterator invalid, so the loop must end here.
            break;
        }
    }
    if (tabstrip::TabCount(strip_) > 0) tabstrip::SelectFirstTab(strip_);
    // A tab closed from the keyboard took the focus with it: the selected tab has it now.
    if (!GetFocusElement() && ShowsFocusCues()) FocusSelectedTab();
}
