#include <gtest/gtest.h>
#include <windows.h>

#include "ShadowTestWindows.h"
#include "foundation/WndShadow.h"

using qb::CWndShadow;
using shadowtest::OwnerWindow;
using shadowtest::Pump;

namespace {

// One pixel of what the screen shows.
COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

int Brightness(COLORREF c)
{
    return GetRValue(c) + GetGValue(c) + GetBValue(c);
}

} // namespace

// The shadow is drawn in its own window around the owner and darkens only
// what lies outside the owner: the owner's own pixels keep their colour.
TEST(WndShadowScreen, ShadowDarkensTheBandAroundTheOwnerOnly)
{
    ASSERT_TRUE(shadowtest::InitializeShadows());
    const COLORREF background = RGB(240, 240, 240), face = RGB(40, 120, 220);
    OwnerWindow backdrop(100, 100, 600, 500, true, background);
    OwnerWindow owner(250, 250, 300, 200, true, face);
    SetWindowPos(owner.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    UpdateWindow(backdrop.get());
    UpdateWindow(owner.get());
    Pump(300);
    ASSERT_EQ(Brightness(background), Brightness(ScreenPixel(245, 350)));

    CWndShadow shadow;
    ASSERT_TRUE(shadow.Create(owner.get()));
    Pump(300);

    struct Probe {
        int x, y;
        bool darker;
    } probes[] = {
        {248, 350, true},   // left band, 2 px out
        {400, 248, true},   // top band
        {551, 350, true},   // right band, 2 px out
        {400, 451, true},   // bottom band
        {230, 350, false},  // well outside
        {400, 470, false},
        {252, 350, false},  // inside the owner, under the shadow's grid border
        {400, 252, false},
        {400, 350, false},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
        COLORREF c = ScreenPixel(p.x, p.y);
        bool inside = p.x >= 250 && p.x < 550 && p.y >= 250 && p.y < 450;
        if (p.darker)
            EXPECT_LT(Brightness(c), Brightness(background) - 30);
        else
            EXPECT_EQ(Brightness(inside ? face : background), Brightness(c));
    }

    // After a move the band is drawn at the new place.
    SetWindowPos(owner.get(), nullptr, 300, 280, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(backdrop.get());
    Pump(300);
    EXPECT_LT(Brightness(ScreenPixel(298, 380)), Brightness(background) - 30);
    EXPECT_EQ(Brightness(background), Brightness(ScreenPixel(248, 350)));
}
