#pragma once
// PNGs of the common kind (8-bit RGB or RGBA, not interlaced) decoded
// directly with zlib: the toolkit's images and the engine's screencast frames.
// Under Wine the system's codec costs about 2 ms for each small image through
// GDI+ and WIC, which adds up to a tenth of a window's start, and frames are
// the engine's hot path; this is several times faster. Other kinds are left to
// the system's codec.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb {

enum class PngResult {
    Decoded,
    NotPng,       // some other format
    Unsupported,  // a valid PNG of another kind (palette, grey, 16-bit, interlaced, …)
    Invalid,      // a damaged PNG
};

enum class PngAlpha {
    Opaque,         // alpha dropped: every pixel opaque
    Premultiplied,  // colours multiplied by alpha, rounded as GDI+ does
};

// Decodes into width × height BGRA pixels (0xAARRGGBB), top row first. An
// image wider than `maxWidth` or taller than `maxHeight`, or whose header
// claims more lines than its data could hold, is refused as Invalid before
// anything is allocated for it; so is one whose buffers cannot be had.
// `scratch` holds the inflated lines; a caller decoding many images (or a
// frame after frame) can keep it to spare a large allocation each.
PngResult DecodePng(const unsigned char* data, size_t size, int maxWidth, int maxHeight, PngAlpha alpha, int& width,
                    int& height, std::vector<uint32_t>& pixels, std::vector<unsigned char>& scratch);

} // namespace qb
