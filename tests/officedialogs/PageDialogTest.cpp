// A page's dialogs and new windows through the real QbOffice.exe, its engine
// and real window messages: alert, confirm and prompt show as our dialog over
// their tab and the page gets the answer; the other tabs go on meanwhile; a
// tab whose page asks before it is left closes only on OK; a link to a new
// window opens a tab from a trusted page and the default browser from any
// other, and the engine keeps no page of its own.
#include "../officebridge/BridgeDriver.h"
#include "../officebridge/RecordingBrowser.h"
#include "support/AccessibleWalk.h"
#include "support/LocalServer.h"

#include <gtest/gtest.h>
#include <oleacc.h>

#include <memory>

using namespace bridgetest;
using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

// Where the pages of window_server.py put what a click reaches, in the main
// window's client area (the page starts below the 38-pixel title bar).
constexpr POINT kOnDialogButton = {600, 300};
constexpr POINT kOnBlankLink = {600, 138};
constexpr POINT kOnLeaveField = {600, 80};
// The tabs in the title bar: the home tab, then the first tab after it.
constexpr POINT kOnHomeTab = {50, 20};
constexpr POINT kOnSecondTab = {170, 20};

const wchar_t kOk[] = L"\u786e\u5b9a";      // 确定
const wchar_t kCancel[] = L"\u53d6\u6d88";  // 取消

class PageDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.Start());
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STATS_URL", L"http://127.0.0.1:9/count"));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", server_.Url(L"/opener")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STAT_HOST", server_.Url(L"/")));
        browser_ = std::make_unique<RecordingBrowser>();
        ASSERT_TRUE(browser_->Ready());
        ASSERT_TRUE(session_.Start()) << session_.Problem();
        ASSERT_TRUE(session_.WaitForLoad());
        window_ = session_.Process().MainWindow();
        ASSERT_NE(nullptr, window_);
    }

    void TearDown() override
    {
        if (HWND dialog = FindDialog()) PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        WaitFor([&] { return FindDialog() == nullptr; }, 5000);
        EXPECT_TRUE(session_.Process().Close(30000)) << "the program closes normally";
    }

    // The host part of the server's address, as the dialog's title shows it.
    std::wstring Host() const { return L"127.0.0.1:" + std::to_wstring(server_.Port()); }

    // A visible window of the program owned by its main window: a page's dialog.
    HWND FindDialog() const
    {
        struct Search {
            HWND owner;
            HWND found;
        } search{window_, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                wchar_t name[32] = {};
                GetClassNameW(w, name, 32);
                if (IsWindowVisible(w) && GetWindow(w, GW_OWNER) == s->owner && wcscmp(name, L"SOUIHOST") == 0) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND WaitForDialog()
    {
        HWND dialog = nullptr;
        WaitFor([&] { return (dialog = FindDialog()) != nullptr; }, 15000);
        return dialog;
    }

    static std::wstring TitleOf(HWND window)
    {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        return text;
    }

    void Click(POINT at)
    {
        LPARAM where = MAKELPARAM(at.x, at.y);
        PostMessageW(window_, WM_MOUSEMOVE, 0, where);
        PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(window_, WM_LBUTTONUP, 0, where);
    }

    static void Key(HWND window, UINT key) { PostMessageW(window, WM_KEYDOWN, key, 1); }

    // Opens a tab of the server's page (as a page's _onTabPage does) and waits for it.
    nlohmann::json OpenTab(const std::wstring& path, const std::wstring& title)
    {
        std::wstring url = server_.Url(path);
        EXPECT_EQ(kUndefined, session_.Call("_onTabPage", ScriptLiteral(url) + ", " + ScriptLiteral(title)).code);
        nlohmann::json target = {{"url", qb::WideToUtf8(url)}};
        EXPECT_TRUE(session_.WaitForLoad(target));
        return target;
    }

    std::string Run(const nlohmann::json& target, const std::string& script)
    {
        nlohmann::json request = target;
        request["run"] = script;
        return session_.Send(request).text;
    }

    bool WaitForTitle(const nlohmann::json& target, const std::string& title)
    {
        return WaitFor([&] { return Run(target, "document.title") == title; }, 15000);
    }

    // Clicks the page's button, which runs the dialog its address names.
    HWND ShowDialog(const nlohmann::json& target, const std::string& kind)
    {
        Run(target, "location.hash = '" + kind + "'; document.title = 'dialogs'");
        Click(kOnDialogButton);
        return WaitForDialog();
    }

    int EngineTargets()
    {
        CallResult result = session_.Send({{"targets", true}});
        return result.code;
    }

    qbtest::LocalServer server_{"webengine/window_server.py"};
    qbtest::TempFolder folder_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<RecordingBrowser> browser_;
    BridgeSession session_;
    HWND window_ = nullptr;
};

} // namespace

TEST_F(PageDialogs, AnAlertShowsOurDialogWithThePageTextAndThePageGoesOnAfterOk)
{
    nlohmann::json page = OpenTab(L"/dialogs", L"dialogs");
    HWND dialog = ShowDialog(page, "alert");
    ASSERT_NE(nullptr, dialog) << "no dialog came up: " << session_.Record(page).dump();
    EXPECT_EQ(Host() + L" \u663e\u793a", TitleOf(dialog));
    EXPECT_EQ(window_, GetWindow(dialog, GW_OWNER));
    EXPECT_TRUE(IsWindowEnabled(window_)) << "the main window keeps working";
    {
        qb::ScopedCom com;
        auto tree = qbtest::WalkAccessibleTree(dialog);
        EXPECT_NE(nullptr, qbtest::FindNode(tree, L"\u4f60\u597d, alert", ROLE_SYSTEM_STATICTEXT)) << qbtest::Describe(tree);
        EXPECT_NE(nullptr, qbtest::FindNode(tree, kOk, ROLE_SYSTEM_PUSHBUTTON)) << qbtest::Describe(tree);
        EXPECT_EQ(nullptr, qbtest::FindNode(tree, kCancel, ROLE_SYSTEM_PUSHBUTTON)) << "an alert only tells";
    }
    // The page waits for the answer (its script is held in the alert); the program does not.
    session_.SetReplyWait(1500);
    EXPECT_NE("done:after-alert", Run(page, "document.title"));
    session_.SetReplyWait(30000);
    EXPECT_EQ("42", Run(nlohmann::json::object(), "6 * 7")) << "the home page answers";
    Key(dialog, VK_RETURN);
    EXPECT_TRUE(WaitForTitle(page, "done:after-alert"));
    EXPECT_TRUE(WaitFor([&] { return FindDialog() == nullptr; }, 5000));
}

TEST_F(PageDialogs, ConfirmAnswersByTheButtonTheKeysChoose)
{
    nlohmann::json page = OpenTab(L"/dialogs", L"dialogs");
    const struct {
        std::vector<UINT> keys;
        const char* title;
    } cases[] = {
        {{VK_RETURN}, "done:true"},          // OK has the focus
        {{VK_ESCAPE}, "done:false"},
        {{VK_TAB, VK_RETURN}, "done:false"},  // Tab moves to Cancel
        {{VK_TAB, VK_TAB, VK_RETURN}, "done:true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        HWND dialog = ShowDialog(page, "confirm");
        ASSERT_NE(nullptr, dialog);
        for (UINT key : c.keys) Key(dialog, key);
        EXPECT_TRUE(WaitForTitle(page, c.title)) << Run(page, "document.title");
        EXPECT_TRUE(WaitFor([&] { return FindDialog() == nullptr; }, 5000));
    }
}

TEST_F(PageDialogs, PromptReturnsTheTypedText)
{
    nlohmann::json page = OpenTab(L"/dialogs", L"dialogs");
    HWND dialog = ShowDialog(page, "prompt");
    ASSERT_NE(nullptr, dialog);
    {
        qb::ScopedCom com;
        auto tree = qbtest::WalkAccessibleTree(dialog);
        const qbtest::AccessibleNode* field = qbtest::FindNode(tree, L"\u8f93\u5165", ROLE_SYSTEM_TEXT);  // 输入
        ASSERT_NE(nullptr, field) << qbtest::Describe(tree);
        EXPECT_EQ(L"\u9ed8\u8ba4", field->value) << "the page's default text";
    }
    // The default is selected: what is typed replaces it.
    for (wchar_t c : std::wstring(L"\u5f20\u4e09 ab")) PostMessageW(dialog, WM_CHAR, c, 1);
    Key(dialog, VK_BACK);
    Key(dialog, VK_RETURN);
    EXPECT_TRUE(WaitForTitle(page, "done:\xE5\xBC\xA0\xE4\xB8\x89 a")) << Run(page, "document.title");

    // Cancel gives the page nothing.
    dialog = ShowDialog(page, "prompt");
    ASSERT_NE(nullptr, dialog);
    PostMessageW(dialog, WM_CHAR, L'x', 1);
    Key(dialog, VK_ESCAPE);
    EXPECT_TRUE(WaitForTitle(page, "done:null"));
}

TEST_F(PageDialogs, OtherTabsWorkWhileADialogIsUpAndItStaysWithItsTab)
{
    nlohmann::json page = OpenTab(L"/dialogs", L"dialogs");
    HWND dialog = ShowDialog(page, "confirm");
    ASSERT_NE(nullptr, dialog);
    // The home tab is clicked: the dialog goes with its tab, the home page answers.
    Click(kOnHomeTab);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }, 5000)) << "hidden with its tab";
    EXPECT_EQ("42", Run(nlohmann::json::object(), "6 * 7")) << "the home page works";
    // Back to the page's tab: the question is still there.
    Click(kOnSecondTab);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(dialog) != FALSE; }, 5000));
    Key(dialog, VK_RETURN);
    EXPECT_TRUE(WaitForTitle(page, "done:true"));
}

TEST_F(PageDialogs, ATabThatAsksBeforeItIsLeftClosesOnlyOnOk)
{
    nlohmann::json page = OpenTab(L"/leave", L"leave");
    Click(kOnLeaveField);  // the engine asks only pages the person has used
    ASSERT_TRUE(WaitFor([&] { return Run(page, "document.activeElement.id") == "box"; }, 10000));
    auto pressClose = [&] { return PressTabCloseButton(window_, L"leave"); };
    const int targets = EngineTargets();
    ASSERT_TRUE(pressClose());
    HWND dialog = WaitForDialog();
    ASSERT_NE(nullptr, dialog) << "the page asks first";
    Key(dialog, VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return FindDialog() == nullptr; }, 5000));
    Sleep(1000);
    EXPECT_EQ("box", Run(page, "document.activeElement.id")) << "the tab and its page stay";
    EXPECT_EQ(targets, EngineTargets());

    ASSERT_TRUE(pressClose());
    dialog = WaitForDialog();
    ASSERT_NE(nullptr, dialog);
    Key(dialog, VK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return Run(page, "1") != "1"; }, 10000)) << "the tab's view is gone";
    EXPECT_TRUE(WaitFor([&] { return EngineTargets() == targets - 1; }, 10000));
}

TEST_F(PageDialogs, ABlankLinkOpensATabFromTheTrustedHomeAndTheBrowserFromOtherSites)
{
    const int before = EngineTargets();
    ASSERT_GE(before, 1) << "the home page's";
    Click(kOnBlankLink);
    nlohmann::json opened = {{"url", qb::WideToUtf8(server_.Url(L"/target"))}};
    ASSERT_TRUE(session_.WaitForLoad(opened, 20000)) << "a tab for the new window";
    // The tab takes its page's title once the page has told it; the tree is
    // read now and then, not in a tight loop.
    bool selectedWithTitle = false;
    {
        qb::ScopedCom com;
        for (int attempt = 0; attempt < 20 && !selectedWithTitle; ++attempt) {
            Sleep(500);
            auto tree = qbtest::WalkAccessibleTree(window_);
            const qbtest::AccessibleNode* tab = qbtest::FindNode(tree, L"\u65b0\u9875\u9762", ROLE_SYSTEM_PAGETAB);
            selectedWithTitle = tab && (tab->state & STATE_SYSTEM_SELECTED);
        }
    }
    EXPECT_TRUE(selectedWithTitle) << "selected, with its page's title";
    EXPECT_TRUE(WaitFor([&] { return EngineTargets() == before + 1; }, 5000)) << "the engine's own new page is closed";

    // The same page from another site: the default browser gets the address.
    std::wstring other = server_.Url(L"/opener");
    other.replace(other.find(L"127.0.0.1"), 9, L"localhost");
    EXPECT_EQ(kUndefined, session_.Call("_onTabPage", ScriptLiteral(other) + ", \"other\"").code);
    nlohmann::json otherPage = {{"url", qb::WideToUtf8(other)}};
    ASSERT_TRUE(session_.WaitForLoad(otherPage));
    Click(kOnBlankLink);
    std::wstring wanted = other.substr(0, other.size() - std::wstring(L"/opener").size()) + L"/target";
    EXPECT_TRUE(WaitFor([&] { return browser_->Log().find(qb::WideToUtf8(wanted)) !=
                                     std::string::npos; },
                        15000))
        << browser_->Log();
    EXPECT_FALSE(session_.ViewExists(4)) << "no tab for it";
    EXPECT_TRUE(WaitFor([&] { return EngineTargets() == before + 2; }, 5000)) << EngineTargets();
}
