#pragma once
// Text encodings for the network.
#include <cstddef>
#include <string>
#include <string_view>

constexpr int kBase64BufferTooSmall = -16;

// Standard Base64 with "=" padding into `out`. `outLength` holds the buffer's
// size in characters; on success it becomes the text length (without the zero)
// and the result is 0. A buffer that is too small (or missing) gets nothing
// written, `outLength` is set to the needed size and the result is -16.
// Length 0 returns 0 and writes nothing.
int Base64Encode(char* out, size_t* outLength, const unsigned char* data, size_t length);

// Percent-encodes every byte except ASCII letters, digits and ".", with
// uppercase hex digits.
std::string UrlEncode(std::string_view text);
// The same in place in a buffer of `capacity` bytes; false (buffer untouched)
// when the encoded text and its terminating zero do not fit.
bool UrlEncode(char* text, size_t capacity);
