// The toolkit's image decoder takes the common PNGs itself and must give
// exactly what GDI+ gives (premultiplied BGRA): for every image the programs
// carry, for every scanline filter and alpha value, and through GDI+ itself
// for the kinds it leaves alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>
#include <shlwapi.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "ToolkitTestSupport.h"
#include "foundation/PngDecoder.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "support/PngChunks.h"
#include "toolkit/Render.h"

namespace {

// GDI+'s own pixels of an image, as the toolkit's decoder took them before
// it decoded any itself: the judge of ours.
std::vector<uint32_t> GdiplusPixels(const std::string& bytes, int& width, int& height)
{
    // An empty vector means failure, and ExpectAsGdiplus asserts on it. Width and height are
    // written only once the image has loaded.
    std::vector<uint32_t> pixels;
    qb::ComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    // FromStream can return an object that holds only an error, so both the pointer and its status
    // are checked. GDI+ needs the stream for as long as the bitmap lives; declared after the
    // stream, the bitmap is destroyed first.
    std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream.get()));
    if (!image || image->GetLastStatus() != Gdiplus::Ok) return pixels;
    width = static_cast<int>(image->GetWidth());
    height = static_cast<int>(image->GetHeight());
    Gdiplus::BitmapData data{};
    Gdiplus::Rect all(0, 0, width, height);
    // This format makes GDI+ convert whatever the file holds to premultiplied 32-bit pixels, the
    // form our decoder is compared in.
    if (image->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return pixels;
    pixels.resize(static_cast<size_t>(width) * height);
    // Rows are copied one by one because Stride may be wider than the pixels, or negative for a
    // bottom-up image; the ptrdiff_t cast keeps its sign.
    for (int y = 0; y < height; ++y)
        memcpy(pixels.data() + static_cast<size_t>(y) * width, static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
               static_cast<size_t>(width) * 4);
    image->UnlockBits(&data);
    return pixels;
}

class ImageDecoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token_, &input, nullptr));
        decoder_ = qbui::CreateImgDecoderFactory(L"imgdecoder-gdip");
        ASSERT_TRUE(decoder_);
    }
    void TearDown() override
    {
        // GDI+ objects must be gone before GdiplusShutdown, so the decoder goes first.
        decoder_.reset();
        Gdiplus::GdiplusShutdown(token_);
    }

    // What the toolkit decodes equals GDI+'s pixels.
    void ExpectAsGdiplus(const std::string& bytes, const std::string& what)
    {
        // Names the image in any failure below. A failed ASSERT leaves only this helper, so the
        // caller's loop goes on to its next image.
        SCOPED_TRACE(what);
        int w = 0, h = 0;
        const std::vector<uint32_t> judge = GdiplusPixels(bytes, w, h);
        // An empty judge would make std::equal true without comparing a pixel.
        ASSERT_FALSE(judge.empty());
        qbui::BitmapPtr ours = decoder_->Decode(bytes.data(), bytes.size());
        ASSERT_TRUE(ours);
        // std::equal takes its length from the judge alone, so both sizes must match before our
        // pixels are read.
        ASSERT_EQ(w, ours->Width());
        ASSERT_EQ(h, ours->Height());
        EXPECT_TRUE(std::equal(judge.begin(), judge.end(), ours->Bits()));
    }

    // Calls the PNG decoder without the factory around it. The factory gives the same pixels
    // whichever way it took, so only this result shows whether GDI+ was needed.
    static qb::PngResult DecodeAlone(const std::string& bytes)
    {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        std::vector<unsigned char> scratch;
        return qb::DecodePng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 16384,
                             16384, qb::PngAlpha::Premultiplied, w, h, pixels, scratch);
    }

    ULONG_PTR token_ = 0;
    std::unique_ptr<qbui::IImgDecoderFactory> decoder_;
};

using qbtest::PutBig;
using qbtest::PutChunk;

// A 29 x 17 PNG of that colour type whose filtered lines are random bytes
// under filters 0 to 4 in turn (any such bytes are a valid image), with the
// extra chunks before the image data.
std::string RandomPng(int color, unsigned seed, const std::string& extraChunks = "")
{
    // 17 rows run through the five filters three times, then filters 0 and 1 once more.
    const uint32_t width = 29, height = 17;
    // Samples per pixel at 8 bits each: four for RGBA, three for RGB, one for grey or a palette
    // index.
    const int channels = color == 6 ? 4 : color == 2 ? 3 : 1;
    std::mt19937 random(seed);
    std::string lines;
    for (uint32_t y = 0; y < height; ++y) {
        lines.push_back(static_cast<char>(y % 5));
        for (uint32_t i = 0; i < width * channels; ++i) lines.push_back(static_cast<char>(random() & 0xFF));
    }
    std::string ihdr;
    PutBig(ihdr, width);
    PutBig(ihdr, height);
    ihdr += {8, static_cast<char>(color), 0, 0, 0};
    // compressBound gives the worst case to allocate; compress2 then stores the true length in
    // size, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(lines.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(lines.data()),
              static_cast<uLong>(lines.size()), 6);
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", ihdr);
    png += extraChunks;
    // The zlib stream is split across two IDAT chunks, so a decoder has to join them before or
    // while inflating.
    PutChunk(png, "IDAT", packed.substr(0, packed.size() / 2));
    PutChunk(png, "IDAT", packed.substr(packed.size() / 2));
    PutChunk(png, "IEND", "");
    return png;
}

std::vector<std::wstring> PngsIn(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found{};
    // The folder must end in a separator, since the pattern and the found names are appended
    // directly. Without a match the list stays empty.
    qb::UniqueFindHandle search(FindFirstFileW((folder + L"*.png").c_str(), &found));
    if (!search) return files;
    do {
        files.push_back(folder + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    return files;
}

std::wstring SourcePath(const char* relative)
{
    // Wine maps Z: to the Unix root by default, so a source root of /a with b.png becomes
    // Z:\a\b.png.
    std::wstring path = L"Z:" + qb::Utf8ToWide(QB_PROJECT_SOURCES) + L"/" + qb::Utf8ToWide(relative);
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

} // namespace

TEST_F(ImageDecoding, EveryImageOfTheProgramsDecodesItselfToGdiplusPixels)
{
    std::vector<std::wstring> images = PngsIn(SourcePath("src/repair/skin/"));
    const size_t repairImages = images.size();
    for (const auto& file : PngsIn(SourcePath("resources/Office/images/"))) images.push_back(file);
    images.push_back(SourcePath("resources/Shadow.png"));
    // Without these minimums a missing folder would leave the loop little to check and the test
    // would still pass. The 16 includes Shadow.png, so at least 15 come from the Office folder.
    ASSERT_GE(repairImages, 21u);
    ASSERT_GE(images.size(), repairImages + 16);
    for (const auto& file : images) {
        const std::string bytes = tktest::ReadBytes(file);
        // Each takes the quick way, not GDI+.
        EXPECT_EQ(qb::PngResult::Decoded, DecodeAlone(bytes)) << qb::WideToUtf8(file);
        ExpectAsGdiplus(bytes, qb::WideToUtf8(file));
    }
}

TEST_F(ImageDecoding, EveryFilterAndAlphaMatchesGdiplus)
{
    for (int color : {2, 6})
        for (unsigned seed : {1u, 2u, 3u}) {
            const std::string png = RandomPng(color, seed);
            EXPECT_EQ(qb::PngResult::Decoded, DecodeAlone(png));
            ExpectAsGdiplus(png, "colour type " + std::to_string(color) + ", seed " + std::to_string(seed));
        }
}

TEST_F(ImageDecoding, OtherKindsGoToGdiplusAndDamageGivesNothing)
{
    std::string palette;
    {
        std::string colours;
        // All 256 entries are filled because the random pixels can be any index. The last
        // component wraps: 37 * 7 = 259 is stored as 3.
        for (int i = 0; i < 256; ++i) colours += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 7)};
        PutChunk(palette, "PLTE", colours);
    }
    std::string colourKey;
    // Three 16-bit big-endian samples, 0x0010, 0x0020 and 0x0030. The explicit length keeps the
    // zero bytes in the string.
    PutChunk(colourKey, "tRNS", std::string("\0\x10\0\x20\0\x30", 6));
    const struct {
        const char* what;
        std::string png;
    } others[] = {
        {"grey", RandomPng(0, 4)},
        {"palette", RandomPng(3, 5, palette)},
        {"RGB with a colour key", RandomPng(2, 6, colourKey)},
    };
    for (const auto& other : others) {
        // Unsupported is no error: the next line checks that the factory still delivers the image,
        // through GDI+.
        EXPECT_EQ(qb::PngResult::Unsupported, DecodeAlone(other.png)) << other.what;
        ExpectAsGdiplus(other.png, other.what);
    }

    const std::string valid = RandomPng(6, 7);
    std::string chunkTooLong = valid;
    // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so the next length field
    // starts at offset 33.
    chunkTooLong.replace(8 + 25, 4, "\x7f\xff\xff\xff", 4);  // the length of the chunk after IHDR
    // Cutting 30 bytes removes the 12 of IEND, the 4 of the last IDAT's checksum and 14 of its
    // compressed data.
    const struct {
        const char* what;
        std::string png;
    } damaged[] = {
        {"cut short", valid.substr(0, valid.size() - 30)},
        {"a chunk longer than the file", chunkTooLong},
        {"the signature alone", valid.substr(0, 8)},
    };
    for (const auto& bad : damaged) {
        EXPECT_EQ(qb::PngResult::Invalid, DecodeAlone(bad.png)) << bad.what;
        EXPECT_FALSE(decoder_->Decode(bad.png.data(), bad.png.size())) << bad.what;
    }
    // Bytes without the PNG signature get a result of their own, apart from a damaged PNG.
    EXPECT_EQ(qb::PngResult::NotPng, DecodeAlone("GIF89a and more bytes"));
}
