// The web view control and its page view against our engine library: pages
// from a local server load and report their titles, a listener can cancel a
// navigation, and mouse and key input reach the view (seen in the engine's
// per-view record).
#include "Office/shell/PageView.h"
#include "Office/shell/UiRun.h"
#include "Office/shell/WkeBinding.h"
#include "Office/shell/WkeWebkit.h"
#include "OfficeTestSupport.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"
#include "toolkit/HostWnd.h"

#include <gtest/gtest.h>
#include <imm.h>
#include <nlohmann/json.hpp>
#include <shlwapi.h>

using officetest::WaitFor;

namespace {

const char kHostLayout[] = R"(<host name="test" width="640" height="400">
  <root width="640" height="400" colorBkgnd="#FFFFFF">
    <wkeWebkit name="web" pos="20,30,-20,-20"/>
    <page_view name="page_view" pos="0,0,@10,@10" show="0"/>
  </root></host>)";
const char kPageViewLayout[] = R"(<include><window size="-2,-2"><window pos="0,0,-0,-0">
  <wkeWebkit name="webView" pos="0,0,-0,-0" show="1"/></window></window></include>)";

// Pumps the thread's messages (engine callbacks arrive through them) until done.
template <typename Predicate>
bool PumpUntil(Predicate done, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!done()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetTickCount() - start > ms) return false;
        Sleep(10);
    }
    return true;
}

class Listener : public IWkeEvent {
public:
    bool OnWkeNavigation(wkeWebView, int, const std::wstring& url) override
    {
        return blocked.empty() || url.find(blocked) == std::wstring::npos;
    }
    void OnWkeLoadingFinish(wkeWebView, const std::wstring& url, int result, const std::wstring&) override
    {
        finished.push_back(url);
        lastResult = result;
    }
    void OnWkeTitleChanged(wkeWebView, const std::wstring& t) override { title = t; }
    void OnWkeURLChanged(wkeWebView, const std::wstring&) override {}

    std::wstring blocked;
    std::vector<std::wstring> finished;
    int lastResult = -1;
    std::wstring title;
};

nlohmann::json Record(wkeWebView view)
{
    using GetRecord = int(__cdecl*)(wkeWebView, char*, int);
    auto get = reinterpret_cast<GetRecord>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"wkeEx.dll"), "wkeTestGetRecord")));
    if (!get) return nlohmann::json::array();
    std::string text(get(view, nullptr, 0) + 1, '\0');
    int n = get(view, &text[0], static_cast<int>(text.size()));
    if (n < 0) return nlohmann::json::array();
    text.resize(static_cast<size_t>(n));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}

class WebView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::wstring engine = qbtest::ProgramPath(L"wkeEx.dll");
        if (!PathFileExistsW(engine.c_str()) || !LoadWkeEngineFrom(engine.c_str())) return;
        ui_ = new SOUIEngine;
        if (!ui_->Init(GetModuleHandleW(nullptr))) return;
        auto* app = ui_->App();
        app->RegisterWindowClass<SWkeWebkit>();
        app->RegisterWindowClass<CPageView>();
        auto resources = std::make_shared<qbui::SResProviderMemory>();
        resources->Add(L"LAYOUT", L"TEST", kHostLayout);
        resources->Add(L"layout", L"XML_PAGE_VIEW", kPageViewLayout);
        resources->Add(L"uidef", L"xml_init", "<uidef/>");
        app->AddResProvider(resources, L"uidef:xml_init");
        ready_ = true;
    }
    // As the program does at the end of its run: the engine closes its
    // browser engine, which would otherwise live on after the test.
    static void TearDownTestSuite()
    {
        if (ready_) ShutdownWkeEngine();
    }

    void SetUp() override
    {
        if (!ready_) GTEST_SKIP() << "the engine library is not built beside the program";
        ASSERT_TRUE(server_.Start());
        host_ = std::make_unique<qbui::SHostWnd>(L"LAYOUT:TEST");
        ASSERT_NE(host_->Create(nullptr), nullptr);
        host_->ShowWindow(SW_SHOWNOACTIVATE);
        web_ = host_->FindChildByName2<SWkeWebkit>(L"web");
        ASSERT_NE(web_, nullptr);
        ASSERT_NE(web_->GetWebView(), nullptr);
        web_->SetListener(&listener_);
    }
    void TearDown() override
    {
        if (host_) host_->DestroyWindow();
        host_.reset();
    }

    void Load(const std::wstring& path)
    {
        web_->SetAttribute(L"url", server_.Url(path));
    }

    static SOUIEngine* ui_;
    static bool ready_;
    qbtest::LocalServer server_{"office/page_server.py"};
    std::unique_ptr<qbui::SHostWnd> host_;
    SWkeWebkit* web_ = nullptr;
    Listener listener_;
};
SOUIEngine* WebView::ui_ = nullptr;
bool WebView::ready_ = false;

} // namespace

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
