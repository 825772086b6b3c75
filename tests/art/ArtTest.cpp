// The images keep the frame layout that the layouts and skins cut them by:
// sizes, frame counts and stacking, an alpha channel, and frames that differ
// from one another so every state is visible.
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a Windows path from QB_ART_ROOT and a path relative to it, both written with forward
// slashes. The drive is put in front, so the root has to be absolute and carry no drive of its
// own: a root of /work and resources/Shadow.png give Z:\work\resources\Shadow.png. Each char is
// widened by a plain cast, which is right for ASCII paths only.
std::wstring SourceFile(const char* relative)
{
    std::wstring path = L"Z:";
    for (const char* p = QB_ART_ROOT; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    path += L'\\';
    for (const char* p = relative; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

// Keeps GDI+ running for the lifetime of the object. It must be created before the first Bitmap
// and outlive the last one.
class GdiPlus {
public:
    GdiPlus()
    {
        Gdiplus::GdiplusStartupInput input;
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiPlus()
    {
        // The token is valid only after a successful startup, so a failed one is not shut down.
        if (ok_) Gdiplus::GdiplusShutdown(token_);
    }
    bool ok() const { return ok_; }

private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

// Expected layout of one image. The size of the whole file is derived from the frame size, the
// frame count and the direction of stacking.
struct Art {
    const char* file;
    int width, height;  // one frame
    int frames;
    // True when frames run from top to bottom, false when they run from left to right. With a
    // single frame both give the same size.
    bool vertical;
};

const Art kArt[] = {
    {"resources/Shadow.png", 60, 60, 1, true},
    {"resources/Office/images/png_close.png", 24, 24, 4, true},
    {"resources/Office/images/png_max.png", 24, 24, 4, true},
    {"resources/Office/images/png_restore.png", 24, 24, 4, true},
    {"resources/Office/images/png_min.png", 24, 24, 4, true},
    {"resources/Office/images/png_login.png", 68, 24, 4, true},
    {"resources/Office/images/png_useCover.png", 24, 24, 4, true},
    {"resources/Office/images/png_UseImg.png", 24, 24, 1, true},
    {"resources/Office/images/png_LoadingBusy.png", 32, 32, 8, false},
    {"resources/Office/images/png_custom_tab_normal.png", 160, 33, 4, true},
    {"resources/Office/images/png_custom_tab_home.png", 76, 33, 4, true},
    {"resources/Office/images/png_custom_tab_close.png", 20, 20, 4, true},
    {"resources/Office/images/png_custom_tab_close_normal.png", 20, 20, 4, true},
    {"resources/Office/images/png_custom_tab_close_selected.png", 20, 20, 4, true},
    {"resources/Office/images/png_custom_tab_new.png", 40, 30, 3, false},
    {"resources/Office/images/png_chrome_tab_new.png", 28, 28, 3, false},
    {"resources/Office/images/png_chrome_tab_close.png", 16, 16, 3, false},
    // The repair page sets these by source rectangles of 80 x 30 frames.
    {"src/repair/skin/RepairCancel.png", 80, 30, 3, true},
    {"src/repair/skin/RepairRetry.png", 80, 30, 3, true},
    {"src/repair/skin/QuickRepair.png", 148, 46, 3, true},
    {"src/repair/skin/closed.png", 30, 30, 3, true},
    {"src/repair/skin/min.png", 30, 30, 3, true},
    {"src/repair/skin/gohome.png", 100, 32, 3, true},
    {"src/repair/skin/hand_item_repair.png", 96, 20, 3, true},
    {"src/repair/skin/repair_item_retry.png", 72, 24, 3, true},
    {"src/repair/skin/scrollbar.png", 8, 48, 4, false},
    {"src/repair/skin/BigCancel.png", 56, 56, 1, true},
    {"src/repair/skin/BigFinish.png", 56, 56, 1, true},
    {"src/repair/skin/BigRepair.png", 56, 56, 1, true},
    {"src/repair/skin/dian.png", 8, 8, 1, true},
    {"src/repair/skin/logo.png", 24, 24, 1, true},
    {"src/repair/skin/progress_back.png", 240, 8, 1, true},
    {"src/repair/skin/progress_fore.png", 240, 8, 1, true},
    {"src/repair/skin/repair_item_fail.png", 20, 20, 1, true},
    {"src/repair/skin/repair_item_finish.png", 20, 20, 1, true},
    {"src/repair/skin/repair_item_hand.png", 20, 20, 1, true},
    {"src/repair/skin/repair_item_start.png", 20, 20, 1, true},
    {"src/repair/skin/update_logo.png", 80, 80, 1, true},
};

} // namespace

TEST(Art, ImagesKeepTheirFrameLayoutAndEveryFrameIsDistinct)
{
    GdiPlus gdiplus;
    ASSERT_TRUE(gdiplus.ok());
    for (const Art& art : kArt) {
        SCOPED_TRACE(art.file);
        // The constructor cannot report failure, so a missing or unreadable file shows up only in
        // GetLastStatus. That check is an ASSERT and ends the whole test, while the EXPECT checks
        // below let the remaining images be tested.
        Gdiplus::Bitmap bitmap(SourceFile(art.file).c_str());
        ASSERT_EQ(Gdiplus::Ok, bitmap.GetLastStatus());
        // Only the stacking direction is multiplied: 24 x 24 with 4 vertical frames gives 24 x 96,
        // and 32 x 32 with 8 horizontal frames gives 256 x 32.
        const int w = art.width * (art.vertical ? 1 : art.frames);
        const int h = art.height * (art.vertical ? art.frames : 1);
        EXPECT_EQ(w, static_cast<int>(bitmap.GetWidth()));
        EXPECT_EQ(h, static_cast<int>(bitmap.GetHeight()));
        EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(bitmap.GetPixelFormat()));
        // The size checks above do not stop the loop. With a wrong size the frame rectangles could
        // reach outside the bitmap, so the pixel checks are skipped for this image.
        if (w != static_cast<int>(bitmap.GetWidth()) || h != static_cast<int>(bitmap.GetHeight())) continue;

        std::vector<std::vector<uint32_t>> frames(art.frames);
        for (int f = 0; f < art.frames; ++f) {
            // Top left corner of frame f. Frame 3 of a horizontal strip of 32 pixel frames starts
            // at (96, 0), frame 2 of a vertical strip of 24 pixel frames at (0, 48).
            const int x0 = art.vertical ? 0 : f * art.width, y0 = art.vertical ? f * art.height : 0;
            bool drawn = false;
            for (int y = 0; y < art.height; ++y) {
                for (int x = 0; x < art.width; ++x) {
                    Gdiplus::Color c;
                    bitmap.GetPixel(x0 + x, y0 + y, &c);
                    // Pixels are stored row by row as 32-bit ARGB values, so two frames are equal
                    // only when every pixel matches, alpha included.
                    frames[f].push_back(c.GetValue());
                    drawn = drawn || c.GetA() != 0;
                }
            }
            EXPECT_TRUE(drawn) << "frame " << f << " is empty";
            // Comparing with the earlier frames only covers each pair once: 4 frames take 6
            // comparisons, a single frame none.
            for (int g = 0; g < f; ++g) EXPECT_NE(frames[g], frames[f]) << "frames " << g << " and " << f;
        }
    }
}

// Icons hold the sizes the shell asks for, 16 to 256 pixels.
TEST(Art, IconsHoldEverySize)
{
    for (const char* file : {"resources/Office/QbOffice.ico", "src/repair/QbRepair.ico"}) {
        SCOPED_TRACE(file);
        std::ifstream in(SourceFile(file).c_str(), std::ios::binary);
        ASSERT_TRUE(in.good());
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The header is three little-endian 16-bit words, 6 bytes in all; the type is read from
        // offset 2 and the image count from offset 4.
        ASSERT_GE(bytes.size(), 6u);
        ASSERT_EQ(1, bytes[2] | (bytes[3] << 8));  // icon, not cursor
        const int count = bytes[4] | (bytes[5] << 8);
        // One 16-byte directory entry per image follows the header, so 6 images need at least 102
        // bytes. This has to hold before the loop below indexes into the entries.
        ASSERT_GE(bytes.size(), 6u + 16u * count);
        std::vector<int> sizes;
        // The first byte of an entry is the width. A byte cannot hold 256, so the format stores
        // that as 0.
        for (int i = 0; i < count; ++i) sizes.push_back(bytes[6 + 16 * i] == 0 ? 256 : bytes[6 + 16 * i]);
        for (int want : {16, 24, 32, 48, 64, 256})
            EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), want)) << want;
        for (int want : {16, 32, 48}) {
            // The directory only lists sizes; loading makes the system decode image data too.
            // LoadImageW may scale another image to the wanted size, so a handle alone does not
            // prove that the size is present. The icon is not shared and has to be destroyed here.
            HICON icon = static_cast<HICON>(LoadImageW(nullptr, SourceFile(file).c_str(), IMAGE_ICON, want, want, LR_LOADFROMFILE));
            EXPECT_NE(nullptr, icon) << want;
            if (icon) DestroyIcon(icon);
        }
    }
}
