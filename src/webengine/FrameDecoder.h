#pragma once
// Turns the engine's screencast frames (base64 PNG or JPEG) into 32-bit
// top-down BGRA pixels: the screencast's own PNGs directly, anything else
// with WIC. Used on the protocol's reader thread, so decoding never holds
// up the UI thread.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qbwke {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width × height, top row first, opaque
};

// Frames whose buffers come back for the next frame once their last holder
// lets go. A fresh buffer a frame costs more in first-touch page faults than
// the decoding itself. Take() is safe on any thread; returned frames keep the
// pool's store alive.
class FramePool {
public:
    std::shared_ptr<Frame> Take();

private:
    struct Store {
        std::mutex mutex;
        std::vector<std::unique_ptr<Frame>> free;
    };
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

// Standard base64 (the protocol's binary fields); false on a character
// outside the alphabet or a broken length.
bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out);
std::string EncodeBase64(const std::string& bytes);

// Decodes frames, keeping one WIC factory for what is not the screencast's
// usual PNG; used on one thread at a time (the protocol's reader, which has COM).
class FrameDecoder {
public:
    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;
    // False for a damaged PNG, an image WIC does not read, one wider than
    // `maxWidth` or taller than `maxHeight` (the view's size: a frame is never
    // shown larger), or one whose buffers cannot be had. Never throws.
    bool Decode(const std::string& base64, int maxWidth, int maxHeight, Frame& frame);

private:
    bool DecodeWithin(const std::string& base64, int maxWidth, int maxHeight, Frame& frame);

    IWICImagingFactory* factory_ = nullptr;
    std::vector<unsigned char> bytes_;    // the frame's file, kept between frames
    std::vector<unsigned char> scratch_;  // inflated lines, likewise
};

constexpr int kMaxFrameSide = 8192;

} // namespace qbwke
