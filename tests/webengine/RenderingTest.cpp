/*
 * Checks what the engine paints by reading the pixels behind a view's device context. Pages are
 * loaded from a file or from text, and the tests wait for the load to end before they look. One
 * helper counts dark rows and pixels, which is enough to tell painted text from an empty view and
 * to compare layouts at two widths. Scrolling is judged by the wheel call's return value instead
 * of the picture.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "EngineFixture.h"
#include "support/TestSandbox.h"

using namespace wketest;

namespace {

// The Chinese text is spelled as UTF-8 bytes, so what reaches the disk does not depend on the
// encoding of this source and agrees with the page's charset.
const char kChinesePage[] =
    "<html><head><meta charset=\"utf-8\"><title>\xE5\x8A\x9E\xE5\x85\xAC\xE4\xB8\xAD\xE5\xBF\x83</title></head><body>"
    "<h1>\xE5\x8A\x9E\xE5\x85\xAC\xE4\xB8\xAD\xE5\xBF\x83 Office Center</h1>"
    "<p>\xE4\xBA\x94\xE7\xAC\x94\xE8\xBE\x93\xE5\x85\xA5\xE6\xB3\x95\xE7\x9A\x84\xE5\x8A\x9E\xE5\x85\xAC\xE8\xBD\xAF\xE4\xBB\xB6"
    "\xE4\xB8\x8E\xE5\xB7\xA5\xE5\x85\xB7\xEF\xBC\x8C\xE4\xB8\x80\xE9\x94\xAE\xE5\xAE\x89\xE8\xA3\x85\xE3\x80\x82"
    " Mixed English text wraps at word boundaries when the view is narrow enough.</p>"
    "<h2>\xE8\xBD\xAF\xE4\xBB\xB6\xE5\x88\x97\xE8\xA1\xA8</h2><ul><li>WPS Office</li><li>"
    "\xE7\xBD\x91\xE6\x98\x93\xE4\xBA\x91\xE9\x9F\xB3\xE4\xB9\x90</li></ul>"
    "<p><a href=\"https://example.invalid/\">\xE6\x9F\xA5\xE7\x9C\x8B\xE6\x9B\xB4\xE5\xA4\x9A</a></p>"
    "<script>var hidden = 'never shown';</script><style>body{color:red}</style></body></html>";

struct Ink {
    int rows = 0;        // rows with any dark pixel
    int darkPixels = 0;
    bool opaque = true;  // every pixel's alpha is 255
};

// Treats the pixels as four bytes each with rows of exactly width pixels, so width and height must
// be those of the view's bitmap. If the bits cannot be reached, the counts stay 0 and opaque stays
// true, so callers need to check the counts too.
Ink Measure(HDC dc, int width, int height)
{
    Ink ink;
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    DIBSECTION dib{};
    // GetObjectW fills a whole DIBSECTION only for a bitmap made as one. Other bitmaps return a
    // smaller size and have no bits to read here.
    if (GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits) return ink;
    auto* px = static_cast<const unsigned char*>(dib.dsBm.bmBits);
    for (int y = 0; y < height; ++y) {
        bool any = false;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = px + (static_cast<size_t>(y) * width + x) * 4;
            if (p[3] != 255) ink.opaque = false;
            // Dark means that the three colours add up to less than 420. White adds up to 765,
            // while the page's red text adds up to 255 and so counts as ink.
            if (p[0] + p[1] + p[2] < 3 * 140) {
                any = true;
                ++ink.darkPixels;
            }
        }
        if (any) ++ink.rows;
    }
    return ink;
}

} // namespace

TEST(Rendering, ChinesePageIsPaintedReadablyAndSavedForLooking)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"page.html", kChinesePage));
    wkeWebView view = engine.NewView(520, 360);
    ASSERT_TRUE(engine.Load(view, FileUrl(folder / L"page.html")));
    HDC dc = engine.api().getViewDc(view);
    Ink ink = Measure(dc, 520, 360);
    EXPECT_TRUE(ink.opaque);
    EXPECT_GT(ink.rows, 60);
    EXPECT_GT(ink.darkPixels, 1500);
    std::wstring shots = qbtest::ProgramPath(L"..\\screenshots");
    // The result is ignored because the folder may be there from an earlier run. A real failure
    // shows when SavePng cannot write.
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(SavePng(dc, 520, 360, shots + L"\\webengine-page.png"));
}

TEST(Rendering, TextWrapsToTheViewWidthAndRelaysOutOnResize)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    std::wstring text;
    for (int i = 0; i < 30; ++i) text += L"\u4e94\u7b14\u8f93\u5165 word ";
    wkeWebView view = engine.NewView(900, 600);
    engine.api().loadHtml(view, (L"<p>" + text + L"</p>").c_str());
    ASSERT_TRUE(engine.WaitFinished());
    int wideRows = Measure(engine.api().getViewDc(view), 900, 600).rows;
    engine.api().resize(view, 200, 600);
    int narrowRows = Measure(engine.api().getViewDc(view), 200, 600).rows;
    // The width shrinks from 900 to 200, a factor of 4.5, so the same text needs well over three
    // times the rows once it is laid out again.
    EXPECT_GT(narrowRows, wideRows * 3);
    // Nothing is painted past the right margin.
    HDC dc = engine.api().getViewDc(view);
    // Columns 196 to 199 fall inside the default 8 pixel body margin, which begins at 192, so any
    // ink there is text that did not wrap.
    for (int y = 0; y < 600; ++y)
        for (int x = 196; x < 200; ++x) ASSERT_EQ(RGB(255, 255, 255), GetPixel(dc, x, y) & 0xFFFFFF) << x << "," << y;
}

TEST(Rendering, WheelScrollsALongPageAndStopsAtItsEnds)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    std::wstring html;
    for (int i = 0; i < 100; ++i) html += L"<p>line " + std::to_wstring(i) + L"</p>";
    wkeWebView view = engine.NewView(300, 200);
    engine.api().loadHtml(view, html.c_str());
    ASSERT_TRUE(engine.WaitFinished());
    EXPECT_FALSE(engine.api().fireWheel(view, 10, 10, WHEEL_DELTA, 0));  // already at the top
    EXPECT_TRUE(engine.api().fireWheel(view, 10, 10, -WHEEL_DELTA, 0));
    // The End key jumps to the bottom, so the next wheel step down has nowhere to go.
    EXPECT_TRUE(engine.api().keyDown(view, VK_END, 0, false));
    EXPECT_FALSE(engine.api().fireWheel(view, 10, 10, -WHEEL_DELTA, 0));  // at the bottom
    wkeWebView shortView = engine.NewView(300, 200);
    engine.Events().clear();
    engine.api().loadHtml(shortView, L"<p>short</p>");
    ASSERT_TRUE(engine.WaitFinished());
    // A page shorter than its view cannot scroll, so even the first step down reports false.
    EXPECT_FALSE(engine.api().fireWheel(shortView, 10, 10, -WHEEL_DELTA, 0));
}
