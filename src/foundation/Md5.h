#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// MD5 digest of the bytes in 32 lowercase hexadecimal characters.
std::string Md5Hex(std::string_view bytes);

namespace qb {

// Incremental MD5; Final may be called once.
class Md5 {
public:
    Md5();
    void Update(const void* data, size_t length);
    void Final(uint8_t digest[16]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_ = 0;
    uint8_t buffer_[64];
};

} // namespace qb
