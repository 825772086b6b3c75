// The main window with the program's own layouts and the real tab strip:
// the home tab, opening and selecting tabs by URL, closing tabs, the caption
// buttons' swap and the software report message.
#include "Office/shell/CustomTabCtrl.h"
#include "Office/shell/MainDlg.h"
#include "Office/shell/UiRun.h"
#include "Office/services/OfficeSettings.h"
#include "foundation/ShareConfig.h"
#include "support/TestSandbox.h"

#include "Office/shell/WkeBinding.h"
#include <gtest/gtest.h>

namespace {

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui_ = new SOUIEngine;
        ASSERT_TRUE(ui_->Init(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(RegisterOfficeUi(*ui_->App(), GetModuleHandleW(nullptr)));
    }
    // As the program does at the end of its run: the web engine closes the
    // browser engine it started, which would otherwise outlive the test.
    static void TearDownTestSuite() { ShutdownWkeEngine(); }
    void SetUp() override
    {
        dlg_ = std::make_unique<CMainDlg>();
        ASSERT_NE(dlg_->Create(nullptr), nullptr);
        dlg_->SendMessage(WM_INITDIALOG, 0, 0);
        strip_ = static_cast<SCustomTabCtrl*>(dlg_->TabStrip());
        ASSERT_NE(strip_, nullptr);
        ASSERT_NE(dlg_->PageContainer(), nullptr);
    }
    void TearDown() override
    {
        if (dlg_ && dlg_->IsWindow()) dlg_->DestroyWindow();
        dlg_.reset();
    }

    // Strip, pages and records agree index by index.
    void ExpectInStep()
    {
        const auto& records = dlg_->TabPages();
        ASSERT_EQ(strip_->GetItemCount(), static_cast<int>(records.size()));
        ASSERT_EQ(dlg_->PageContainer()->GetItemCount(), static_cast<int>(records.size()));
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i]->tab, strip_->GetItem(static_cast<int>(i))) << i;
            auto* page = dlg_->PageContainer()->GetItem(static_cast<int>(i));
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->FindChildByName(L"page_view"), records[i]->pageView) << i;
        }
        EXPECT_EQ(dlg_->PageContainer()->GetCurSel(), strip_->GetCurSel());
    }

    static std::wstring Url(int i) { return L"http://127.0.0.1:9/page" + std::to_wstring(i) + L".html"; }

    static SOUIEngine* ui_;
    std::unique_ptr<CMainDlg> dlg_;
    SCustomTabCtrl* strip_ = nullptr;
};
SOUIEngine* MainWindow::ui_ = nullptr;

} // namespace

TEST_F(MainWindow, StartsWithTheHomeTabSelected)
{
    ASSERT_EQ(dlg_->TabPages().size(), 1u);
    EXPECT_EQ(dlg_->TabPages()[0]->key, CMainDlg::HomeUrl());
    EXPECT_EQ(strip_->GetHomeItem(), strip_->GetItem(0));
    EXPECT_EQ(strip_->GetCurSel(), 0);
    EXPECT_EQ(CMainDlg::Instance(), dlg_.get());
    ExpectInStep();
}

TEST_F(MainWindow, OpenByUrlAddsOnceThenSelects)
{
    for (int i = 1; i <= 5; ++i) dlg_->OpenOrSelect(Url(i), L"Tab " + std::to_wstring(i));
    ASSERT_EQ(dlg_->TabPages().size(), 6u);
    EXPECT_EQ(strip_->GetCurSel(), 5) << "a new tab is selected";
    ExpectInStep();

    dlg_->OpenOrSelect(Url(2), L"again");
    EXPECT_EQ(dlg_->TabPages().size(), 6u) << "an open URL is not opened twice";
    EXPECT_EQ(strip_->GetCurSel(), 2);
    EXPECT_EQ(dlg_->FindTabPageByUrl(Url(2)), dlg_->TabPages()[2].get());
    EXPECT_EQ(dlg_->FindTabPageByUrl(L"http://127.0.0.1:9/other"), nullptr);
    ExpectInStep();
}

TEST_F(MainWindow, ClosingTabsKeepsPagesInStepAndFallsBackToTheFirst)
{
    for (int i = 1; i <= 4; ++i) dlg_->OpenTab(L"Tab " + std::to_wstring(i), Url(i));
    dlg_->OpenOrSelect(Url(2), L"");
    ASSERT_EQ(strip_->GetCurSel(), 2);

    // The selected tab goes: the first tab becomes the selected one.
    ASSERT_TRUE(strip_->CloseItem(strip_->GetItem(2)));
    EXPECT_EQ(dlg_->TabPages().size(), 4u);
    EXPECT_EQ(dlg_->FindTabPageByUrl(Url(2)), nullptr);
    EXPECT_EQ(strip_->GetCurSel(), 0);
    ExpectInStep();

    // A middle tab goes while the first is selected: the selection stays.
    ASSERT_TRUE(strip_->CloseItem(strip_->GetItem(2)));
    EXPECT_EQ(dlg_->TabPages().size(), 3u);
    EXPECT_EQ(dlg_->TabPages()[2]->key, Url(4));
    EXPECT_EQ(strip_->GetCurSel(), 0);
    ExpectInStep();

    // Pages opened after closes still land at the strip's index.
    dlg_->OpenTab(L"Tab 5", Url(5));
    EXPECT_EQ(strip_->GetCurSel(), 3);
    ExpectInStep();
}

TEST_F(MainWindow, MaximiseAndRestoreSwapTheCaptionButtons)
{
    qbui::SWindow* maxButton = dlg_->FindChildByName(L"btn_max");
    qbui::SWindow* restoreButton = dlg_->FindChildByName(L"btn_restore");
    ASSERT_TRUE(maxButton && restoreButton);
    struct Step {
        WPARAM sizeType;
        bool maxShown;
    } steps[] = {{SIZE_MAXIMIZED, false}, {SIZE_MINIMIZED, false}, {SIZE_RESTORED, true},
                 {SIZE_MINIMIZED, true},  {SIZE_MAXIMIZED, false}, {SIZE_RESTORED, true}};
    for (const Step& s : steps) {
        dlg_->SendMessage(WM_SIZE, s.sizeType, MAKELPARAM(1204, 720));
        EXPECT_EQ(maxButton->IsVisible(), s.maxShown) << s.sizeType;
        EXPECT_EQ(restoreButton->IsVisible(), !s.maxShown) << s.sizeType;
    }
}

TEST_F(MainWindow, SignedOutShowsTheLoginButtonAndEmptyReportsAreAnswered)
{
    EXPECT_TRUE(dlg_->FindChildByName(L"btn_login")->IsVisible());
    EXPECT_FALSE(dlg_->FindChildByName(L"useInfo")->IsVisible());
    EXPECT_EQ(dlg_->SendMessage(CMainDlg::kSoftStateMessage, 0, 0), 1);
    EXPECT_EQ(dlg_->TabPages().size(), 1u);
}

TEST_F(MainWindow, SoftwareReportsRunOnlyInPagesOfOpenTabs)
{
    struct CountingPage : ISoftPageView {
        int runs = 0;
        void RunScript(const std::wstring&) override { ++runs; }
    } stray;
    // A report for a page that is no open tab's is answered and dropped.
    CUserSoft::Instance().SetSoftList(&stray, "[]");
    auto* report = new SoftStateMessage{1, L"5", L"download", 40};
    EXPECT_EQ(dlg_->SendMessage(CMainDlg::kSoftStateMessage, 0, reinterpret_cast<LPARAM>(report)), 1);
    EXPECT_EQ(stray.runs, 0);
    CUserSoft::Instance().DropPageView(&stray);

    dlg_->OpenTab(L"Tab", Url(1));
    ASSERT_EQ(dlg_->TabPages().size(), 2u);
    const ISoftPageView* home = dlg_->TabPages()[0]->pageView;
    const ISoftPageView* second = dlg_->TabPages()[1]->pageView;
    EXPECT_TRUE(dlg_->IsLivePageView(home));
    EXPECT_TRUE(dlg_->IsLivePageView(second));
    dlg_->CloseTabPage(dlg_->TabPages()[1]->tab, 1);
    EXPECT_FALSE(dlg_->IsLivePageView(second)) << "a closed tab's page gets no more reports";
    dlg_->DestroyWindow();
    EXPECT_FALSE(dlg_->IsLivePageView(home)) << "nor does any page once the window is going";
}

// A closed tab's page view takes its software catalogue with it, so a page
// view made later at the same address cannot inherit it.
TEST_F(MainWindow, ClosingATabDropsItsPageViewsCatalogue)
{
    dlg_->OpenTab(L"Tab", Url(1));
    ASSERT_EQ(dlg_->TabPages().size(), 2u);
    ISoftPageView* page = dlg_->TabPages()[1]->pageView;
    CUserSoft::Instance().SetSoftList(
        page, R"([{"soft_id":3,"name":"n","registry_name":"QbNeverInstalled","start_program_name":"a.exe","file":"http://127.0.0.1:9/a.exe"}])");
    ASSERT_EQ(CUserSoft::Instance().Catalogue(page).size(), 1u);
    dlg_->CloseTabPage(dlg_->TabPages()[1]->tab, 1);
    EXPECT_TRUE(CUserSoft::Instance().Catalogue(page).empty());  // the address is only a key here
}

TEST_F(MainWindow, CloseButtonDestroysTheWindow)
{
    dlg_->OpenTab(L"Tab", Url(1));
    auto* close = dlg_->FindChildByName(L"btn_close");
    ASSERT_NE(close, nullptr);
    close->FireCommand();
    EXPECT_FALSE(dlg_->IsWindow());
}

TEST_F(MainWindow, UserAreaFollowsTheStoredUserId)
{
    struct Case {
        const wchar_t* userId;
        bool signedIn;
    } cases[] = {{L"", false}, {L"0", false}, {L"12345", true}};
    qbtest::TempFolder folder;
    InstallOfficeConfigKeyTable();
    int n = 0;
    for (const Case& c : cases) {
        std::wstring ini = folder.Path() + L"\\Config" + std::to_wstring(n++) + L".ini";
        {
            // A UTF-16 file, as the input method keeps it, so the nickname keeps its characters.
            HANDLE f = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(f, "\xFF\xFE", 2, &written, nullptr);
            CloseHandle(f);
        }
        WritePrivateProfileStringW(L"Setting", L"UserID", c.userId, ini.c_str());
        WritePrivateProfileStringW(L"Setting", L"UserNickName", L"小明", ini.c_str());
        CShareConfig::GetInstance()->Open(ini);
        dlg_->RefreshUserArea();
        EXPECT_EQ(dlg_->FindChildByName(L"useInfo")->IsVisible(), c.signedIn) << c.userId;
        EXPECT_EQ(dlg_->FindChildByName(L"btn_login")->IsVisible(), !c.signedIn) << c.userId;
        if (c.signedIn) {
            EXPECT_EQ(dlg_->FindChildByName(L"txNickname")->GetWindowText(), L"小明");
        }
    }
}

namespace {

// Holds Ctrl (and Shift) in this thread's key state while a key goes to the window.
void PressWith(CMainDlg& dlg, UINT key, bool control, bool shift = false)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = control ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    dlg.SendMessage(WM_KEYDOWN, key, 0);
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

} // namespace

// Browser keys on the strip: Ctrl+Tab and Ctrl+Shift+Tab go round, Ctrl+1…8
// pick a tab and Ctrl+9 the last, Ctrl+W closes the selected tab but never the
// home tab; the page that comes up takes the keys.
TEST_F(MainWindow, CtrlKeysSwitchAndCloseTabsAsABrowserDoes)
{
    for (int i = 1; i <= 3; ++i) dlg_->OpenTab(L"Tab " + std::to_wstring(i), Url(i));
    ASSERT_EQ(strip_->GetCurSel(), 3);
    struct Step {
        UINT key;
        bool shift;
        int selected;
        size_t tabs;
    } steps[] = {
        {VK_TAB, false, 0, 4},  // round past the end
        {VK_TAB, true, 3, 4},   // and back
        {VK_TAB, true, 2, 4},
        {'1', false, 0, 4},
        {'3', false, 2, 4},
        {'8', false, 2, 4},     // no eighth tab: nothing changes
        {'9', false, 3, 4},     // the last
        {'W', false, 0, 3},     // closed; the first tab is selected
        {'W', false, 0, 3},     // the home tab stays
    };
    for (const Step& s : steps) {
        PressWith(*dlg_, s.key, true, s.shift);
        EXPECT_EQ(strip_->GetCurSel(), s.selected) << s.key << (s.shift ? " with Shift" : "");
        EXPECT_EQ(dlg_->TabPages().size(), s.tabs) << s.key;
        ExpectInStep();
    }
    EXPECT_EQ(dlg_->FindTabPageByUrl(Url(3)), nullptr) << "Ctrl+W closed the tab that was selected";
    EXPECT_EQ(dlg_->GetFocusElement(), dlg_->TabPages()[0]->pageView->GetWebView()) << "the shown page has the keys";

    // Without Ctrl the keys are the page's: W and a digit change no tab.
    PressWith(*dlg_, 'W', false);
    PressWith(*dlg_, '2', false);
    EXPECT_EQ(dlg_->TabPages().size(), 3u);
    EXPECT_EQ(strip_->GetCurSel(), 0);
}

// Tab walks the title bar in reading order; F6 moves between the strip and the page.
TEST_F(MainWindow, TabWalksTheTitleBarAndF6MovesBetweenStripAndPage)
{
    dlg_->OpenTab(L"Tab 1", Url(1));
    std::vector<std::wstring> names;
    for (qbui::SWindow* w : dlg_->FocusOrder())
        names.push_back(w->GetName().empty() ? w->AccessibleName() : w->GetName());
    // The user area is the login button or the avatar, as the stored settings have it.
    const wchar_t* userArea = dlg_->FindChildByName(L"btn_login")->IsVisible() ? L"btn_login" : L"btn_useCover";
    const std::vector<std::wstring> expected = {L"首页", L"Tab 1", L"tabCloseBtn", userArea, L"btn_min", L"btn_max",
                                                L"btn_close", L"webView"};
    EXPECT_EQ(names, expected);
    PressWith(*dlg_, VK_F6, false);
    EXPECT_EQ(dlg_->GetFocusElement(), dlg_->TabPages()[1]->pageView->GetWebView());
    PressWith(*dlg_, VK_F6, false);
    EXPECT_EQ(dlg_->GetFocusElement(), strip_->GetItem(1));
    EXPECT_TRUE(dlg_->ShowsFocusCues());
    // Return on a focused tab selects it, as a click does.
    strip_->GetItem(0)->SetFocus();
    dlg_->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(strip_->GetCurSel(), 0);
    ExpectInStep();
}
