#pragma once
// Parsers for attribute values. Each returns false on text it cannot read in
// full, leaving the output untouched, so callers keep their defaults.
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace qbui {

using Color = uint32_t;  // 0xAARRGGBB, not premultiplied
constexpr Color kNoColor = 0x00000000;

bool ParseInt(const std::wstring& text, int& out);          // decimal, or hexadecimal with "0x"
bool ParseBool(const std::wstring& text, bool& out);        // 1/0, true/false, yes/no
bool ParseColor(const std::wstring& text, Color& out);      // #RRGGBB, #AARRGGBB, #RGB, rgb(r,g,b), rgba(r,g,b,a)
bool ParseIntList(const std::wstring& text, std::vector<int>& out, size_t minCount, size_t maxCount);
bool ParseRect(const std::wstring& text, RECT& out);        // "l,t,r,b"
bool ParseSize(const std::wstring& text, SIZE& out);        // "w,h"
bool ParseFloatPair(const std::wstring& text, float& a, float& b);

std::vector<std::wstring> SplitList(const std::wstring& text, wchar_t separator);
std::wstring Trim(const std::wstring& text);
bool EqualsNoCase(const std::wstring& a, const wchar_t* b);

// A font description: "face:微软雅黑,size:13,bold:1,italic:1,underline:1".
struct FontSpec {
    std::wstring face;
    int size = 0;  // pixel height at 96 DPI; 0 = the default size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator<(const FontSpec& o) const;
};
bool ParseFontSpec(const std::wstring& text, FontSpec& out);

// Image reference of the second vocabulary: "x.png" or
// "file='x.png' source='l,t,r,b' corner='l,t,r,b'".
struct ImageRef {
    std::wstring file;
    bool hasSource = false;
    RECT source{};
    RECT corner{};
};
bool ParseImageRef(const std::wstring& text, ImageRef& out);

} // namespace qbui
