/*
 * Sets up a working engine, window and page server for each web view test, and gives ways to look
 * inside the page. The engine, control classes and layouts are set up once per suite; the server,
 * window and Listener belong to one test. Load only starts a navigation, so a test follows it with
 * PumpUntil on what the Listener has collected. Record and PageText ask the engine library's test
 * exports what the page saw. If the engine cannot be loaded, ready_ stays false and the tests are
 * skipped.
 */
#pragma once
// The web view control in a host window of its own, against our engine
// library and a local server of small pages; input reaches it as window
// messages sent to the host, as a person's would.
#include "Office/shell/PageView.h"
#include "Office/shell/UiRun.h"
#include "Office/shell/WkeBinding.h"
#include "Office/shell/WkeWebkit.h"
#include "OfficeTestSupport.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"
#include "toolkit/HostWnd.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

namespace webviewtest {

// The web view does not start at the window's origin, so tests add the left and top of its
// GetClientRect to a page position before sending a mouse message.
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
    // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 is still 32 ms.
    DWORD start = GetTickCount();
    // A condition that already holds returns without dispatching anything; one that never holds
    // makes this a delay that still pumps. officetest::WaitFor does not pump, so it cannot stand
    // in for this where engine callbacks are awaited.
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
        // Searching for an empty string finds it at 0, so without the empty() test the default
        // would answer false for every URL.
        return blocked.empty() || url.find(blocked) == std::wstring::npos;
    }
    void OnWkeLoadingFinish(wkeWebView, const std::wstring& url, int result, const std::wstring&) override
    {
        // Added whatever the result, repeats included, so tests can count reloads of one page.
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

inline nlohmann::json Record(wkeWebView view)
{
    using GetRecord = int(__cdecl*)(wkeWebView, char*, int);
    auto get = reinterpret_cast<GetRecord>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"wkeEx.dll"), "wkeTestGetRecord")));
    if (!get) return nlohmann::json::array();
    // The first call, without a buffer, asks for the length, and one more character holds the
    // closing null: 120 gives a buffer of 121, cut back to 120 below. A first answer of -1 gives
    // an empty buffer, and the second call's result decides.
    std::string text(get(view, nullptr, 0) + 1, '\0');
    int n = get(view, &text[0], static_cast<int>(text.size()));
    if (n < 0) return nlohmann::json::array();
    text.resize(static_cast<size_t>(n));
    // Parsing without exceptions turns bad text into a value that is no array, so callers can loop
    // over the result in any case.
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
        // The classes must be registered before SetUp creates a window whose layout names their
        // elements.
        app->RegisterWindowClass<SWkeWebkit>();
        app->RegisterWindowClass<CPageView>();
        auto resources = std::make_shared<qbui::SResProviderMemory>();
        resources->Add(L"LAYOUT", L"TEST", kHostLayout);
        resources->Add(L"layout", L"XML_PAGE_VIEW", kPageViewLayout);
        resources->Add(L"uidef", L"xml_init", "<uidef/>");
        app->AddResProvider(resources, L"uidef:xml_init");
        // Set last, so that each early return above leaves the tests skipped.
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
        // Shown without activation, so the window does not take the focus from the one in use.
        host_->ShowWindow(SW_SHOWNOACTIVATE);
        web_ = host_->FindChildByName2<SWkeWebkit>(L"web");
        ASSERT_NE(web_, nullptr);
        ASSERT_NE(web_->GetWebView(), nullptr);
        web_->SetListener(&listener_);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failed SetUp, when there may be no window. The
        // window must go here, not with the members: listener_ is declared after host_ and would
        // be destroyed first, while the control still had its address.
        if (host_) host_->DestroyWindow();
        host_.reset();
    }

    void Load(const std::wstring& path)
    {
        web_->SetAttribute(L"url", server_.Url(path));
    }

    static inline SOUIEngine* ui_ = nullptr;
    static inline bool ready_ = false;
    qbtest::LocalServer server_{"office/page_server.py"};
    std::unique_ptr<qbui::SHostWnd> host_;
    SWkeWebkit* web_ = nullptr;
    Listener listener_;
};

// The text a global function of the view's page returns (empty when it fails).
inline std::wstring PageText(wkeWebView view, const wchar_t* function)
{
    using Call = int(__cdecl*)(wkeWebView, const wchar_t*, const wchar_t*, wchar_t*, int, int*);
    auto call = reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"wkeEx.dll"), "wkeTestCallGlobalFunction")));
    wchar_t text[4096] = {};
    // A missing export, a failed call and an empty answer look alike, so waiting for an empty text
    // proves little.
    if (!call || call(view, function, L"", text, 4096, nullptr) < 0) return {};
    return text;
}

} // namespace webviewtest
