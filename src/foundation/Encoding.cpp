/*
 * Turns bytes into Base64 and percent-encodes text for addresses. The buffer versions measure the
 * result before writing, so text that does not fit is never written in part.
 */
#include "foundation/Encoding.h"

#include <cstring>

int Base64Encode(char* out, size_t* outLength, const unsigned char* data, size_t length)
{
    if (length == 0) return 0;
    if (!outLength) return kBase64BufferTooSmall;
    if (!data || length > (SIZE_MAX / 4) - 3) {
        *outLength = 0;
        return kBase64BufferTooSmall;
    }
    // Four characters for each started group of three bytes, plus the zero: 4 bytes need 6 / 3 * 4
    // + 1 = 9.
    size_t needed = (length + 2) / 3 * 4 + 1;
    if (!out || *outLength < needed) {
        *outLength = needed;
        return kBase64BufferTooSmall;
    }
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        size_t left = length - i;
        // Packs up to three bytes into 24 bits, read back six at a time. The single byte "M"
        // (0x4D) gives indexes 19 and 16, hence "TQ==".
        unsigned value = unsigned(data[i]) << 16;
        if (left > 1) value |= unsigned(data[i + 1]) << 8;
        if (left > 2) value |= unsigned(data[i + 2]);
        out[o++] = kAlphabet[(value >> 18) & 63];
        out[o++] = kAlphabet[(value >> 12) & 63];
        out[o++] = left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
        out[o++] = left > 2 ? kAlphabet[value & 63] : '=';
    }
    out[o] = '\0';
    *outLength = o;
    return 0;
}

namespace {

bool KeptAsIs(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

} // namespace

std::string UrlEncode(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Bytes from 0x80 up could be negative as char and would then index outside kHex.
        unsigned char c = static_cast<unsigned char>(ch);
        if (KeptAsIs(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool UrlEncode(char* text, size_t capacity)
{
    if (!text) return false;
    size_t length = strnlen(text, capacity);
    if (length == capacity) return false;  // not a terminated string within its buffer
    std::string encoded = UrlEncode(std::string_view(text, length));
    // "a b" becomes "a%20b", so it needs a capacity of 6.
    if (encoded.size() + 1 > capacity) return false;
    std::memcpy(text, encoded.c_str(), encoded.size() + 1);
    return true;
}
