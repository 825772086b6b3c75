// The web view control and its page view against our engine library: pages
// from a local server load and report their titles, a listener can cancel a
// navigation, and mouse and key input reach the view (seen in the engine's
// per-view record).
#include "WebViewFixture.h"

#include <imm.h>

using officetest::WaitFor;

using namespace webviewtest;

TEST_F(WebView, PageFromALocalServerLoadsAndReportsItsTitle)
{
    Load(L"/a.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    EXPECT_EQ(listener_.lastResult, 0);
    EXPECT_EQ(listener_.title, L"Page A");

    // The page view of a tab hears the same through its own web view.
    auto* page = host_->FindChildByName2<CPageView>(L"page_view");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetWebView(), nullptr);
    EXPECT_EQ(page->GetWebView()->GetListener(), page);
    page->Navigate(server_.Url(L"/b.html"));
    ASSERT_TRUE(PumpUntil([&] { return page->LastTitle() == L"Page B"; }, 20000));
    EXPECT_TRUE(page->GetWebView()->IsVisible());
}

TEST_F(WebView, NavigationCancelledByTheListenerDoesNotHappen)
{
    Load(L"/a.html");
    ASSERT_TRUE(PumpUntil([&] { return listener_.title == L"Page A"; }, 20000));
    listener_.blocked = L"/b.html";
    Load(L"/b.html");
    PumpUntil([] { return false; }, 1500);  // time for a load that must not come
    EXPECT_EQ(listener_.title, L"Page A");
    bool refused = false;
    for (const auto& e : Record(web_->GetWebView())) {
        if (e.value("kind", "") == "navigation" && e.value("url", "").find("/b.html") != std::string::npos)
            refused = !e.value("allowed", true);
        if (e.value("kind", "") == "finished") {
            EXPECT_EQ(e.value("url", "").find("/b.html"), std::string::npos) << "the cancelled page loaded";
        }
    }
    EXPECT_TRUE(refused);
}

TEST_F(WebView, MouseAndKeyInputReachTheView)
{
    Load(L"/a.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    RECT rc = web_->GetClientRect();
    LPARAM at = MAKELPARAM(rc.left + 15, rc.top + 25);
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at);
    host_->SendMessage(WM_LBUTTONUP, MK_SHIFT, at);
    // Right arrow, repeated, extended: only those two bits of the high word go on.
    LPARAM keyBits = static_cast<LPARAM>((KF_REPEAT | KF_EXTENDED | KF_ALTDOWN | 0x4D) << 16 | 3);
    host_->SendMessage(WM_KEYDOWN, VK_RIGHT, keyBits);
    host_->SendMessage(WM_CHAR, L'x', 1);
    host_->SendMessage(WM_KEYDOWN, VK_TAB, 1);  // the view keeps Tab; focus does not move on

    bool down = false, up = false, key = false, chr = false, tab = false;
    for (const auto& e : Record(web_->GetWebView())) {
        std::string kind = e.value("kind", "");
        if (kind == "mouse" && e.value("message", 0u) == WM_LBUTTONDOWN) {
            down = true;
            EXPECT_EQ(e.value("x", -1), 15);
            EXPECT_EQ(e.value("y", -1), 25);
            EXPECT_EQ(e.value("flags", 0u), static_cast<unsigned>(MK_LBUTTON | MK_SHIFT));
        }
        if (kind == "mouse" && e.value("message", 0u) == WM_LBUTTONUP) up = true;
        if (kind == "key" && e.value("code", 0u) == VK_RIGHT && e.value("event", "") != "up") {
            key = true;
            EXPECT_EQ(e.value("flags", 0u), static_cast<unsigned>(KF_REPEAT | KF_EXTENDED));
            EXPECT_FALSE(e.value("system", true));
        }
        if (kind == "key" && e.value("code", 0u) == L'x') chr = true;
        if (kind == "key" && e.value("code", 0u) == VK_TAB) tab = true;
    }
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
    EXPECT_TRUE(key);
    EXPECT_TRUE(chr);
    EXPECT_TRUE(tab);
}

TEST_F(WebView, FocusedViewGetsNoToolkitFrame)
{
    Load(L"/a.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    const RECT rc = web_->GetClientRect();
    // The view's edge, where the toolkit draws a focused element's frame.
    auto edge = [&] {
        host_->UpdateNow();
        std::vector<uint32_t> pixels;
        const qbui::SRenderTarget* target = host_->RenderTarget();
        if (!target) return pixels;
        const uint32_t* bits = target->Surface().Bits();
        for (int y = rc.top + 1; y < rc.bottom - 1; ++y) pixels.push_back(bits[y * target->Width() + rc.left + 1]);
        for (int x = rc.left + 1; x < rc.right - 1; ++x) pixels.push_back(bits[(rc.top + 1) * target->Width() + x]);
        return pixels;
    };
    const std::vector<uint32_t> before = edge();
    ASSERT_FALSE(before.empty());
    LPARAM at = MAKELPARAM(rc.left + 40, rc.top + 60);
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    host_->SendMessage(WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(web_->IsFocused()) << "a click focuses the view";
    EXPECT_EQ(edge(), before) << "the view's edge is drawn as before the click";
}

TEST_F(WebView, InputMethodWindowsFollowTheCaretThePageReports)
{
    Load(L"/field.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    const RECT rc = web_->GetClientRect();
    // A click into the field: the page answers where its caret is a moment
    // later, and the control puts the input method's windows there without
    // anyone asking it to.
    LPARAM at = MAKELPARAM(rc.left + 60, rc.top + 95);
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    host_->SendMessage(WM_LBUTTONUP, 0, at);
    HWND hwnd = host_->GetHostHwnd();
    CANDIDATEFORM form{};
    auto placed = [&] {
        HIMC imc = ImmGetContext(hwnd);
        if (!imc) return false;
        bool got = ImmGetCandidateWindow(imc, 0, &form) != FALSE;
        ImmReleaseContext(hwnd, imc);
        return got && form.dwStyle == CFS_EXCLUDE && form.rcArea.top >= rc.top + 80;
    };
    ASSERT_TRUE(PumpUntil(placed, 10000)) << "no input context, or the windows were not placed";
    wkeRect caret = Wke().wkeGetCaretRect(web_->GetWebView());
    EXPECT_GT(caret.h, 0);
    EXPECT_EQ(form.rcArea.left, rc.left + caret.x);
    EXPECT_EQ(form.rcArea.top, rc.top + caret.y);
    EXPECT_EQ(form.ptCurrentPos.y, rc.top + caret.y + caret.h);
    EXPECT_LT(form.rcArea.top, rc.top + 110) << "in the field";
}

TEST(WebViewControl, CursorTableAndKeyFlags)
{
    struct Case {
        int type;
        LPCWSTR cursor;
    } cases[] = {{2, IDC_HAND},    {3, IDC_IBEAM},   {4, IDC_WAIT},     {5, IDC_HELP},    {6, IDC_SIZEWE},
                 {13, IDC_SIZEWE}, {7, IDC_SIZENS},  {14, IDC_SIZENS},  {8, IDC_SIZENESW}, {9, IDC_SIZENWSE},
                 {11, IDC_SIZENWSE}, {16, IDC_SIZEALL}, {17, IDC_SIZEALL}, {0, IDC_ARROW},  {99, IDC_ARROW}};
    for (const Case& c : cases) EXPECT_EQ(SWkeWebkit::CursorForType(c.type), c.cursor) << c.type;
    EXPECT_EQ(SWkeWebkit::KeyFlags(static_cast<LPARAM>(0xFFFF0001u)), static_cast<unsigned>(KF_REPEAT | KF_EXTENDED));
    EXPECT_EQ(SWkeWebkit::KeyFlags(1), 0u);
}
