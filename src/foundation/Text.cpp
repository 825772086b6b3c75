/*
 * Converts text between UTF-16 and a code page, fills fixed buffers and reads integers. The four
 * public conversions differ only in code page and direction and share two helpers that call the
 * system twice, first for the length and then for the characters. Refused input comes back as an
 * empty string, false or the caller's fallback.
 */
#include "foundation/Text.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cwctype>

namespace qb {
namespace {

std::wstring ToWide(UINT codePage, std::string_view text)
{
    // The system calls take an int length and fail on 0. Since the length is passed explicitly,
    // zeros inside the text survive and `n` counts no terminator.
    if (text.empty() || text.size() > INT_MAX) return {};
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string FromWide(UINT codePage, std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX) return {};
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

std::wstring Utf8ToWide(std::string_view text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(CP_UTF8, text); }
std::wstring AnsiToWide(std::string_view text) { return ToWide(CP_ACP, text); }
std::string WideToAnsi(std::wstring_view text) { return FromWide(CP_ACP, text); }

bool FormatBounded(wchar_t* out, size_t capacity, const wchar_t* format, ...)
{
    if (!out || capacity == 0) return false;
    va_list args;
    va_start(args, format);
    int n = vswprintf(out, capacity, format, args);
    va_end(args);
    // A result of exactly `capacity` characters is refused too, as its terminating zero has no
    // room; a negative count also means failure.
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

bool CopyBounded(wchar_t* out, size_t capacity, std::wstring_view text)
{
    if (!out || capacity == 0) return false;
    // A capacity of 4 takes at most 3 characters, the fourth being the terminating zero.
    if (text.size() >= capacity) {
        out[0] = L'\0';
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = L'\0';
    return true;
}

bool CopyBounded(char* out, size_t capacity, std::string_view text)
{
    if (!out || capacity == 0) return false;
    if (text.size() >= capacity) {
        out[0] = '\0';
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = '\0';
    return true;
}

int ParseIntOr(std::wstring_view text, int fallback)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return fallback;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // The bound is one above INT_MAX so that the digits of "-2147483648" pass; without the
        // minus sign the check after the loop refuses them. Stopping here also keeps long digit
        // strings from overflowing `value`.
        if (value > static_cast<long long>(INT_MAX) + 1) return fallback;  // out of range is not a number
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) return fallback;
    return static_cast<int>(value);
}

std::wstring ToLower(std::wstring text)
{
    // Each UTF-16 unit is mapped by itself, so the length never changes.
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

} // namespace qb
