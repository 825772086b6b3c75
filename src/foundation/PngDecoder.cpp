#include "foundation/PngDecoder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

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

inline uint32_t Scale(uint32_t colour, uint32_t alpha) { return (colour * alpha + 127) / 255; }

} // namespace

PngResult DecodePng(const unsigned char* data, size_t size, int maxSide, PngAlpha alpha, int& width, int& height,
                    std::vector<uint32_t>& pixels, std::vector<unsigned char>& scratch)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return PngResult::NotPng;
    uint32_t w = 0, h = 0;
    size_t channels = 0;
    std::vector<unsigned char>& raw = scratch;  // the filtered scanlines, each after its filter byte
    Inflater inflater;
    bool header = false, end = false;
    for (size_t at = 8; !end;) {
        if (size - at < 12) return PngResult::Invalid;  // no room for a chunk: cut short
        const uint32_t length = ReadBig(data + at);
        if (length > size - at - 12) return PngResult::Invalid;
        const unsigned char* type = data + at + 4;
        const unsigned char* body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (header || length != 13) return PngResult::Invalid;
            w = ReadBig(body);
            h = ReadBig(body + 4);
            const unsigned depth = body[8], color = body[9], interlace = body[12];
            if (w == 0 || h == 0 || w > static_cast<uint32_t>(maxSide) || h > static_cast<uint32_t>(maxSide) ||
                body[10] != 0 || body[11] != 0 || interlace > 1)
                return PngResult::Invalid;
            if (depth != 8 || (color != 2 && color != 6) || interlace != 0) return PngResult::Unsupported;
            channels = color == 6 ? 4 : 3;
            raw.resize((static_cast<size_t>(w) * channels + 1) * h);
            if (!inflater.Start(raw.data(), raw.size())) return PngResult::Unsupported;
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!header || !inflater.Feed(body, length)) return PngResult::Invalid;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            end = true;
        } else if (!(type[0] & 0x20) && std::memcmp(type, "PLTE", 4) != 0) {
            return PngResult::Unsupported;  // a critical chunk this decoder does not know
        } else if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "gAMA", 4) == 0 ||
                   std::memcmp(type, "cHRM", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0 ||
                   std::memcmp(type, "sRGB", 4) == 0) {
            // Transparency keys and colour corrections change the pixels: the
            // system's codec applies them.
            return PngResult::Unsupported;
        }
        at += 12 + static_cast<size_t>(length);
    }
    if (!header || !inflater.Complete()) return PngResult::Invalid;

    const size_t stride = static_cast<size_t>(w) * channels;
    const std::vector<unsigned char> zeros(stride, 0);
    pixels.resize(static_cast<size_t>(w) * h);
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
