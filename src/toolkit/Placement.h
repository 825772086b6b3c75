#pragma once
// How an element is placed: the parsed "pos" and the special sizes.
#include <string>

namespace qbui {

// One coordinate of "pos": kind is 0 (from the parent's left/top), '-' (from
// its right/bottom), '[' (after the previous sibling's end), ']' (from the
// previous sibling's start), '@' (a size, for the second pair) or '%'.
struct PosItem {
    wchar_t kind = 0;
    float value = 0;
};
struct PosSpec {
    int count = 0;  // 0, 2 or 4
    PosItem items[4];
};
bool ParsePos(const std::wstring& text, PosSpec& out);

constexpr int kSizeUnset = -100000;
constexpr int kSizeWrap = -1;  // size to content
constexpr int kSizeFill = -2;  // fill the parent

} // namespace qbui
