// A tab as a person sees it load and fail, through the real QbOffice.exe,
// its engine and real window messages: the tab's loading mark, our error page
// and its retry, a download link, a file input with the system's dialog, and
// the engine's death and return.
#include "../officebridge/RecordingBrowser.h"
#include "../webengine/LinuxProcesses.h"
#include "BusyOffice.h"
#include "webengine/BrowserLocator.h"
#include "webengine/WkeApi.h"

#include <gtest/gtest.h>

using namespace busytest;
using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

const char kErrorHeading[] = "\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\xAD\xA4\xE9\xA1\xB5\xE9\x9D\xA2";  // 无法打开此页面
const wchar_t kLoadingValue[] = L"\u6b63\u5728\u52a0\u8f7d";  // 正在加载

class TabLoading : public ::testing::Test {
protected:
    // In place before the program starts, as for the other tests of the browser.
    bridgetest::RecordingBrowser browser;
    BusyOffice office;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(office.Start(why)) << why;
    }

    nlohmann::json At(const std::wstring& url) { return {{"url", qb::WideToUtf8(url)}}; }

    // Opens a tab as the pages do; its record picks it from then on.
    void OpenTab(const std::wstring& url, const std::string& title)
    {
        office.Session().Call("_onTabPage", Lit(url) + ", " + Lit(qb::Utf8ToWide(title)));
    }

    // The accessible value of the strip's tab with that title (empty when
    // there is none), as a screen reader reads it.
    std::wstring TabValue(const std::wstring& title)
    {
        qb::ScopedCom com;
        auto tree = qbtest::WalkAccessibleTree(office.Window());
        const qbtest::AccessibleNode* tab = qbtest::FindNode(tree, title, ROLE_SYSTEM_PAGETAB);
        return tab ? tab->value : L"<no tab>";
    }

    std::vector<int> Results(const nlohmann::json& target, const char* kind = "finished")
    {
        std::vector<int> out;
        for (const auto& e : office.Session().Record(target))
            if (e.value("kind", "") == kind) out.push_back(e.value("result", -1));
        return out;
    }

    std::string Run(const std::wstring& url, const std::string& script)
    {
        nlohmann::json request = At(url);
        request["run"] = script;
        return office.Session().Send(request).text;
    }

    // The centre of an element of the page in the window's client area.
    POINT Centre(const std::wstring& url, const std::string& id)
    {
        std::string at = Run(url, "(function(){var r=document.getElementById('" + id +
                                      "').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+"
                                      "Math.round(r.top+r.height/2);})()");
        size_t comma = at.find(',');
        if (comma == std::string::npos) return {-1, -1};
        return office.OnPage(std::atoi(at.c_str()), std::atoi(at.c_str() + comma + 1));
    }
};

} // namespace

TEST_F(TabLoading, TheTabShowsItsPageLoadingUntilItEnds)
{
    std::wstring slow = office.Server().Url(L"/slow.html");
    OpenTab(slow, "slow");
    // The page takes 3 s: the tab says it is loading meanwhile, and stops after.
    EXPECT_TRUE(WaitFor([&] { return TabValue(L"slow") == kLoadingValue; }, 10000)) << qb::WideToUtf8(TabValue(L"slow"));
    ASSERT_TRUE(office.Session().WaitForLoad(At(slow)));
    EXPECT_TRUE(WaitFor([&] { return TabValue(L"slow").empty(); }, 5000)) << qb::WideToUtf8(TabValue(L"slow"));
    EXPECT_TRUE(TabValue(L"busy").empty());
}

TEST_F(TabLoading, AServerErrorShowsOurPageAndRetryLoadsItOnceTheServerAnswers)
{
    std::wstring flaky = office.Server().Url(L"/flaky.html?tab");
    OpenTab(flaky, "flaky");
    ASSERT_TRUE(office.Session().WaitForLoad(At(flaky)));
    EXPECT_EQ(std::vector<int>{WKE_LOADING_FAILED}, Results(At(flaky)));
    EXPECT_EQ(kErrorHeading, Run(flaky, "document.querySelector('h1').textContent"));
    EXPECT_NE(std::string::npos, Run(flaky, "document.getElementById('reason').textContent").find("HTTP 500"));
    EXPECT_TRUE(WaitFor([&] { return TabValue(L"flaky").empty(); }, 5000));

    // The retry button, clicked as a person clicks it.
    POINT retry = Centre(flaky, "retry");
    ASSERT_GT(retry.y, 0);
    office.Click(retry);
    EXPECT_TRUE(WaitFor([&] { return Results(At(flaky)).size() == 2; }, 20000));
    EXPECT_EQ((std::vector<int>{WKE_LOADING_FAILED, WKE_LOADING_SUCCEEDED}), Results(At(flaky)));
    EXPECT_EQ("other", Run(flaky, "document.title"));
}

TEST_F(TabLoading, AnUnreachableAddressShowsOurPageWithTheReason)
{
    // A port the server had and gave back: nothing listens there now.
    std::wstring dead;
    {
        qbtest::LocalServer gone("officebusy/server.py");
        ASSERT_TRUE(gone.Start());
        dead = gone.Url(L"/other.html");
        gone.Stop();
    }
    OpenTab(dead, "dead");
    ASSERT_TRUE(office.Session().WaitForLoad(At(dead)));
    EXPECT_EQ(std::vector<int>{WKE_LOADING_FAILED}, Results(At(dead)));
    EXPECT_EQ(kErrorHeading, Run(dead, "document.querySelector('h1').textContent"));
    EXPECT_FALSE(Run(dead, "document.getElementById('reason').textContent").empty());
}

TEST_F(TabLoading, ADownloadLinkOpensNoTabAndGoesToTheBrowser)
{
    ASSERT_TRUE(browser.Ready());
    std::wstring links = office.Server().Url(L"/links.html");
    OpenTab(links, "links");
    ASSERT_TRUE(office.Session().WaitForLoad(At(links)));
    int serial = -1;
    for (const auto& e : office.Session().Record(At(links))) serial = e.value("view", serial);
    office.Click(office.OnPage(200, 100));
    EXPECT_TRUE(WaitFor([&] { return browser.Lines() >= 1; }, 20000)) << office.Session().Record(At(links)).dump();
    EXPECT_NE(std::string::npos, browser.Log().find(qb::WideToUtf8(office.Server().Url(L"/attachment.txt"))))
        << browser.Log();
    EXPECT_FALSE(office.Session().ViewExists(serial + 1)) << "no tab for the download";
    EXPECT_EQ(qb::WideToUtf8(links), Run(links, "location.href")) << "the page stays";
}

// The system's open dialog, driven as a person would: the name typed into
// its field and its OK button pressed.
TEST_F(TabLoading, AFileInputOpensTheSystemDialogAndTheChosenFileReachesThePage)
{
    qbtest::TempFolder folder;
    std::wstring file = folder / L"\u4e0a\u4f20.txt";  // 上传.txt
    ASSERT_TRUE(qbtest::WriteTextFile(file, "hello"));
    std::wstring page = office.Server().Url(L"/file.html");
    OpenTab(page, "file");
    ASSERT_TRUE(office.Session().WaitForLoad(At(page)));
    office.Click(office.OnPage(100, 100));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        dialog = nullptr;
        EnumWindows(
            [](HWND w, LPARAM p) {
                wchar_t name[32] = {};
                GetClassNameW(w, name, 32);
                if (std::wstring(name) == L"#32770" && IsWindowVisible(w)) *reinterpret_cast<HWND*>(p) = w;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&dialog));
        return dialog != nullptr && GetWindow(dialog, GW_OWNER) == office.Window();
    }, 20000)) << "no open dialog owned by the main window";
    // The window is modal to it; the program's other work goes on (the page answers).
    EXPECT_FALSE(IsWindowEnabled(office.Window()));
    EXPECT_TRUE(office.BusyPageAnswers(5000));
    // The name field: a combo box (cmb13) in newer dialogs, an edit (edt1) in older.
    for (int id : {0x47c, 0x480}) SetDlgItemTextW(dialog, id, file.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    EXPECT_TRUE(WaitFor([&] {
        return Run(page, "Array.from(document.getElementById('f').files).map(function(f){return f.name+':'+f.size}).join()") ==
               "\xE4\xB8\x8A\xE4\xBC\xA0.txt:5";
    }, 20000)) << Run(page, "String(document.getElementById('f').files.length)");
    EXPECT_TRUE(IsWindowEnabled(office.Window()));
}

TEST(TabEngine, EveryTabSaysTheEngineStoppedAndComesBackWhenItIsStartedAgain)
{
    if (!qbwke::RunningUnderWine()) GTEST_SKIP() << "the engine's processes are Linux ones only under Wine";
    // The program's engine keeps its profile in a folder of this test's own.
    qbtest::TempFolder temp;
    ScopedEnv tmp(L"TMP", temp.Path()), tempEnv(L"TEMP", temp.Path());
    const std::string profiles = qbwke::UnixPathOf(temp.Path()) + "QbWebEngine";
    BusyOffice office;
    std::string why;
    ASSERT_TRUE(office.Start(why)) << why;
    auto& session = office.Session();
    std::vector<wketest::LinuxProcess> engine = wketest::ProcessesAndGroupsNaming(profiles);
    ASSERT_FALSE(engine.empty());
    std::string script = "kill -9";
    for (const auto& p : engine) script += " " + std::to_string(p.pid);
    std::string output;
    ASSERT_TRUE(wketest::RunLinuxShell(script, output));

    // Both tabs, the home page and the busy page, show the notice, then load
    // their pages again.
    auto noticeThenLoaded = [&](const nlohmann::json& target) {
        bool notice = false;
        for (const auto& e : session.Record(target)) {
            if (e.value("kind", "") == "notice") notice = true;
            if (notice && e.value("kind", "") == "finished" && e.value("result", -1) == WKE_LOADING_SUCCEEDED) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return noticeThenLoaded(nlohmann::json::object()) && noticeThenLoaded(office.Busy()); },
                        90000));
    EXPECT_TRUE(office.BusyPageAnswers(10000));
    EXPECT_FALSE(wketest::ProcessesAndGroupsNaming(profiles).empty()) << "a new engine runs";
}
