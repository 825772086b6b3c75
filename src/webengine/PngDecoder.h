#pragma once
// The screencast's own PNGs (8-bit RGB or RGBA, not interlaced) decoded
// directly with zlib: several times faster than the system's codec under
// the same conditions, and frames are the engine's hot path. Anything else
// is left to the system's codec.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbwke {

enum class PngResult {
    Decoded,
    NotPng,       // some other format (the engine may send JPEG)
    Unsupported,  // a valid PNG of another kind (palette, 16-bit, interlaced, …)
    Invalid,      // a damaged PNG
};

// Decodes into width × height opaque BGRA pixels, top row first. An image
// wider than `maxWidth` or taller than `maxHeight`, or whose header claims
// more lines than its data could hold, is refused as Invalid before anything
// is allocated for it; so is one whose buffers cannot be had. `scratch` holds
// the inflated lines; kept from one frame to the next, it spares a large
// allocation a frame.
PngResult DecodeScreencastPng(const unsigned char* data, size_t size, int maxWidth, int maxHeight, int& width,
                              int& height, std::vector<uint32_t>& pixels, std::vector<unsigned char>& scratch);

} // namespace qbwke
