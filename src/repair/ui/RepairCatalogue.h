#pragma once
// The two repair catalogues: fourteen quick checks run one after another,
// and eleven hand fixes under six headings (id 0).
#include <cstddef>

namespace qb::repair {

struct QuickRepairEntry {
    int id;
    const wchar_t* title;
    const wchar_t* description;
};

struct HandRepairEntry {
    int id;  // 0: heading
    const wchar_t* title;
    const wchar_t* actionText;
    const wchar_t* retryText;
    const wchar_t* successText;
};

inline constexpr size_t kQuickRepairCount = 14;
inline constexpr size_t kHandRepairCount = 17;  // eleven fixes and six headings
extern const QuickRepairEntry kQuickRepairCatalogue[kQuickRepairCount];
extern const HandRepairEntry kHandRepairCatalogue[kHandRepairCount];

inline constexpr wchar_t kDefaultRetryText[] = L"重试";
inline constexpr wchar_t kDefaultSuccessText[] = L"修复成功";

} // namespace qb::repair
