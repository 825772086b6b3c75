// The engine's self-contained pieces: base64 and frame decoding, key names,
// and the bridge script.
#include <gtest/gtest.h>

#include <windows.h>

#include "foundation/PngDecoder.h"
#include "support/PngChunks.h"
#include "webengine/FrameDecoder.h"
#include "webengine/KeyMap.h"
#include "webengine/OwedAnswers.h"
#include "webengine/PageScripts.h"

#include <wincodec.h>
#include <zlib.h>

#include <random>

using namespace qbwke;
using qb::PngResult;

TEST(Base64, RoundTripsAndRefusesBrokenText)
{
    for (std::string bytes : {std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xFF\x10z", 4)}) {
        std::vector<unsigned char> back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(bytes), back));
        EXPECT_EQ(bytes, std::string(back.begin(), back.end()));
    }
    std::vector<unsigned char> out;
    for (const char* bad : {"abc", "ab=c", "a===", "ab!d", "=abc"}) EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

TEST(FrameDecoding, APngBecomesOpaquePixelsAndGarbageIsRefused)
{
    // A 2 x 1 PNG: one red pixel, one half-transparent blue one.
    const char kPng[] =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8AAQg0AD3oDfnfpf5cAAAAASUVORK5CYII=";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FrameDecoder decoder;
    Frame frame;
    ASSERT_TRUE(decoder.Decode(kPng, kMaxFrameSide, kMaxFrameSide, frame));
    ASSERT_EQ(2, frame.width);
    ASSERT_EQ(1, frame.height);
    EXPECT_EQ(0xFFFF0000u, frame.pixels[0]);
    EXPECT_EQ(0xFF000000u, frame.pixels[1] & 0xFF000000u);
    EXPECT_FALSE(decoder.Decode(EncodeBase64("not an image at all"), kMaxFrameSide, kMaxFrameSide, frame));
    EXPECT_FALSE(decoder.Decode("%%%%", kMaxFrameSide, kMaxFrameSide, frame));
}

namespace {

using qbtest::PutBig;
using qbtest::PutChunk;

struct PngSpec {
    uint32_t width = 37, height = 23;
    int depth = 8, color = 2, interlace = 0;
};

// A PNG whose filtered scanlines are random bytes under filters 0 to 4 in
// turn: any such bytes are a valid image, so the system's codec can judge.
std::string MakePng(const PngSpec& spec, const std::string& scanlines)
{
    std::string ihdr;
    PutBig(ihdr, spec.width);
    PutBig(ihdr, spec.height);
    ihdr += {static_cast<char>(spec.depth), static_cast<char>(spec.color), 0, 0, static_cast<char>(spec.interlace)};
    uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(scanlines.data()),
              static_cast<uLong>(scanlines.size()), 6);
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", ihdr);
    // Split in two, as encoders do for large images.
    PutChunk(png, "IDAT", packed.substr(0, packed.size() / 2));
    PutChunk(png, "IDAT", packed.substr(packed.size() / 2));
    PutChunk(png, "IEND", "");
    return png;
}

std::string RandomScanlines(const PngSpec& spec, int channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::string lines;
    for (uint32_t y = 0; y < spec.height; ++y) {
        lines.push_back(static_cast<char>(y % 5));
        for (uint32_t i = 0; i < spec.width * channels; ++i) lines.push_back(static_cast<char>(random() & 0xFF));
    }
    return lines;
}

// The system codec's opaque BGRA pixels of a PNG, the judge of ours.
std::vector<uint32_t> SystemDecode(const std::string& png)
{
    std::vector<uint32_t> pixels;
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return pixels;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT w = 0, h = 0;
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                               static_cast<DWORD>(png.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
        pixels.resize(static_cast<size_t>(w) * h);
        if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(pixels.data()))))
            pixels.clear();
        for (uint32_t& p : pixels) p |= 0xFF000000u;
    }
    for (IUnknown* u : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                        static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)})
        if (u) u->Release();
    return pixels;
}

} // namespace

// The screencast's PNGs decoded without the system's codec: every filter of
// RGB and RGBA lines agrees with the system's codec to the pixel; other kinds
// are left to it; damaged ones are refused.
TEST(FrameDecoding, ScreencastPngsMatchTheSystemCodecAndDamageIsRefused)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int color : {2, 6}) {
        SCOPED_TRACE(color);
        PngSpec spec;
        spec.color = color;
        const std::string png = MakePng(spec, RandomScanlines(spec, color == 6 ? 4 : 3, 7u + color));
        int w = 0, h = 0;
        std::vector<uint32_t> ours;
        std::vector<unsigned char> scratch;
        ASSERT_EQ(PngResult::Decoded, qb::DecodePng(reinterpret_cast<const unsigned char*>(png.data()), png.size(), kMaxFrameSide,
                                                    kMaxFrameSide, qb::PngAlpha::Opaque, w, h, ours, scratch));
        EXPECT_EQ(37, w);
        EXPECT_EQ(23, h);
        const std::vector<uint32_t> judge = SystemDecode(png);
        ASSERT_EQ(judge.size(), ours.size());
        EXPECT_TRUE(judge == ours);
    }

    PngSpec good;
    const std::string lines = RandomScanlines(good, 3, 1);
    const std::string valid = MakePng(good, lines);
    struct Case {
        const char* what;
        std::string png;
        PngResult expected;
    };
    PngSpec palette = good, deep = good, interlaced = good, wide = good;
    palette.color = 3;
    deep.depth = 16;
    interlaced.interlace = 1;
    wide.width = kMaxFrameSide + 1;
    std::string badFilter = lines;
    badFilter[0] = 5;
    std::string extra = valid.substr(0, valid.size() - 12);  // IDAT with more than the image holds, then the end
    std::string overlong = lines + std::string(100, '\0');
    const Case cases[] = {
        {"palette", MakePng(palette, lines), PngResult::Unsupported},
        {"16-bit", MakePng(deep, lines), PngResult::Unsupported},
        {"interlaced", MakePng(interlaced, lines), PngResult::Unsupported},
        {"too wide", MakePng(wide, lines), PngResult::Invalid},
        {"unknown filter", MakePng(good, badFilter), PngResult::Invalid},
        {"more data than the image", MakePng(good, overlong), PngResult::Invalid},
        {"cut short", valid.substr(0, valid.size() - 20), PngResult::Invalid},
        {"no end chunk", extra, PngResult::Invalid},
        {"chunk longer than the file", valid.substr(0, 8) + std::string("\x7f\xff\xff\xffIHDR", 8), PngResult::Invalid},
        {"not a PNG", std::string("GIF89a and more bytes"), PngResult::NotPng},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        std::vector<unsigned char> scratch;
        EXPECT_EQ(c.expected, qb::DecodePng(reinterpret_cast<const unsigned char*>(c.png.data()), c.png.size(), kMaxFrameSide,
                                            kMaxFrameSide, qb::PngAlpha::Opaque, w, h, pixels, scratch))
            << c.what;
    }
    // Through the frame decoder: a damaged PNG stays refused, never handed to
    // the system's codec to guess at.
    FrameDecoder decoder;
    Frame frame;
    EXPECT_TRUE(decoder.Decode(EncodeBase64(valid), kMaxFrameSide, kMaxFrameSide, frame));
    EXPECT_FALSE(decoder.Decode(EncodeBase64(MakePng(good, badFilter)), kMaxFrameSide, kMaxFrameSide, frame));
}

// A header is not believed before its data: a 45-byte PNG that claims
// 8192 x 8192 once cost 268 MB before anything was checked. Frames are bounded
// by the view's size, on our path and on the system codec's.
TEST(FrameDecoding, AHeaderIsNotBelievedBeforeItsDataNorBeyondTheViewsSize)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string ihdr;
    PutBig(ihdr, 8192);
    PutBig(ihdr, 8192);
    ihdr += {8, 6, 0, 0, 0};
    std::string liar("\x89PNG\r\n\x1a\n", 8);
    PutChunk(liar, "IHDR", ihdr);
    PutChunk(liar, "IEND", "");
    ASSERT_EQ(45u, liar.size());
    // The same header over a little real data: a few hundred bytes cannot hold 268 MB of lines.
    std::string some("\x89PNG\r\n\x1a\n", 8);
    PutChunk(some, "IHDR", ihdr);
    std::string zeros(64 * 1024, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(zeros.data()),
              static_cast<uLong>(zeros.size()), 9);
    packed.resize(packedSize);
    PutChunk(some, "IDAT", packed);
    PutChunk(some, "IEND", "");
    for (const std::string* png : {&liar, &some}) {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        std::vector<unsigned char> scratch;
        EXPECT_EQ(PngResult::Invalid, qb::DecodePng(reinterpret_cast<const unsigned char*>(png->data()), png->size(),
                                                    8192, 8192, qb::PngAlpha::Opaque, w, h, pixels, scratch));
        EXPECT_EQ(0u, scratch.capacity()) << "allocated for a header the data cannot back";
        EXPECT_EQ(0u, pixels.capacity());
        FrameDecoder decoder;
        Frame frame;
        EXPECT_FALSE(decoder.Decode(EncodeBase64(*png), 8192, 8192, frame));
        EXPECT_EQ(0u, frame.pixels.capacity());
    }

    // A real 37 x 23 frame fits a view of its size, not a smaller one; the
    // same holds for a kind only the system's codec reads (16-bit).
    PngSpec good, deep;
    deep.depth = 16;
    const std::string ours = MakePng(good, RandomScanlines(good, 3, 5));
    const std::string system = MakePng(deep, RandomScanlines(deep, 6, 6));
    struct Case {
        int maxWidth, maxHeight;
        bool fits;
    } cases[] = {{37, 23, true}, {1204, 720, true}, {36, 23, false}, {37, 22, false}, {0, 0, false}, {-1, 23, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxWidth) + " x " + std::to_string(c.maxHeight));
        FrameDecoder decoder;
        Frame frame;
        EXPECT_EQ(c.fits, decoder.Decode(EncodeBase64(ours), c.maxWidth, c.maxHeight, frame));
        EXPECT_EQ(c.fits, decoder.Decode(EncodeBase64(system), c.maxWidth, c.maxHeight, frame));
        if (c.fits) {
            EXPECT_EQ(37, frame.width);
        }
    }
}

TEST(FramePool, BuffersComeBackForTheNextFrameAndOutliveThePool)
{
    auto pool = std::make_unique<FramePool>();
    std::shared_ptr<Frame> first = pool->Take();
    first->pixels.resize(1200 * 720);
    const uint32_t* buffer = first->pixels.data();
    first.reset();
    std::shared_ptr<Frame> again = pool->Take();
    EXPECT_EQ(buffer, again->pixels.data()) << "the released frame's buffer is used again";
    EXPECT_EQ(1200u * 720u, again->pixels.size());

    // Frames in flight are never shared; a few are kept, the rest are freed.
    std::vector<std::shared_ptr<Frame>> held;
    for (int i = 0; i < 6; ++i) held.push_back(pool->Take());
    for (size_t i = 0; i < held.size(); ++i)
        for (size_t j = i + 1; j < held.size(); ++j) EXPECT_NE(held[i].get(), held[j].get());
    for (auto& frame : held) EXPECT_NE(again.get(), frame.get());
    // A frame shown after its pool has gone is still valid and is freed by its last holder.
    pool.reset();
    held.clear();
    again->pixels.assign(4, 0xFF000000u);
    EXPECT_EQ(4u, again->pixels.size());
}

TEST(OwedAnswers, ThePageIsSilentOnlyWhileItsOldestAnswerIsOverdue)
{
    OwedAnswers owed;
    EXPECT_FALSE(owed.Overdue(100000, 200)) << "nothing owed";
    owed.Asked(1000);
    owed.Asked(1150);
    struct Case {
        unsigned long long now;
        bool overdue;
    } cases[] = {{1000, false}, {1200, false}, {1201, true}, {500000, true}};
    for (const auto& c : cases) EXPECT_EQ(c.overdue, owed.Overdue(c.now, 200)) << c.now;
    // Answers come in the order asked: the oldest goes first.
    owed.Answered();
    EXPECT_EQ(1u, owed.Count());
    EXPECT_FALSE(owed.Overdue(1300, 200));
    EXPECT_TRUE(owed.Overdue(1351, 200));
    owed.Answered();
    owed.Answered();  // an answer more than asked for (a stale one) changes nothing
    EXPECT_EQ(0u, owed.Count());
    EXPECT_FALSE(owed.Overdue(1000000, 200));
    owed.Asked(5);
    owed.Clear();
    EXPECT_FALSE(owed.Overdue(1000000, 200));
}

TEST(KeyNames, VirtualKeysGetTheirDomNames)
{
    struct Case {
        unsigned vk;
        bool extended, shift;
        const char* key;
        const char* code;
        bool keypad;
    } cases[] = {
        {'A', false, false, "a", "KeyA", false},   {'A', false, true, "A", "KeyA", false},
        {'7', false, false, "7", "Digit7", false}, {VK_RETURN, false, false, "Enter", "Enter", false},
        {VK_RETURN, true, false, "Enter", "NumpadEnter", true},
        {VK_LEFT, true, false, "ArrowLeft", "ArrowLeft", false},
        {VK_NUMPAD3, false, false, "3", "Numpad3", true}, {VK_F5, false, false, "F5", "F5", false},
        {VK_OEM_2, false, true, "?", "Slash", false},     {0xE8, false, false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vk);
        KeyNames names = NamesOfVirtualKey(c.vk, c.extended, c.shift);
        EXPECT_EQ(c.key, names.key);
        EXPECT_EQ(c.code, names.code);
        EXPECT_EQ(c.keypad, names.keypad);
    }
}

TEST(BridgeScript, NamesAreWrittenAsDataNotAsCode)
{
    std::string script = BridgeScript({"getUserInfo", "x\");alert(1);//"}, {"http://a\"b"}, "k\"");
    EXPECT_NE(std::string::npos, script.find("\"getUserInfo\""));
    EXPECT_NE(std::string::npos, script.find(kBridgePrefix));
    EXPECT_NE(std::string::npos, script.find("window !== window.top"));
    // The odd name stays inside its string literal.
    EXPECT_NE(std::string::npos, script.find("\"x\\\");alert(1);//\""));
    // So do the origins and the key.
    EXPECT_NE(std::string::npos, script.find("[\"http://a\\\"b\"]"));
    EXPECT_NE(std::string::npos, script.find("\"k\\\"\")"));
}
