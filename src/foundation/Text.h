#pragma once
// Text conversions and bounded formatting. Nothing here cuts text silently:
// what does not fit is refused.
#include <windows.h>
#include <string>
#include <string_view>

namespace qb {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// The system's ANSI code page (narrow strings of the web engine and the user center).
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

// Like swprintf into a buffer of `capacity` characters, but returns false and
// leaves an empty string when the result (with its terminating zero) does not fit.
bool FormatBounded(wchar_t* out, size_t capacity, const wchar_t* format, ...);
// Copies `text` into a buffer of `capacity` characters; false (and an empty
// buffer) when it does not fit with its terminating zero.
bool CopyBounded(wchar_t* out, size_t capacity, std::wstring_view text);
bool CopyBounded(char* out, size_t capacity, std::string_view text);

// Base-10 conversion that takes the caller's default when the text has no
// leading number (after optional blanks and sign); "12ab" gives 12.
int ParseIntOr(std::wstring_view text, int fallback);

std::wstring ToLower(std::wstring text);

} // namespace qb
