#include "foundation/PngDecoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstring>
#include <stdexcept>

namespace qb {

namespace {

uint32_t ReadBig(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

unsigned char Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one scanline's filter in place; false for an unknown filter.
bool Unfilter(unsigned char filter, unsigned char* line, const unsigned char* prior, size_t length, size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < length; ++i) line[i] = static_cast<unsigned char>(line[i] + line[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i) line[i] = static_cast<unsigned char>(line[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < length; ++i) {
            const int left = i >= bpp ? line[i - bpp] : 0;
            line[i] = static_cast<unsigned char>(line[i] + ((left + prior[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < length; ++i) {
            const int left = i >= bpp ? line[i - bpp] : 0, upLeft = i >= bpp ? prior[i - bpp] : 0;
            line[i] = static_cast<unsigned char>(line[i] + Paeth(left, prior[i], upLeft));
        }
        return true;
    default:
        return false;
    }
}

// The zlib stream of the image data, ended however the decoding ends.
class Inflater {
public:
    bool Start(unsigned char* out, size_t size)
    {
        if (inflateInit(&z_) != Z_OK) return false;
        started_ = true;
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        return true;
    }
    ~Inflater()
    {
        if (started_) inflateEnd(&z_);
    }
    // False when the data is damaged or more than the image holds.
    bool Feed(const unsigned char* data, size_t size)
    {
        if (ended_) return true;  // what follows the stream's end is not image data
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        while (z_.avail_in > 0) {
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                return true;
            }
            if (rc != Z_OK) return false;
        }
        return true;
    }
    bool Complete() const { return ended_ && z_.avail_out == 0; }

private:
    z_stream z_{};
    bool started_ = false;
    bool ended_ = false;
};

// What a first pass over the chunks learns, before anything is allocated.
struct PngLayout {
    uint32_t width = 0, height = 0;
    size_t channels = 0;
    size_t dataBytes = 0;     // of all IDAT chunks
    bool colourKeys = false;  // transparency keys or colour corrections
};

bool IsColourChunk(const unsigned char* type)
{
    for (const char* name : {"tRNS", "gAMA", "cHRM", "iCCP", "sRGB"})
        if (std::memcmp(type, name, 4) == 0) return true;
    return false;
}

// Walks the chunks: every length inside the file, one header first, a known
// kind, and the image data's total.
PngResult ReadLayout(const unsigned char* data, size_t size, PngLayout& layout)
{
    bool header = false, end = false;
    bool unsupported = false;
    for (size_t at = 8; !end;) {
        if (size - at < 12) return PngResult::Invalid;  // no room for a chunk: cut short
        const uint32_t length = ReadBig(data + at);
        if (length > size - at - 12) return PngResult::Invalid;
        const unsigned char* type = data + at + 4;
        const unsigned char* body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (header || length != 13) return PngResult::Invalid;
            layout.width = ReadBig(body);
            layout.height = ReadBig(body + 4);
            const unsigned depth = body[8], color = body[9], interlace = body[12];
            if (layout.width == 0 || layout.height == 0 || body[10] != 0 || body[11] != 0 || interlace > 1)
                return PngResult::Invalid;
            unsupported = depth != 8 || (color != 2 && color != 6) || interlace != 0;
            layout.channels = color == 6 ? 4 : 3;
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!header) return PngResult::Invalid;
            layout.dataBytes += length;  // within `size`: cannot overflow
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            end = true;
        } else if (!(type[0] & 0x20) && std::memcmp(type, "PLTE", 4) != 0) {
            unsupported = true;  // a critical chunk this decoder does not know
        } else if (IsColourChunk(type)) {
            layout.colourKeys = true;
        }
        at += 12 + static_cast<size_t>(length);
    }
    if (!header) return PngResult::Invalid;
    return unsupported ? PngResult::Unsupported : PngResult::Decoded;
}

// Deflate packs at most 1032 bytes into one; a header whose lines the data
// could never fill is a lie, refused before anything is allocated for it.
constexpr size_t kMaxDeflateRatio = 1032;

// Resizes without letting a failed allocation escape: the frame is refused instead.
template <typename T>
bool TryResize(std::vector<T>& buffer, size_t count)
{
    try {
        buffer.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        std::vector<T>().swap(buffer);
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Rounded as GDI+ rounds its premultiplied pixels.
inline uint32_t Scale(uint32_t colour, uint32_t alpha) { return (colour * alpha + 127) / 255; }

} // namespace

PngResult DecodePng(const unsigned char* data, size_t size, int maxWidth, int maxHeight, PngAlpha alpha, int& width,
                    int& height, std::vector<uint32_t>& pixels, std::vector<unsigned char>& scratch)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return PngResult::NotPng;
    PngLayout layout;
    const PngResult shape = ReadLayout(data, size, layout);
    if (shape == PngResult::Invalid) return shape;
    if (maxWidth <= 0 || maxHeight <= 0 || layout.width > static_cast<uint32_t>(maxWidth) ||
        layout.height > static_cast<uint32_t>(maxHeight))
        return PngResult::Invalid;
    if (shape == PngResult::Unsupported) return shape;
    // Transparency keys and colour corrections change an image's pixels: the
    // system's codec applies them. An opaque frame shows none of them.
    if (alpha == PngAlpha::Premultiplied && layout.colourKeys) return PngResult::Unsupported;
    const uint32_t w = layout.width, h = layout.height;
    const size_t channels = layout.channels;
    // Whatever bound the caller gives, the sizes below must not wrap (32-bit build).
    const size_t maxStride = SIZE_MAX / h - 1;  // (stride + 1) × h must fit
    if (w > maxStride / channels || static_cast<size_t>(w) * h > SIZE_MAX / sizeof(uint32_t))
        return PngResult::Invalid;
    const size_t stride = static_cast<size_t>(w) * channels;
    const size_t rawSize = (stride + 1) * h;
    if (rawSize / kMaxDeflateRatio > layout.dataBytes) return PngResult::Invalid;

    std::vector<unsigned char>& raw = scratch;  // the filtered scanlines, each after its filter byte
    if (!TryResize(raw, rawSize)) return PngResult::Invalid;
    Inflater inflater;
    if (!inflater.Start(raw.data(), raw.size())) return PngResult::Unsupported;
    for (size_t at = 8;;) {
        const uint32_t length = ReadBig(data + at);  // the first pass checked every chunk
        const unsigned char* type = data + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 && !inflater.Feed(data + at + 8, length)) return PngResult::Invalid;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + static_cast<size_t>(length);
    }
    if (!inflater.Complete()) return PngResult::Invalid;

    std::vector<unsigned char> zeros;
    if (!TryResize(zeros, stride) || !TryResize(pixels, static_cast<size_t>(w) * h)) return PngResult::Invalid;
    const bool keepAlpha = channels == 4 && alpha == PngAlpha::Premultiplied;
    for (uint32_t y = 0; y < h; ++y) {
        unsigned char* row = raw.data() + y * (stride + 1);
        const unsigned char* prior = y ? row - stride : zeros.data();  // the line above, already unfiltered
        if (!Unfilter(row[0], row + 1, prior, stride, channels)) return PngResult::Invalid;
        const unsigned char* p = row + 1;
        uint32_t* out = pixels.data() + static_cast<size_t>(y) * w;
        if (keepAlpha) {
            for (uint32_t x = 0; x < w; ++x, p += 4) {
                const uint32_t a = p[3];
                out[x] = (a << 24) | (Scale(p[0], a) << 16) | (Scale(p[1], a) << 8) | Scale(p[2], a);
            }
        } else {
            for (uint32_t x = 0; x < w; ++x, p += channels)
                out[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        }
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return PngResult::Decoded;
}

} // namespace qb
