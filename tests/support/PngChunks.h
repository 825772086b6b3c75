#pragma once
// Building blocks of hand-made PNGs for the decoder tests.
#include <zlib.h>

#include <cstdint>
#include <string>

namespace qbtest {

inline void PutBig(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A chunk: its length, type, body and checksum.
inline void PutChunk(std::string& out, const char* type, const std::string& body)
{
    PutBig(out, static_cast<uint32_t>(body.size()));
    const std::string typed = std::string(type, 4) + body;
    out += typed;
    PutBig(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

} // namespace qbtest
