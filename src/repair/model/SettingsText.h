#pragma once
#include <string_view>

namespace qb::repair {

// A setting's number: signed decimal after optional blanks, parsing stops at
// the first non-digit ("12ab" is 12). False when the text has no leading
// number, so the caller keeps the field's value instead of storing 0.
bool TryParseSettingNumber(std::wstring_view text, int& value);

} // namespace qb::repair
