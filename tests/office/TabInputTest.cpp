// The web view control as a person uses it, through the window messages a
// person's input method, mouse and keyboard make: the composition shows in
// the page and its result arrives once, a drag ends outside the window, keys
// and the mouse's extra buttons go back, reload and zoom, and the page is
// drawn at the window's scale.
#include "WebViewFixture.h"
#include "Office/shell/WkeComposition.h"
#include "OfficeProcess.h"

#include <imm.h>

#include <map>

using namespace webviewtest;

namespace {

// The input method's answers: no input method runs under the tests, so the
// control reads these through its seam in place of the input context's.
std::map<DWORD, std::wstring> g_strings;
LONG g_cursor = -1;

LONG WINAPI FakeCompositionString(HIMC, DWORD index, LPVOID buffer, DWORD bytes)
{
    if (index == GCS_CURSORPOS) return g_cursor;
    auto found = g_strings.find(index);
    if (found == g_strings.end()) return 0;
    DWORD size = static_cast<DWORD>(found->second.size() * sizeof(wchar_t));
    if (!buffer) return static_cast<LONG>(size);
    if (bytes < size) return IMM_ERROR_GENERAL;
    memcpy(buffer, found->second.data(), size);
    return static_cast<LONG>(size);
}

class FakeInputMethod {
public:
    FakeInputMethod() { WkeComposition::SetStringReader(&FakeCompositionString); }
    ~FakeInputMethod()
    {
        WkeComposition::SetStringReader(nullptr);
        g_strings.clear();
    }
};

// Holds keys down for GetKeyState on this thread, as the keyboard would.
class HeldKeys {
public:
    explicit HeldKeys(std::initializer_list<int> keys)
    {
        GetKeyboardState(saved_);
        BYTE state[256];
        memcpy(state, saved_, sizeof(state));
        for (int k : keys) state[k] = 0x80;
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256] = {};
};

int FinishedCount(const Listener& listener, const std::wstring& part)
{
    int n = 0;
    for (const auto& url : listener.finished)
        if (url.find(part) != std::wstring::npos) ++n;
    return n;
}

} // namespace

TEST_F(WebView, CompositionShowsInlineAndItsResultArrivesOnce)
{
    FakeInputMethod ime;
    Load(L"/tab.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    const RECT rc = web_->GetClientRect();
    LPARAM field = MAKELPARAM(rc.left + 350, rc.top + 35);
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, field);
    host_->SendMessage(WM_LBUTTONUP, 0, field);
    wkeWebView view = web_->GetWebView();

    // As an input method sends them: the start, the composition growing with
    // its cursor, the result, and the characters the system makes of a
    // result (which a program that reads the result must not type again).
    host_->SendMessage(WM_IME_STARTCOMPOSITION, 0, 0);
    g_strings[GCS_COMPSTR] = L"zh";
    g_cursor = 2;
    host_->SendMessage(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"value") == L"zh"; }, 10000)) << "inline in the field";
    g_strings[GCS_COMPSTR] = L"zhong";
    g_cursor = 5;
    host_->SendMessage(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"value") == L"zhong"; }, 10000));
    g_strings.erase(GCS_COMPSTR);
    g_strings[GCS_RESULTSTR] = L"\u4e2d\u6587";
    host_->SendMessage(WM_IME_COMPOSITION, L'\u4e2d', GCS_RESULTSTR);
    host_->SendMessage(WM_IME_CHAR, L'\u4e2d', 1);
    host_->SendMessage(WM_CHAR, L'\u6587', 1);
    host_->SendMessage(WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"seen") == L"down,up,end:\u4e2d\u6587"; }, 10000))
        << qb::WideToUtf8(PageText(view, L"seen"));
    PumpUntil([] { return false; }, 500);  // time for a second copy that must not come
    EXPECT_EQ(L"\u4e2d\u6587", PageText(view, L"value"));

    // A composition the person takes back leaves the field as it was.
    g_strings.clear();
    host_->SendMessage(WM_IME_STARTCOMPOSITION, 0, 0);
    g_strings[GCS_COMPSTR] = L"guo";
    host_->SendMessage(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"value") == L"\u4e2d\u6587guo"; }, 10000));
    host_->SendMessage(WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"value") == L"\u4e2d\u6587"; }, 10000));
    // A key typed after a result is the person's own, even when it is the same character.
    host_->SendMessage(WM_KEYDOWN, 'A', 1);
    host_->SendMessage(WM_CHAR, L'a', 1);
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"value") == L"\u4e2d\u6587a"; }, 10000));
}

TEST(WkeCompositionSelection, TargetClauseElseTheCursor)
{
    struct Case {
        std::string attributes;
        int length, cursor, start, end;
    } cases[] = {
        {"", 5, 5, 5, 5},
        {"", 5, 2, 2, 2},
        {"", 5, -1, 5, 5},                                                  // no cursor: the end
        {"", 5, 9, 5, 5},                                                   // out of the text: the end
        {std::string{ATTR_CONVERTED, ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED, ATTR_CONVERTED}, 4, 0, 1, 3},
        {std::string{ATTR_INPUT, ATTR_INPUT, ATTR_TARGET_NOTCONVERTED}, 3, 1, 2, 3},
        {std::string{ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED}, 1, 0, 0, 1},  // more attributes than text
    };
    for (const Case& c : cases) {
        int start = -9, end = -9;
        WkeComposition::Selection(c.attributes, c.length, c.cursor, start, end);
        EXPECT_EQ(c.start, start) << c.attributes.size() << " " << c.cursor;
        EXPECT_EQ(c.end, end) << c.attributes.size() << " " << c.cursor;
    }
}

TEST_F(WebView, ADragEndsWhenTheButtonComesUpOutsideTheWindowOrTheWindowLosesTheMouse)
{
    Load(L"/tab.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    const RECT rc = web_->GetClientRect();
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 100, rc.top + 100));
    // Captured: the window hears the pointer beyond its edges.
    EXPECT_EQ(host_->GetHostHwnd(), GetCapture());
    host_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-50, -40));
    host_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-50, -40));
    EXPECT_NE(host_->GetHostHwnd(), GetCapture());
    EXPECT_TRUE(PumpUntil([&] { return PageText(web_->GetWebView(), L"seen") == L"down,up"; }, 10000))
        << qb::WideToUtf8(PageText(web_->GetWebView(), L"seen"));

    // The window loses the mouse in the middle of a drag (another window
    // took it): the drag ends in the page too.
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 100, rc.top + 100));
    ASSERT_EQ(host_->GetHostHwnd(), GetCapture());
    ReleaseCapture();
    EXPECT_TRUE(PumpUntil([&] { return PageText(web_->GetWebView(), L"seen") == L"down,up,down,up"; }, 10000))
        << qb::WideToUtf8(PageText(web_->GetWebView(), L"seen"));
}

TEST_F(WebView, KeysAndButtonsGoBackForwardAndReload)
{
    Load(L"/a.html");
    ASSERT_TRUE(PumpUntil([&] { return listener_.title == L"Page A"; }, 20000));
    Load(L"/b.html");
    ASSERT_TRUE(PumpUntil([&] { return listener_.title == L"Page B"; }, 20000));
    const RECT rc = web_->GetClientRect();
    LPARAM at = MAKELPARAM(rc.left + 50, rc.top + 50);
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);  // the keys go to the page's view
    host_->SendMessage(WM_LBUTTONUP, 0, at);
    // Alt+Left as the keyboard sends it (the context bit says Alt is down).
    host_->SendMessage(WM_SYSKEYDOWN, VK_LEFT, static_cast<LPARAM>(1 | (1u << 29)));
    EXPECT_TRUE(PumpUntil([&] { return listener_.title == L"Page A"; }, 20000)) << "back";
    host_->SendMessage(WM_SYSKEYDOWN, VK_RIGHT, static_cast<LPARAM>(1 | (1u << 29)));
    EXPECT_TRUE(PumpUntil([&] { return listener_.title == L"Page B"; }, 20000)) << "forward";
    host_->SendMessage(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), at);
    host_->SendMessage(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), at);
    EXPECT_TRUE(PumpUntil([&] { return listener_.title == L"Page A"; }, 20000)) << "the mouse's back button";
    host_->SendMessage(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), at);
    EXPECT_TRUE(PumpUntil([&] { return listener_.title == L"Page B"; }, 20000)) << "the mouse's forward button";

    int before = FinishedCount(listener_, L"/b.html");
    host_->SendMessage(WM_KEYDOWN, VK_F5, 1);
    EXPECT_TRUE(PumpUntil([&] { return FinishedCount(listener_, L"/b.html") == before + 1; }, 20000)) << "F5";
    {
        HeldKeys control({VK_CONTROL});
        host_->SendMessage(WM_KEYDOWN, 'R', 1);
    }
    EXPECT_TRUE(PumpUntil([&] { return FinishedCount(listener_, L"/b.html") == before + 2; }, 20000)) << "Ctrl+R";
    int reloads = 0;
    for (const auto& e : Record(web_->GetWebView()))
        if (e.value("kind", "") == "navigation" && e.value("type", -1) == WKE_NAVIGATION_TYPE_RELOAD) ++reloads;
    EXPECT_EQ(2, reloads);
}

TEST_F(WebView, ControlWithPlusMinusZeroAndTheWheelZoomThePage)
{
    Load(L"/tab.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    wkeWebView view = web_->GetWebView();
    const RECT rc = web_->GetClientRect();
    const std::wstring full = std::to_wstring(rc.right - rc.left);
    ASSERT_TRUE(PumpUntil([&] { return PageText(view, L"width") == full; }, 10000));
    host_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 50, rc.top + 300));
    host_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(rc.left + 50, rc.top + 300));
    {
        HeldKeys control({VK_CONTROL});
        host_->SendMessage(WM_KEYDOWN, VK_OEM_PLUS, 1);
        EXPECT_FLOAT_EQ(1.1f, Wke().wkeGetZoomFactor(view));
        host_->SendMessage(WM_KEYDOWN, VK_ADD, 1);
        EXPECT_FLOAT_EQ(1.25f, Wke().wkeGetZoomFactor(view));
        POINT screen{rc.left + 50, rc.top + 50};
        ClientToScreen(host_->GetHostHwnd(), &screen);
        host_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
        EXPECT_FLOAT_EQ(1.5f, Wke().wkeGetZoomFactor(view));
        EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"width") == std::to_wstring((rc.right - rc.left + 1) * 2 / 3); },
                              10000)) << "laid out at two thirds of the width: " << qb::WideToUtf8(PageText(view, L"width"));
        host_->SendMessage(WM_KEYDOWN, VK_OEM_MINUS, 1);
        EXPECT_FLOAT_EQ(1.25f, Wke().wkeGetZoomFactor(view));
        host_->SendMessage(WM_KEYDOWN, '0', 1);
        EXPECT_FLOAT_EQ(1.0f, Wke().wkeGetZoomFactor(view));
    }
    EXPECT_TRUE(PumpUntil([&] { return PageText(view, L"width") == full; }, 10000));
    // Without Ctrl these are the page's keys.
    host_->SendMessage(WM_KEYDOWN, VK_OEM_PLUS, 1);
    EXPECT_FLOAT_EQ(1.0f, Wke().wkeGetZoomFactor(view));
}

TEST_F(WebView, ThePageIsDrawnAtTheWindowsScaleAndRedrawnWhenItChanges)
{
    // A window of its own at 150 %.
    host_->DestroyWindow();
    host_.reset();
    officetest::ScopedEnv scale(L"QB_UI_SCALE", L"150");
    host_ = std::make_unique<qbui::SHostWnd>(L"LAYOUT:TEST");
    ASSERT_NE(host_->Create(nullptr), nullptr);
    host_->ShowWindow(SW_SHOWNOACTIVATE);
    web_ = host_->FindChildByName2<SWkeWebkit>(L"web");
    ASSERT_NE(web_, nullptr);
    web_->SetListener(&listener_);
    Load(L"/tab.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    // The width of the red box on the window's own image, in its pixels.
    auto redWidth = [&] {
        host_->UpdateNow();
        const qbui::SRenderTarget* target = host_->RenderTarget();
        RECT rc = web_->GetClientRect();
        if (!target) return -1;
        const uint32_t* row = target->Surface().Bits() + (rc.top + 100) * target->Width();
        int n = 0;
        for (int x = rc.left; x < rc.right && (row[x] & 0xFFFFFF) == 0xFF0000; ++x) ++n;
        return n;
    };
    EXPECT_TRUE(PumpUntil([&] { return redWidth() == 330; }, 10000)) << "220 px at 150 %: " << redWidth();

    // Moved to a monitor at 100 %: the page is drawn again at its size there.
    RECT window{};
    GetWindowRect(host_->GetHostHwnd(), &window);
    RECT suggested{window.left, window.top, window.left + 640, window.top + 400};
    host_->SendMessage(WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_TRUE(PumpUntil([&] { return redWidth() == 220; }, 10000)) << "220 px at 100 %: " << redWidth();
}

TEST_F(WebView, TitlesShowAsTooltipsAndTheHoverEndsWhenThePointerLeaves)
{
    Load(L"/tab.html");
    ASSERT_TRUE(PumpUntil([&] { return !listener_.finished.empty(); }, 20000));
    const RECT rc = web_->GetClientRect();
    host_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 100, rc.top + 100));
    EXPECT_TRUE(PumpUntil([&] { return web_->GetToolTipText() == L"the red box"; }, 10000));
    host_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 400, rc.top + 150));
    EXPECT_TRUE(PumpUntil([&] { return web_->GetToolTipText().empty(); }, 10000)) << "no title there";
    host_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 100, rc.top + 100));
    ASSERT_TRUE(PumpUntil([&] { return web_->GetToolTipText() == L"the red box"; }, 10000));
    // The pointer leaves the window: the page hears it, and the tooltip goes.
    host_->SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(web_->GetToolTipText().empty());
    bool left = false;
    for (const auto& e : Record(web_->GetWebView()))
        if (e.value("kind", "") == "mouse" && e.value("message", 0u) == WM_MOUSELEAVE) left = e.value("handled", false);
    EXPECT_TRUE(left);

    // The horizontal wheel reaches the page as one.
    POINT screen{rc.left + 100, rc.top + 100};
    ClientToScreen(host_->GetHostHwnd(), &screen);
    host_->SendMessage(WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    bool sideways = false;
    for (const auto& e : Record(web_->GetWebView()))
        if (e.value("kind", "") == "hwheel") sideways = e.value("delta", 0) == WHEEL_DELTA && e.value("x", -1) == 100;
    EXPECT_TRUE(sideways);
}
