/*
 * Turns a base64 image into pixels and recycles the buffers those pixels live in. Decode clamps
 * the size limits and hands over to DecodeWithin, which unpacks the base64, tries DecodePng and
 * goes on to WIC when that reports NotPng or Unsupported. The byte buffers and the WIC factory
 * stay in the decoder between calls, so two calls on one object must not overlap.
 */
#include "webengine/FrameDecoder.h"

#include <windows.h>
#include <shlwapi.h>
#include <wincodec.h>

#include "foundation/Encoding.h"
#include "foundation/Win32Handles.h"
#include "foundation/PngDecoder.h"

#include <algorithm>
#include <exception>

namespace qbwke {
namespace {

int Sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out)
{
    out.clear();
    // Whole groups of four keep text[i + 3] in range below. Empty text passes and gives no bytes,
    // which DecodeWithin refuses on its own.
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int a = Sextet(text[i]), b = Sextet(text[i + 1]);
        bool last = i + 4 == text.size();
        // Padding counts in the last group only; an '=' elsewhere gets -1 from Sextet and refuses
        // the text. "TWE=" has the values 19, 22, 4 and a padded 0, so triple is 0x4D6100 and the
        // bytes 4D 61 go out without the third.
        bool pad2 = last && text[i + 2] == '=' && text[i + 3] == '=';
        bool pad1 = last && !pad2 && text[i + 3] == '=';
        int c = pad2 ? 0 : Sextet(text[i + 2]);
        int d = (pad1 || pad2) ? 0 : Sextet(text[i + 3]);
        if (a < 0 || b < 0 || c < 0 || d < 0) return false;
        unsigned triple = (a << 18) | (b << 12) | (c << 6) | d;
        out.push_back(static_cast<unsigned char>(triple >> 16));
        if (!pad2) out.push_back(static_cast<unsigned char>(triple >> 8));
        if (!pad1 && !pad2) out.push_back(static_cast<unsigned char>(triple));
    }
    return true;
}

std::string EncodeBase64(const std::string& bytes)
{
    if (bytes.empty()) return {};
    // Four characters for each three bytes begun, plus one spare: 4 bytes give (4 + 2) / 3 * 4 + 1
    // = 9.
    size_t length = (bytes.size() + 2) / 3 * 4 + 1;
    std::string out(length, '\0');
    if (::Base64Encode(&out[0], &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 0)
        return {};
    out.resize(length);
    return out;
}

std::shared_ptr<Frame> FramePool::Take()
{
    // One being decoded, one waiting for the UI thread, one being shown.
    constexpr size_t kKept = 3;
    std::unique_ptr<Frame> frame;
    {
        std::lock_guard<std::mutex> lock(store_->mutex);
        if (!store_->free.empty()) {
            // A reused frame still has its old size and pixels, so whoever takes it must set both.
            frame = std::move(store_->free.back());
            store_->free.pop_back();
        }
    }
    if (!frame) frame = std::make_unique<Frame>();
    std::shared_ptr<Store> store = store_;
    return std::shared_ptr<Frame>(frame.release(), [store](Frame* done) {
        // Declared before the lock, so a surplus frame is freed after the mutex has been released.
        std::unique_ptr<Frame> owned(done);
        std::lock_guard<std::mutex> lock(store->mutex);
        if (store->free.size() < kKept) store->free.push_back(std::move(owned));
    });
}

FrameDecoder::FrameDecoder() = default;

FrameDecoder::~FrameDecoder()
{
    if (factory_) factory_->Release();
}

bool FrameDecoder::Decode(const std::string& base64, int maxWidth, int maxHeight, Frame& frame)
{
    try {
        // The cap of 8192 a side keeps width * height * 4 at 268435456 or less, which fits the
        // UINT arithmetic of the WIC path.
        return DecodeWithin(base64, std::min(maxWidth, kMaxFrameSide), std::min(maxHeight, kMaxFrameSide), frame);
    } catch (const std::exception&) {
        // No memory for the frame's buffers: this frame is refused, the next may fit.
        std::vector<unsigned char>().swap(bytes_);
        // Swapping with a temporary gives the memory back; clear() would keep the capacity.
        std::vector<unsigned char>().swap(scratch_);
        return false;
    }
}

bool FrameDecoder::DecodeWithin(const std::string& base64, int maxWidth, int maxHeight, Frame& frame)
{
    if (maxWidth <= 0 || maxHeight <= 0) return false;
    std::vector<unsigned char>& bytes = bytes_;
    if (!DecodeBase64(base64, bytes) || bytes.empty() || bytes.size() > 0x7FFFFFFF) return false;
    switch (qb::DecodePng(bytes.data(), bytes.size(), maxWidth, maxHeight, qb::PngAlpha::Opaque, frame.width,
                          frame.height, frame.pixels, scratch_)) {
    case qb::PngResult::Decoded:
        return true;
    case qb::PngResult::Invalid:
        return false;
    case qb::PngResult::NotPng:
    case qb::PngResult::Unsupported:
        break;
    }
    // Created on first need and kept. A failure leaves the pointer null, so the next frame that
    // needs WIC tries again.
    if (!factory_ && FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWICImagingFactory, reinterpret_cast<void**>(&factory_))))
        factory_ = nullptr;
    IWICImagingFactory* factory = factory_;
    if (!factory) return false;
    qb::ComPtr<IStream> stream(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    if (!stream) return false;
    qb::ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())))
        return false;
    qb::ComPtr<IWICBitmapFrameDecode> source;
    if (FAILED(decoder->GetFrame(0, source.put()))) return false;
    UINT width = 0, height = 0;
    // The size is checked before the pixel buffer is resized, so an oversized image costs no
    // memory for its pixels.
    if (FAILED(source->GetSize(&width, &height)) || width == 0 || height == 0 ||
        width > static_cast<UINT>(maxWidth) || height > static_cast<UINT>(maxHeight))
        return false;
    qb::ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    // From here on the frame is changed even if CopyPixels fails, so its contents count only when
    // the result is true.
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.pixels.resize(static_cast<size_t>(width) * height);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                     reinterpret_cast<BYTE*>(frame.pixels.data()))))
        return false;
    // The page is opaque; what the control blends must be too.
    for (uint32_t& p : frame.pixels) p |= 0xFF000000u;
    return true;
}

} // namespace qbwke
