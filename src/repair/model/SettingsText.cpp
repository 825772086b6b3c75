#include "repair/model/SettingsText.h"

#include "foundation/Text.h"

namespace qb::repair {

bool TryParseSettingNumber(std::wstring_view text, int& value)
{
    // ParseIntOr answers its fallback for text that is no number; two
    // different fallbacks tell a parsed number from a refusal.
    const int a = ParseIntOr(text, 0);
    const int b = ParseIntOr(text, 1);
    if (a != b) return false;
    value = a;
    return true;
}

} // namespace qb::repair
