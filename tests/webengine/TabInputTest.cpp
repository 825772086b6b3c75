// What a person does to a tab, at the library: the page drawn at the window's
// scale and zoom, the input method's composition inline, a drag that ends
// outside the view, the hover ending when the pointer leaves, the page's
// titles as tooltips, the horizontal wheel, and back and forward.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

// What the page saw, as text its function `seen()` returns.
const char kInputPage[] = R"(<meta charset='utf-8'><title>input</title>
<style>html { background: #ffff00 } body { margin: 0; width: 3000px; height: 3000px }
#box { position: absolute; left: 0; top: 0; width: 220px; height: 220px; background: #ff0000 }
#field { position: absolute; left: 300px; top: 20px; width: 200px; height: 30px }
#hover { position: absolute; left: 300px; top: 100px; width: 100px; height: 100px; background: #00ff00 }
#hover:hover { background: #0000ff }</style>
<div id='box' title='the red box'></div><input id='field'><div id='hover'></div>
<script>
var log = [];
var field = document.getElementById('field'), hover = document.getElementById('hover');
addEventListener('mousedown', function (e) { log.push('down'); });
addEventListener('mouseup', function (e) { log.push('up'); });
hover.addEventListener('mouseleave', function () { log.push('leave'); });
field.addEventListener('compositionstart', function () { log.push('compositionstart'); });
field.addEventListener('compositionend', function (e) { log.push('compositionend:' + e.data); });
field.addEventListener('input', function (e) { log.push('input:' + e.inputType); });
function seen() { return log.join(','); }
function value() { return field.value; }
function width() { return String(innerWidth); }
function scrolled() { return scrollX + ',' + scrollY; }
</script>)";

template <typename Fn>
Fn Bound(const EngineTest& engine, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(engine.module(), name)));
}

class TabInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.Loaded());
        setScale = Bound<FnWkeSetFactor>(engine, "wkeSetDeviceScaleFactor");
        setZoom = Bound<FnWkeSetFactor>(engine, "wkeSetZoomFactor");
        getZoom = Bound<FnWkeGetFactor>(engine, "wkeGetZoomFactor");
        goBack = Bound<FnWkeViewAction>(engine, "wkeGoBack");
        goForward = Bound<FnWkeViewAction>(engine, "wkeGoForward");
        hwheel = Bound<FnWkeFireMouseWheelEvent>(engine, "wkeFireMouseHWheelEvent");
        compose = Bound<FnWkeSetComposition>(engine, "wkeSetComposition");
        commit = Bound<FnWkeCommitComposition>(engine, "wkeCommitComposition");
        cancel = Bound<FnWkeViewAction>(engine, "wkeCancelComposition");
        onTooltip = Bound<FnWkeOnTooltipChanged>(engine, "wkeOnTooltipChanged");
        ASSERT_TRUE(setScale && setZoom && getZoom && goBack && goForward && hwheel && compose && commit && cancel &&
                    onTooltip);
        ASSERT_TRUE(qbtest::WriteTextFile(folder / L"input.html", kInputPage));
        ASSERT_TRUE(qbtest::WriteTextFile(folder / L"a.html", "<title>A</title><p>a"));
        ASSERT_TRUE(qbtest::WriteTextFile(folder / L"b.html", "<title>B</title><p>b"));
        view = engine.NewView(660, 440);
        ASSERT_NE(nullptr, view);
    }

    std::wstring Ask(const wchar_t* function)
    {
        std::wstring out;
        engine.Call(view, function, L"", &out);
        return out;
    }
    bool Sees(const wchar_t* function, const std::wstring& expected, DWORD ms = 10000)
    {
        return engine.PumpUntil([&] { return Ask(function) == expected; }, ms);
    }
    void Click(int x, int y)
    {
        engine.api().fireMouse(view, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        engine.api().fireMouse(view, WM_LBUTTONUP, x, y, 0);
    }
    // The widest run of pure red in the view's image, on the row `y`.
    int RedRun(int y)
    {
        HDC dc = engine.api().getViewDc(view);
        int run = 0;
        for (int x = 0; x < engine.api().width(view); ++x) {
            if (GetPixel(dc, x, y) != RGB(255, 0, 0)) break;
            ++run;
        }
        return run;
    }

    EngineTest engine;
    qbtest::TempFolder folder;
    wkeWebView view = nullptr;
    FnWkeSetFactor setScale = nullptr, setZoom = nullptr;
    FnWkeGetFactor getZoom = nullptr;
    FnWkeViewAction goBack = nullptr, goForward = nullptr, cancel = nullptr;
    FnWkeFireMouseWheelEvent hwheel = nullptr;
    FnWkeSetComposition compose = nullptr;
    FnWkeCommitComposition commit = nullptr;
    FnWkeOnTooltipChanged onTooltip = nullptr;
};

} // namespace

TEST_F(TabInput, AtOneAndAHalfThePageIsDrawnAtPhysicalPixels)
{
    ASSERT_TRUE(setScale(view, 1.5f));
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"input.html")));
    // The page is 440 of its own pixels wide in a view of 660 physical ones,
    // and its 220 px box covers 330 of them.
    EXPECT_TRUE(Sees(L"width", L"440"));
    EXPECT_TRUE(engine.PumpUntil([&] { return RedRun(100) == 330; }, 10000)) << RedRun(100);
    // The image covers the whole view, to its far corner.
    EXPECT_EQ(RGB(255, 255, 0), GetPixel(engine.api().getViewDc(view), 600, 400));
    // Input lands where it is drawn: a click at physical (450, 52) is in the
    // field at page (300..500, 20..50).
    Click(480, 52);
    EXPECT_TRUE(engine.PumpUntil([&] {
        wkeRect caret = engine.api().caretRect(view);
        return caret.x >= 450 && caret.y >= 30 && caret.h >= 30;
    }, 10000)) << "the caret in physical pixels";
    // Smaller and larger, the image still covers the view.
    for (SIZE size : {SIZE{600, 400}, SIZE{720, 480}}) {
        engine.api().resize(view, size.cx, size.cy);
        EXPECT_TRUE(engine.PumpUntil([&] {
            return GetPixel(engine.api().getViewDc(view), size.cx - 60, size.cy - 40) == RGB(255, 255, 0) &&
                   RedRun(100) == 330;
        }, 10000)) << size.cx << " x " << size.cy;
    }
    // Moved to a monitor at 100 %, as the window does it: the factor, then the size.
    ASSERT_TRUE(setScale(view, 1.0f));
    engine.api().resize(view, 480, 320);
    EXPECT_TRUE(engine.PumpUntil([&] { return RedRun(100) == 220; }, 10000)) << RedRun(100);
    ASSERT_TRUE(setScale(view, 1.5f));
    engine.api().resize(view, 720, 480);
    // A factor out of reason is refused and changes nothing.
    EXPECT_FALSE(setScale(view, 0.0f));
    EXPECT_FALSE(setScale(view, 100.0f));
    EXPECT_TRUE(Sees(L"width", L"480"));
}

TEST_F(TabInput, ZoomLaysThePageOutLargerAndGoesBack)
{
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"input.html")));
    ASSERT_TRUE(Sees(L"width", L"660"));
    ASSERT_TRUE(setZoom(view, 1.25f));
    EXPECT_FLOAT_EQ(1.25f, getZoom(view));
    EXPECT_TRUE(Sees(L"width", L"528"));
    EXPECT_TRUE(engine.PumpUntil([&] { return RedRun(100) == 275; }, 10000)) << RedRun(100);
    EXPECT_EQ(RGB(255, 255, 0), GetPixel(engine.api().getViewDc(view), 600, 400));
    ASSERT_TRUE(setZoom(view, 1.0f));
    EXPECT_TRUE(Sees(L"width", L"660"));
    EXPECT_FALSE(setZoom(view, -1.0f));
}

TEST_F(TabInput, CompositionShowsInlineAndCommitsOnce)
{
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"input.html")));
    Click(350, 35);
    compose(view, L"zh", 2, 2);
    EXPECT_TRUE(Sees(L"value", L"zh")) << "the composition shows in the field; seen: " << qb::WideToUtf8(Ask(L"seen"))
                                       << engine.Record(view);
    compose(view, L"zhong", 5, 5);
    EXPECT_TRUE(Sees(L"value", L"zhong"));
    commit(view, L"\u4e2d");
    EXPECT_TRUE(Sees(L"value", L"\u4e2d")) << "the committed text replaces the composition";
    // Each step of the composition is one change of the field; the end comes once.
    EXPECT_TRUE(Sees(L"seen", L"down,up,compositionstart,input:insertCompositionText,input:insertCompositionText,"
                              L"input:insertCompositionText,compositionend:\u4e2d"))
        << qb::WideToUtf8(Ask(L"seen"));

    // Taken away: the field keeps what was there before.
    compose(view, L"guo", 99, -5);  // a selection out of the text is clamped
    EXPECT_TRUE(Sees(L"value", L"\u4e2dguo"));
    cancel(view);
    EXPECT_TRUE(Sees(L"value", L"\u4e2d"));
    // A commit without a composition types at the caret.
    commit(view, L"\u6587");
    EXPECT_TRUE(Sees(L"value", L"\u4e2d\u6587"));
}

TEST_F(TabInput, ADragEndsWhereTheButtonComesUpOutsideTheView)
{
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"input.html")));
    engine.api().fireMouse(view, WM_LBUTTONDOWN, 50, 50, MK_LBUTTON);
    EXPECT_TRUE(engine.api().fireMouse(view, WM_MOUSEMOVE, -40, 500, MK_LBUTTON));
    EXPECT_TRUE(engine.api().fireMouse(view, WM_LBUTTONUP, -40, 500, 0));
    EXPECT_TRUE(Sees(L"seen", L"down,up"));
    // The host losing the mouse mid-drag ends the drag where the pointer was.
    engine.api().fireMouse(view, WM_LBUTTONDOWN, 60, 60, MK_LBUTTON);
    EXPECT_TRUE(engine.api().fireMouse(view, WM_CAPTURECHANGED, 0, 0, 0));
    EXPECT_TRUE(Sees(L"seen", L"down,up,down,up"));
    EXPECT_FALSE(engine.api().fireMouse(view, WM_CAPTURECHANGED, 0, 0, 0)) << "nothing held any more";
    // Without a button held, what happens outside is not the page's.
    EXPECT_FALSE(engine.api().fireMouse(view, WM_LBUTTONUP, -40, 500, 0));
    EXPECT_FALSE(engine.api().fireMouse(view, WM_MOUSEMOVE, 700, 10, 0));
}

TEST_F(TabInput, HoverEndsWhenThePointerLeavesAndTitlesBecomeTooltips)
{
    std::wstring tip = L"-";
    onTooltip(view, [](wkeWebView, void* p, const wchar_t* text) { *static_cast<std::wstring*>(p) = text; }, &tip);
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"input.html")));
    engine.api().fireMouse(view, WM_MOUSEMOVE, 50, 50, 0);
    EXPECT_TRUE(engine.PumpUntil([&] { return tip == L"the red box"; }, 10000));
    engine.api().fireMouse(view, WM_MOUSEMOVE, 350, 150, 0);
    EXPECT_TRUE(engine.PumpUntil([&] { return tip.empty(); }, 10000)) << "no title there";
    EXPECT_TRUE(engine.PumpUntil([&] { return GetPixel(engine.api().getViewDc(view), 350, 150) == RGB(0, 0, 255); },
                                 10000)) << "hovered";
    EXPECT_TRUE(engine.api().fireMouse(view, WM_MOUSELEAVE, 0, 0, 0));
    EXPECT_TRUE(Sees(L"seen", L"leave"));
    EXPECT_TRUE(engine.PumpUntil([&] { return GetPixel(engine.api().getViewDc(view), 350, 150) == RGB(0, 255, 0); },
                                 10000)) << "the hover ended";
}

TEST_F(TabInput, HorizontalWheelScrollsSideways)
{
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"input.html")));
    EXPECT_TRUE(hwheel(view, 100, 100, 120, 0));
    EXPECT_TRUE(engine.PumpUntil([&] {
        std::wstring at = Ask(L"scrolled");
        return at.size() > 2 && at[0] != L'0' && at.substr(at.find(L',')) == L",0";
    }, 10000)) << qb::WideToUtf8(Ask(L"scrolled"));
}

TEST_F(TabInput, BackAndForwardGoThroughTheHistoryAsLoads)
{
    std::wstring a = FileUrl(folder / L"a.html"), b = FileUrl(folder / L"b.html");
    ASSERT_TRUE(engine.Load(view, a));
    ASSERT_TRUE(engine.Load(view, b));
    engine.Events().clear();
    goBack(view);
    ASSERT_TRUE(engine.WaitFinished());
    std::vector<Event> back = {{"navigation", a, WKE_NAVIGATION_TYPE_BACKFORWARD},
                               {"url", a},
                               {"title", L"A"},
                               {"finished", a, WKE_LOADING_SUCCEEDED}};
    EXPECT_EQ(back, engine.EventsExceptPaint());
    engine.Events().clear();
    goForward(view);
    ASSERT_TRUE(engine.WaitFinished());
    EXPECT_EQ(b, engine.EventsExceptPaint().back().text);
    // Nothing further forward: nothing happens.
    engine.Events().clear();
    goForward(view);
    EXPECT_FALSE(engine.PumpUntil([&] { return !engine.EventsExceptPaint().empty(); }, 1500));
}
