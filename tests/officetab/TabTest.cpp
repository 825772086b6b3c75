// A tab of the real QbOffice.exe as a person uses it, with window messages
// posted to its window as a mouse and keyboard make them: at 150 % the page
// is drawn at the window's scale (read back from the screen), a drag ends
// where the button comes up outside the window, Alt+Left goes back and F5
// reloads.
#include "../officebridge/BridgeDriver.h"
#include "support/AccessibleWalk.h"
#include "support/LocalServer.h"
#include "support/ScreenCapture.h"
#include "webengine/WkeApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

class TabOffice : public ::testing::Test {
protected:
    void Start()
    {
        ASSERT_TRUE(server_.Start());
        home_ = server_.Url(L"/office/index.html");
        homeEnv_ = std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", home_);
        statHost_ = std::make_unique<ScopedEnv>(L"QB_STAT_HOST", server_.Url(L"/"));
        ASSERT_TRUE(session_.Start()) << session_.Problem();
        ASSERT_TRUE(session_.WaitForLoad()) << "the home page did not load";
        window_ = session_.Process().MainWindow();
        ASSERT_NE(nullptr, window_);
        ASSERT_TRUE(FindPage()) << "the home page is not in the window's accessible tree";
    }
    void TearDown() override
    {
        if (window_) session_.Process().Close(30000);
    }

    // Where the page lies on the screen: the document in the window's accessible tree.
    bool FindPage()
    {
        if (!qbtest::FindDocumentOnScreen(window_, 900, 500, pageOnScreen_)) return false;
        pageInWindow_ = pageOnScreen_;
        return ScreenToClient(window_, &pageInWindow_) != FALSE;
    }

    LPARAM OnPage(int x, int y) const { return MAKELPARAM(pageInWindow_.x + x, pageInWindow_.y + y); }

    int Finished(const std::wstring& url)
    {
        int n = 0;
        for (const auto& e : session_.Record())
            if (e.value("kind", "") == "finished" && e.value("url", "") == qb::WideToUtf8(url)) ++n;
        return n;
    }

    ScopedEnv stats_{L"QB_STATS_URL", L"http://127.0.0.1:9/count"};
    qbtest::LocalServer server_{"officetab/server.py"};
    std::unique_ptr<ScopedEnv> homeEnv_, statHost_;
    bridgetest::BridgeSession session_;
    std::wstring home_;
    HWND window_ = nullptr;
    POINT pageOnScreen_{}, pageInWindow_{};
};

} // namespace

TEST_F(TabOffice, AtOneAndAHalfThePageIsDrawnAtTheWindowsScale)
{
    ScopedEnv scale(L"QB_UI_SCALE", L"150");
    Start();
    // The red box's width on the screen, on a row through its middle (the
    // window at 150 % may be wider than the screen: the box stands off the
    // page's left edge).
    auto redOnScreen = [&] {
        RECT row{std::max(0L, pageOnScreen_.x), pageOnScreen_.y + 160, pageOnScreen_.x + 1200, pageOnScreen_.y + 161};
        qbtest::ScreenPixels shot = qbtest::CaptureScreen(row);
        int run = 0, widest = 0;
        for (DWORD pixel : shot.pixels) {
            run = (pixel & 0xFFFFFF) == 0xFF0000 ? run + 1 : 0;
            widest = std::max(widest, run);
        }
        return widest;
    };
    EXPECT_TRUE(WaitFor([&] { return redOnScreen() == 330; }, 15000)) << "220 CSS px at 150 %: " << redOnScreen();
}

TEST_F(TabOffice, ADragEndsOutsideTheWindowAltLeftGoesBackAndF5Reloads)
{
    Start();
    PostMessageW(window_, WM_MOUSEMOVE, 0, OnPage(100, 100));
    PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, OnPage(100, 100));
    PostMessageW(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-30, -20));
    PostMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(-30, -20));
    EXPECT_TRUE(WaitFor([&] { return session_.Call("seen", "").text == "down,up"; }, 15000))
        << session_.Call("seen", "").text;

    const std::wstring second = server_.Url(L"/second.html");
    session_.Send({{"run", "location.href = '/second.html'"}});
    ASSERT_TRUE(WaitFor([&] { return Finished(second) == 1; }, 20000));
    // Alt+Left as the keyboard sends it: a system key with Alt's context bit.
    PostMessageW(window_, WM_SYSKEYDOWN, VK_LEFT, static_cast<LPARAM>(1 | (1u << 29)));
    PostMessageW(window_, WM_SYSKEYUP, VK_LEFT, static_cast<LPARAM>(1 | (1u << 29) | (3u << 30)));
    EXPECT_TRUE(WaitFor([&] { return Finished(home_) == 2; }, 20000)) << "back on the home page";

    PostMessageW(window_, WM_KEYDOWN, VK_F5, 1);
    PostMessageW(window_, WM_KEYUP, VK_F5, static_cast<LPARAM>(1 | (3u << 30)));
    EXPECT_TRUE(WaitFor([&] { return Finished(home_) == 3; }, 20000)) << "reloaded";
    int reloads = 0;
    for (const auto& e : session_.Record())
        if (e.value("kind", "") == "navigation" && e.value("type", -1) == WKE_NAVIGATION_TYPE_RELOAD) ++reloads;
    EXPECT_EQ(1, reloads);
}
