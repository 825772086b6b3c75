#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "ShadowTestWindows.h"
#include "foundation/Text.h"
#include "foundation/WndShadow.h"

using qb::CWndShadow;
using shadowtest::OwnerWindow;
using shadowtest::Pump;
using shadowtest::WindowRect;

namespace {

class WndShadowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shadowtest::InitializeShadows()); }
};

// Shadow windows of this thread owned by `owner`.
int ShadowsOf(HWND owner)
{
    struct Search {
        HWND owner;
        int count;
    } search = {owner, 0};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            if (lstrcmpW(cls, L"TarskShadowWnd") == 0 && GetWindow(hwnd, GW_OWNER) == s->owner) ++s->count;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.count;
}

bool Visible(HWND hwnd)
{
    return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The shadow lies `size` pixels beyond the owner on every side.
void ExpectAround(HWND owner, HWND shadow, int size = 5)
{
    RECT o = WindowRect(owner), s = WindowRect(shadow);
    EXPECT_EQ(o.left - size, s.left);
    EXPECT_EQ(o.top - size, s.top);
    EXPECT_EQ(o.right + size, s.right);
    EXPECT_EQ(o.bottom + size, s.bottom);
}

} // namespace

TEST_F(WndShadowTest, InitializeRefusesASecondCallAndRegistersTheClass)
{
    EXPECT_FALSE(CWndShadow::Initialize(GetModuleHandleW(nullptr)));
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"TarskShadowWnd", &wc));
    EXPECT_EQ(static_cast<UINT>(CS_HREDRAW | CS_VREDRAW), wc.style);
}

TEST_F(WndShadowTest, OwnerOf400x300GetsA410x310ShadowAroundIt)
{
    OwnerWindow owner(200, 150, 400, 300, true);
    CWndShadow shadow;
    EXPECT_EQ(L"Shadow.png", shadow.GetImageName());
    ASSERT_TRUE(shadow.Create(owner.get()));
    HWND wnd = shadow.GetShadowWnd();
    ASSERT_TRUE(IsWindow(wnd));
    RECT s = WindowRect(wnd);
    EXPECT_EQ(195, s.left);
    EXPECT_EQ(145, s.top);
    EXPECT_EQ(410, s.right - s.left);
    EXPECT_EQ(310, s.bottom - s.top);
    EXPECT_EQ(7, shadow.GetStatus());
    EXPECT_TRUE(Visible(wnd));
    // Click-through, layered, owned by the owner so it stays with it.
    LONG_PTR ex = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
    EXPECT_EQ(owner.get(), GetWindow(wnd, GW_OWNER));
    // Showing the shadow must not take the focus from anyone.
    EXPECT_NE(wnd, GetActiveWindow());
}

// Images that cannot be a nine-grid are refused and leave the owner untouched.
TEST_F(WndShadowTest, BadImagesAreRefusedWithoutTouchingTheOwner)
{
    const wchar_t* names[] = {L"Missing.png", L"NotAnImage.png", L"Truncated.png", L"Square50.png",
                              L"Flat80x40.png", L""};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(testing::Message() << "image " << qb::WideToUtf8(name));
        OwnerWindow owner(100, 100, 300, 200, true);
        LONG_PTR procBefore = GetWindowLongPtrW(owner.get(), GWLP_WNDPROC);
        CWndShadow shadow;
        shadow.SetImageName(name);
        EXPECT_FALSE(shadow.Create(owner.get()));
        EXPECT_EQ(nullptr, shadow.GetShadowWnd());
        EXPECT_EQ(0, shadow.GetStatus());
        EXPECT_EQ(procBefore, GetWindowLongPtrW(owner.get(), GWLP_WNDPROC));
        EXPECT_EQ(0, ShadowsOf(owner.get()));
        // A refused image does not block a good one later.
        shadow.SetImageName(L"Shadow.png");
        EXPECT_TRUE(shadow.Create(owner.get()));
    }
}

TEST_F(WndShadowTest, NoOwnerOrASecondShadowIsRefused)
{
    CWndShadow none;
    EXPECT_FALSE(none.Create(nullptr));
    EXPECT_FALSE(none.Create(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x12345678))));

    OwnerWindow owner(100, 100, 300, 200, true);
    CWndShadow first, second;
    ASSERT_TRUE(first.Create(owner.get()));
    // Subclassing twice would make the owner's procedure call itself.
    EXPECT_FALSE(second.Create(owner.get()));
    EXPECT_FALSE(first.Create(owner.get()));
    EXPECT_EQ(1, ShadowsOf(owner.get()));
    SendMessageW(owner.get(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
    ExpectAround(owner.get(), first.GetShadowWnd());
}

// Owners smaller than the image's grid (down to nothing) still get a shadow
// of their size plus the band, with the grid's corners clipped.
TEST_F(WndShadowTest, OwnersSmallerThanTheGridGetAClippedShadow)
{
    struct Case {
        int width, height;
    } cases[] = {{20, 20}, {1, 80}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        OwnerWindow owner(100, 100, c.width, c.height, true);
        CWndShadow shadow;
        ASSERT_TRUE(shadow.Create(owner.get()));
        RECT s = WindowRect(shadow.GetShadowWnd());
        EXPECT_EQ(c.width + 10, s.right - s.left);
        EXPECT_EQ(c.height + 10, s.bottom - s.top);
        SetWindowPos(owner.get(), nullptr, 0, 0, c.width + 1, c.height + 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateWindow(owner.get());
        Pump();
        ExpectAround(owner.get(), shadow.GetShadowWnd());
    }
}

TEST_F(WndShadowTest, HiddenOwnerGetsItsShadowAtTheFirstShow)
{
    OwnerWindow owner(120, 90, 320, 240, false);
    CWndShadow shadow;
    ASSERT_TRUE(shadow.Create(owner.get()));
    EXPECT_EQ(1, shadow.GetStatus());
    EXPECT_FALSE(Visible(shadow.GetShadowWnd()));

    ShowWindow(owner.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(owner.get());
    Pump();
    EXPECT_EQ(7, shadow.GetStatus());
    EXPECT_TRUE(Visible(shadow.GetShadowWnd()));
    ExpectAround(owner.get(), shadow.GetShadowWnd());

    ShowWindow(owner.get(), SW_HIDE);
    Pump();
    EXPECT_EQ(1, shadow.GetStatus());
    EXPECT_FALSE(Visible(shadow.GetShadowWnd()));
}

TEST_F(WndShadowTest, ShadowFollowsMovesAndResizes)
{
    OwnerWindow owner(100, 100, 400, 300, true);
    CWndShadow shadow;
    ASSERT_TRUE(shadow.Create(owner.get()));
    HWND wnd = shadow.GetShadowWnd();

    SetWindowPos(owner.get(), nullptr, 250, 180, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    ExpectAround(owner.get(), wnd);

    // Shrinking is drawn at once, also the first time after Create (no paint follows a shrink).
    SetWindowPos(owner.get(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ExpectAround(owner.get(), wnd);

    // Growing is drawn once, at the owner's next paint.
    SetWindowPos(owner.get(), nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT before = WindowRect(wnd);
    EXPECT_EQ(310, before.right - before.left);
    UpdateWindow(owner.get());
    ExpectAround(owner.get(), wnd);

    // Moving and resizing in one step, as a drag of the top-left border does.
    SetWindowPos(owner.get(), nullptr, 60, 70, 280, 190, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    ExpectAround(owner.get(), wnd);
    EXPECT_TRUE(Visible(wnd));
}

TEST_F(WndShadowTest, MinimiseAndMaximiseHideTheShadowAndRestoreShowsIt)
{
    OwnerWindow owner(150, 120, 400, 300, true);
    CWndShadow shadow;
    ASSERT_TRUE(shadow.Create(owner.get()));
    HWND wnd = shadow.GetShadowWnd();

    ShowWindow(owner.get(), SW_MINIMIZE);
    Pump();
    EXPECT_FALSE(Visible(wnd));
    EXPECT_EQ(5, shadow.GetStatus());
    ShowWindow(owner.get(), SW_RESTORE);
    UpdateWindow(owner.get());
    Pump();
    EXPECT_TRUE(Visible(wnd));
    EXPECT_EQ(7, shadow.GetStatus());
    ExpectAround(owner.get(), wnd);

    ShowWindow(owner.get(), SW_MAXIMIZE);
    Pump();
    EXPECT_FALSE(Visible(wnd));
    EXPECT_EQ(5, shadow.GetStatus());
    SendMessageW(owner.get(), WM_SYSCOMMAND, SC_RESTORE, 0);
    UpdateWindow(owner.get());
    Pump();
    EXPECT_TRUE(Visible(wnd));
    RECT o = WindowRect(owner.get());
    EXPECT_EQ(400, o.right - o.left);
    ExpectAround(owner.get(), wnd);
}

TEST_F(WndShadowTest, ShadowOfAMaximisedOwnerStartsHidden)
{
    OwnerWindow owner(100, 100, 300, 200, true);
    ShowWindow(owner.get(), SW_MAXIMIZE);
    Pump();
    CWndShadow shadow;
    ASSERT_TRUE(shadow.Create(owner.get()));
    EXPECT_EQ(5, shadow.GetStatus());
    EXPECT_FALSE(Visible(shadow.GetShadowWnd()));
}

TEST_F(WndShadowTest, ShadowWindowGoesWithItsOwner)
{
    auto owner = std::make_unique<OwnerWindow>(100, 100, 300, 200, true);
    CWndShadow shadow;
    ASSERT_TRUE(shadow.Create(owner->get()));
    HWND wnd = shadow.GetShadowWnd();
    owner.reset();
    EXPECT_FALSE(IsWindow(wnd));
    // A new window may get the old handle: it must not inherit the shadow.
    OwnerWindow next(100, 100, 300, 200, true);
    CWndShadow again;
    EXPECT_TRUE(again.Create(next.get()));
}

// A shadow object that goes away first hands the owner back its procedure.
TEST_F(WndShadowTest, OwnerOutlivingItsShadowKeepsWorking)
{
    OwnerWindow owner(100, 100, 300, 200, true);
    LONG_PTR procBefore = GetWindowLongPtrW(owner.get(), GWLP_WNDPROC);
    HWND wnd = nullptr;
    {
        CWndShadow shadow;
        ASSERT_TRUE(shadow.Create(owner.get()));
        wnd = shadow.GetShadowWnd();
        EXPECT_NE(procBefore, GetWindowLongPtrW(owner.get(), GWLP_WNDPROC));
    }
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(procBefore, GetWindowLongPtrW(owner.get(), GWLP_WNDPROC));
    SetWindowPos(owner.get(), nullptr, 10, 10, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(owner.get(), SW_HIDE);
    Pump();
    // And it can get a new shadow.
    CWndShadow second;
    EXPECT_TRUE(second.Create(owner.get()));
}

// When someone subclassed the owner after the shadow, the shadow cannot unhook
// on its own destruction; the owner must still reach its own procedure.
TEST_F(WndShadowTest, ShadowDestroyedUnderALaterSubclassForwardsOnly)
{
    OwnerWindow owner(100, 100, 300, 200, true);
    static WNDPROC shadowProc = nullptr;
    static int laterCalls = 0;
    laterCalls = 0;
    {
        CWndShadow shadow;
        ASSERT_TRUE(shadow.Create(owner.get()));
        shadowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(owner.get(), GWLP_WNDPROC));
        SetWindowLongPtrW(owner.get(), GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                              ++laterCalls;
                              return CallWindowProcW(shadowProc, h, m, w, l);
                          }));
    }
    SetWindowPos(owner.get(), nullptr, 10, 10, 250, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(owner.get(), SW_HIDE);
    ShowWindow(owner.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(owner.get());
    Pump();
    EXPECT_GT(laterCalls, 0);
    RECT rc = WindowRect(owner.get());
    EXPECT_EQ(250, rc.right - rc.left);
}

TEST_F(WndShadowTest, WorkAreaOfTheNearestMonitor)
{
    RECT area = {};
    ASSERT_TRUE(CWndShadow::GetWorkAreaAtPoint(10, 10, &area));
    EXPECT_LT(area.left, area.right);
    EXPECT_LT(area.top, area.bottom);
    RECT distant = {};
    ASSERT_TRUE(CWndShadow::GetWorkAreaAtPoint(-100000, 100000, &distant));
    EXPECT_EQ(area.left, distant.left);
    EXPECT_EQ(area.bottom, distant.bottom);
    EXPECT_FALSE(CWndShadow::GetWorkAreaAtPoint(0, 0, nullptr));
}

// ---------------------------------------------------------------------------
// The nine-grid, checked pixel by pixel against an image whose every pixel
// names its own coordinates.

namespace {

uint32_t Code(int x, int y)
{
    return 0xFF000000u | (static_cast<uint32_t>(x) << 12) | static_cast<uint32_t>(y);
}

// Where a target pixel comes from: corners copied, the middle repeated. When
// the target is narrower than two borders, the right and bottom parts win.
int SourceOf(int t, int target, int image)
{
    const int b = CWndShadow::kGridBorder;
    if (t >= target - b) return image - (target - t);
    if (t < b) return t;
    return b + (t - b) % (image - 2 * b);
}

} // namespace

TEST(NineGrid, CornersAreCopiedAndStripsRepeatWithTheLastCopyCut)
{
    const int iw = 53, ih = 57;  // middle strips of 3 and 7 pixels
    std::vector<uint32_t> image(iw * ih);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x) image[y * iw + x] = Code(x, y);

    struct Case {
        int width, height;
    } cases[] = {{53, 57}, {410, 310}, {51, 51}, {50, 50}, {64, 99}, {30, 20}, {1, 1}, {26, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // A guard row after the target catches writes past its end.
        std::vector<uint32_t> target(c.width * c.height + c.width, 0xDEADBEEF);
        std::fill(target.begin(), target.begin() + c.width * c.height, 0u);
        CWndShadow::PaintNineGrid(image.data(), iw, ih, target.data(), c.width, c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint32_t want = Code(SourceOf(x, c.width, iw), SourceOf(y, c.height, ih));
                if (target[y * c.width + x] != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << target[y * c.width + x]
                                  << " want " << want;
            }
        }
        EXPECT_EQ(0, wrong);
        for (int i = c.width * c.height; i < static_cast<int>(target.size()); ++i) ASSERT_EQ(0xDEADBEEF, target[i]);
    }
}

TEST(NineGrid, ImagesTooSmallForTheGridDrawNothing)
{
    std::vector<uint32_t> image(50 * 80, 0xFFFFFFFF);
    std::vector<uint32_t> target(100 * 100, 0);
    CWndShadow::PaintNineGrid(image.data(), 50, 80, target.data(), 100, 100);
    CWndShadow::PaintNineGrid(image.data(), 80, 50, target.data(), 100, 100);
    CWndShadow::PaintNineGrid(nullptr, 80, 80, target.data(), 100, 100);
    CWndShadow::PaintNineGrid(image.data(), 80, -5, target.data(), 100, 100);
    for (uint32_t p : target) ASSERT_EQ(0u, p);
}

// The shadow lies over the owner's edge: everything of the shipped image
// inside its outer 5 pixels must be fully transparent, or it greys the owner.
TEST(ShadowImage, OnlyTheOuterBandIsVisible)
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    {
        HRSRC res = FindResourceW(nullptr, L"Shadow.png", L"Pic");
        ASSERT_NE(nullptr, res);
        DWORD size = SizeofResource(nullptr, res);
        const void* bytes = LockResource(LoadResource(nullptr, res));
        IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
        ASSERT_NE(nullptr, stream);
        Gdiplus::Bitmap bitmap(stream);
        stream->Release();
        ASSERT_EQ(Gdiplus::Ok, bitmap.GetLastStatus());
        const int w = static_cast<int>(bitmap.GetWidth()), h = static_cast<int>(bitmap.GetHeight());
        ASSERT_GT(w, 50);
        ASSERT_GT(h, 50);
        int band = 0, inside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                Gdiplus::Color c;
                bitmap.GetPixel(x, y, &c);
                bool outer = x < 5 || y < 5 || x >= w - 5 || y >= h - 5;
                (outer ? band : inside) += c.GetA() != 0;
            }
        }
        EXPECT_EQ(0, inside);
        EXPECT_GT(band, 0);
    }
    Gdiplus::GdiplusShutdown(token);
}
