/*
 * Turns attribute text into numbers, colours, rectangles, fonts and image references. SplitList
 * cuts lists into items, and ParseIntList is the shared path for rectangles, sizes and the rgb()
 * colour forms. Compound values are gathered in locals and copied to the output only once the
 * whole text has been accepted. Nothing is kept between calls.
 */
#include "toolkit/Values.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cwctype>
#include <tuple>

namespace qbui {

std::wstring Trim(const std::wstring& text)
{
    size_t b = 0, e = text.size();
    while (b < e && iswspace(text[b])) ++b;
    while (e > b && iswspace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

// Returns one item more than there are separators, trimmed but not dropped when empty: "a,,b,"
// gives "a", "", "b", "". Empty text gives one empty item, so each caller decides whether
// emptiness is an error.
std::vector<std::wstring> SplitList(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(Trim(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start)));
        if (at == std::wstring::npos) break;
        start = at + 1;
    }
    return parts;
}

bool ParseInt(const std::wstring& raw, int& out)
{
    std::wstring text = Trim(raw);
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[i] == L'-' || text[i] == L'+') negative = text[i++] == L'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    // A bare sign or a bare "0x" has no digits left at this point.
    if (i >= text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        int digit;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
        else return false;
        value = value * base + digit;
        // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and cannot overflow a long long, however long the text is.
        if (value > 0xFFFFFFFFLL) return false;
    }
    // Hexadecimal is a 32-bit pattern ("0xFFFFFFFF" is -1, as colours and
    // masks are written); a decimal number, or a negated one, must fit an int
    // as it stands, or "4294967295" would quietly become -1.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : (base == 16 ? 0xFFFFFFFFLL : INT_MAX);
    if (value > limit) return false;
    // Only hexadecimal can be above INT_MAX here. 0xFF000000 is 4278190080; less 4294967296 that
    // gives -16777216, the same 32 bits read as a signed int.
    if (!negative && value > INT_MAX) value -= 0x100000000LL;
    out = static_cast<int>(negative ? -value : value);
    return true;
}

bool ParseBool(const std::wstring& raw, bool& out)
{
    std::wstring text = Trim(raw);
    if (text == L"1" || EqualsNoCase(text, L"true") || EqualsNoCase(text, L"yes")) return out = true, true;
    if (text == L"0" || EqualsNoCase(text, L"false") || EqualsNoCase(text, L"no")) return out = false, true;
    return false;
}

bool ParseColor(const std::wstring& raw, Color& out)
{
    std::wstring text = Trim(raw);
    if (text.size() > 1 && text[0] == L'#') {
        std::wstring hex = text.substr(1);
        uint32_t v = 0;
        for (wchar_t c : hex) {
            if (!iswxdigit(c)) return false;
            // More than eight digits push the first ones out of v, but the length checks below
            // refuse such text anyway.
            v = v * 16 + (c <= L'9' ? c - L'0' : (towlower(c) - L'a' + 10));
        }
        if (hex.size() == 6) return out = 0xFF000000u | v, true;
        if (hex.size() == 8) return out = v, true;
        if (hex.size() == 3) {
            uint32_t r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
            // Multiplying by 17 doubles a hex digit (0x8 * 17 = 0x88), so "#18F" becomes
            // 0xFF1188FF.
            return out = 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | (b * 17), true;
        }
        return false;
    }
    bool alpha = text.rfind(L"rgba(", 0) == 0;
    if ((alpha || text.rfind(L"rgb(", 0) == 0) && text.back() == L')') {
        std::vector<int> v;
        size_t open = text.find(L'(');
        // The closing bracket is known to be last, which leaves size - open - 2 characters between
        // the brackets. "rgb()" yields an empty list, which ParseIntList refuses.
        if (!ParseIntList(text.substr(open + 1, text.size() - open - 2), v, alpha ? 4 : 3, alpha ? 4 : 3)) return false;
        for (int c : v)
            if (c < 0 || c > 255) return false;
        // Alpha is written last but stored in the top byte, as 0 to 255 and not as a fraction:
        // rgba(255,0,0,128) gives 0x80FF0000. The range check above keeps one channel from
        // spilling into its neighbour.
        out = (static_cast<uint32_t>(alpha ? v[3] : 255) << 24) | (v[0] << 16) | (v[1] << 8) | v[2];
        return true;
    }
    return false;
}

// One item that is not an integer refuses the whole list, so "1,,2" and empty text fail whatever
// minCount is. Both count limits are inclusive.
bool ParseIntList(const std::wstring& text, std::vector<int>& out, size_t minCount, size_t maxCount)
{
    std::vector<int> values;
    for (const auto& part : SplitList(text, L',')) {
        int v;
        if (!ParseInt(part, v)) return false;
        values.push_back(v);
    }
    if (values.size() < minCount || values.size() > maxCount) return false;
    out = std::move(values);
    return true;
}

bool ParseRect(const std::wstring& text, RECT& out)
{
    std::vector<int> v;
    if (!ParseIntList(text, v, 4, 4)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool ParseSize(const std::wstring& text, SIZE& out)
{
    std::vector<int> v;
    if (!ParseIntList(text, v, 2, 2)) return false;
    out = {v[0], v[1]};
    return true;
}

bool ParseFloatPair(const std::wstring& text, float& a, float& b)
{
    auto parts = SplitList(text, L',');
    if (parts.size() != 2) return false;
    float v[2];
    for (int i = 0; i < 2; ++i) {
        wchar_t* end = nullptr;
        if (parts[i].empty()) return false;
        // wcstof sets errno on a range error but does not clear it on success, so a stale ERANGE
        // would reject a good number.
        errno = 0;
        v[i] = wcstof(parts[i].c_str(), &end);
        if (!end || *end) return false;
        // "1e99" overflows to infinity and "nan" is no number: both refused, not kept.
        if (errno == ERANGE || !std::isfinite(v[i])) return false;
    }
    a = v[0];
    b = v[1];
    return true;
}

// Compares all five fields in turn, so specs that differ in a single flag are distinct keys in an
// ordered container. Face names compare with case.
bool FontSpec::operator<(const FontSpec& o) const
{
    return std::tie(face, size, bold, italic, underline) < std::tie(o.face, o.size, o.bold, o.italic, o.underline);
}

bool ParseFontSpec(const std::wstring& text, FontSpec& out)
{
    // Starts from the caller's spec, so keys left out keep their values: "bold:1" applied to a
    // spec of size 13 leaves the size at 13. Empty text succeeds and changes nothing.
    FontSpec spec = out;
    for (const auto& part : SplitList(text, L',')) {
        if (part.empty()) continue;
        size_t colon = part.find(L':');
        if (colon == std::wstring::npos) return false;
        std::wstring key = Trim(part.substr(0, colon)), value = Trim(part.substr(colon + 1));
        bool flag = false;
        if (key == L"face") {
            // LF_FACESIZE counts the terminating null, so the longest accepted name is one
            // character shorter.
            if (value.empty() || value.size() >= LF_FACESIZE) return false;
            spec.face = value;
        } else if (key == L"size") {
            int size;
            if (!ParseInt(value, size) || size <= 0 || size > 500) return false;
            spec.size = size;
        } else if (key == L"bold" && ParseBool(value, flag)) {
            spec.bold = flag;
        } else if (key == L"italic" && ParseBool(value, flag)) {
            spec.italic = flag;
        } else if (key == L"underline" && ParseBool(value, flag)) {
            spec.underline = flag;
        } else {
            // Reached by an unknown key, and also by a known flag whose value ParseBool refused,
            // since that call is part of the branch condition.
            return false;
        }
    }
    out = spec;
    return true;
}

bool ParseImageRef(const std::wstring& raw, ImageRef& out)
{
    std::wstring text = Trim(raw);
    if (text.empty()) return false;
    if (text.find(L'=') == std::wstring::npos) {
        out = ImageRef{};
        out.file = text;
        return true;
    }
    ImageRef ref;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && iswspace(text[i])) ++i;
        if (i >= text.size()) break;
        size_t eq = text.find(L'=', i);
        // The quote must follow the equals sign directly; spaces are tolerated only before it.
        if (eq == std::wstring::npos || eq + 1 >= text.size() || text[eq + 1] != L'\'') return false;
        std::wstring key = Trim(text.substr(i, eq - i));
        size_t close = text.find(L'\'', eq + 2);
        if (close == std::wstring::npos) return false;
        // For "file='x.png'" eq is 4 and close is 11, so the value is the 5 characters from index
        // 6.
        std::wstring value = text.substr(eq + 2, close - eq - 2);
        if (key == L"file" || key == L"res") {
            ref.file = value;
        } else if (key == L"source" && ParseRect(value, ref.source)) {
            ref.hasSource = true;
        } else if (key == L"corner" && ParseRect(value, ref.corner)) {
        } else if (key != L"fade" && key != L"hole" && key != L"xtiled" && key != L"ytiled" && key != L"mask" &&
                   key != L"dest" && key != L"restype") {
            // Fails for an unknown key and for a source or corner that is not four integers. The
            // names listed in the condition are accepted, but their values are dropped.
            return false;
        }
        i = close + 1;
    }
    if (ref.file.empty()) return false;
    // Replaces the output whole; unlike ParseFontSpec, nothing of its earlier content survives.
    out = ref;
    return true;
}

} // namespace qbui
