// Compile-time checks of the catalogue against the record layout: a wrong
// offset here would silently corrupt settings in every process of the suite.
#include "repair/model/SettingsCatalogue.h"

#include <iterator>

namespace qb::repair {
namespace {

// The borders come from the layout struct, so the checks follow it when it changes. Setting bytes
// and hotkey flags share the area below kBytesEnd.
constexpr size_t kBytesEnd = offsetof(SettingsRecordLayout, padding);
constexpr size_t kIntsBegin = offsetof(SettingsRecordLayout, ints);
constexpr size_t kTextsBegin = offsetof(SettingsRecordLayout, texts);
constexpr size_t kHotkeyTextsBegin = offsetof(SettingsRecordLayout, hotkeyTexts);
constexpr size_t kReservedBegin = offsetof(SettingsRecordLayout, reserved);

// Counts characters at compile time, which wcslen cannot do in a constant expression.
constexpr size_t Length(const wchar_t* text)
{
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

constexpr bool RowsSitInTheirRegions()
{
    for (const auto& row : kSettingRows) {
        switch (row.kind) {
        case SettingKind::Byte:
            if (row.bytes != 1 || row.offset >= kBytesEnd || row.defaultText) return false;
            // FillRecordDefaults casts the default to a byte, so a number outside this range would
            // be stored as a different one.
            if (row.defaultNumber < 0 || row.defaultNumber > 255) return false;
            break;
        case SettingKind::Int:
            if (row.bytes != 4 || row.offset % 4 != 0 || row.offset < kIntsBegin || row.offset + 4 > kTextsBegin) return false;
            break;
        case SettingKind::Text:
            if (row.offset % 2 != 0 || row.bytes % 2 != 0 || row.offset < kTextsBegin ||
                row.offset + row.bytes > kHotkeyTextsBegin || !row.defaultText)
                return false;
            // The default needs room for its terminator: "default" has 7 characters and takes 16
            // bytes. StoreFieldText refuses a longer one, which would leave the field empty
            // without any sign.
            if ((Length(row.defaultText) + 1) * 2 > row.bytes) return false;
            break;
        }
    }
    for (const auto& hk : kHotkeyRows) {
        if (hk.flagOffset >= kBytesEnd || hk.defaultOn < 0 || hk.defaultOn > 1) return false;
        if (hk.textOffset < kHotkeyTextsBegin || hk.textOffset + kHotkeyTextBytes > kReservedBegin) return false;
        if ((Length(hk.defaultText) + 1) * 2 > kHotkeyTextBytes) return false;
    }
    return true;
}

// Half-open: `end` is the first byte after the field.
struct Span {
    size_t begin, end;
};

// Neighbours that touch do not overlap: for 48 to 49 and 49 to 50 the second test, 49 < 49, fails.
constexpr bool Overlaps(Span a, Span b) { return a.begin < b.end && b.begin < a.end; }

// A hotkey counts twice because it owns two separate fields, its flag and its text.
constexpr size_t kFieldCount = std::size(kSettingRows) + 2 * std::size(kHotkeyRows) + std::size(kUnnamedFields);

// Numbers all fields in one row: settings, hotkey flags, hotkey texts, then unnamed fields, taking
// each group's size off `i` before trying the next. With the 151 settings and 25 hotkeys asserted
// below, 151 is the first flag, 176 the first hotkey text and 201 the first unnamed field.
// kFieldCount must add up the same groups.
constexpr Span FieldSpan(size_t i)
{
    if (i < std::size(kSettingRows)) return {kSettingRows[i].offset, kSettingRows[i].offset + kSettingRows[i].bytes};
    i -= std::size(kSettingRows);
    if (i < std::size(kHotkeyRows)) return {kHotkeyRows[i].flagOffset, kHotkeyRows[i].flagOffset + 1};
    i -= std::size(kHotkeyRows);
    if (i < std::size(kHotkeyRows))
        return {kHotkeyRows[i].textOffset, kHotkeyRows[i].textOffset + kHotkeyTextBytes};
    i -= std::size(kHotkeyRows);
    return {kUnnamedFields[i].offset, kUnnamedFields[i].offset + kUnnamedFields[i].bytes};
}

constexpr bool NoFieldsOverlap()
{
    for (size_t i = 0; i < kFieldCount; ++i)
        for (size_t j = i + 1; j < kFieldCount; ++j)
            if (Overlaps(FieldSpan(i), FieldSpan(j))) return false;
    return true;
}

// Every byte of the settings area belongs to a field, except the padding.
constexpr bool FieldsCoverTheSettingsArea()
{
    size_t covered = 0;
    for (size_t i = 0; i < kFieldCount; ++i) covered += FieldSpan(i).end - FieldSpan(i).begin;
    // The 2 stands for the padding bytes. A matching sum proves coverage only together with
    // NoFieldsOverlap, since an overlap could otherwise make up for a gap.
    return covered == kReservedBegin - 2;
}

// The registry ignores a second entry with the same id in one map, so a duplicate would leave its
// field unreachable. The same id under two kinds is allowed.
constexpr bool IdsUniquePerKind()
{
    for (size_t i = 0; i < std::size(kSettingRows); ++i)
        for (size_t j = i + 1; j < std::size(kSettingRows); ++j)
            if (kSettingRows[i].kind == kSettingRows[j].kind && kSettingRows[i].id == kSettingRows[j].id) return false;
    for (size_t i = 0; i < std::size(kHotkeyRows); ++i)
        for (size_t j = i + 1; j < std::size(kHotkeyRows); ++j)
            if (kHotkeyRows[i].id == kHotkeyRows[j].id) return false;
    return true;
}

constexpr size_t CountKind(SettingKind kind)
{
    size_t n = 0;
    for (const auto& row : kSettingRows) n += row.kind == kind;
    return n;
}

// Signed, so that -1 can mean "no such row"; an assertion on a removed row then fails instead of
// matching an offset.
constexpr long OffsetOf(SettingKind kind, int id)
{
    for (const auto& row : kSettingRows)
        if (row.kind == kind && row.id == id) return static_cast<long>(row.offset);
    return -1;
}

static_assert(RowsSitInTheirRegions());
static_assert(NoFieldsOverlap());
static_assert(FieldsCoverTheSettingsArea());
static_assert(IdsUniquePerKind());
// The counts make adding or dropping a row a deliberate change in two places.
static_assert(CountKind(SettingKind::Byte) == 127);
static_assert(CountKind(SettingKind::Int) == 13);
static_assert(CountKind(SettingKind::Text) == 11);
static_assert(std::size(kHotkeyRows) == 25);
// Fields other programs address directly.
static_assert(OffsetOf(SettingKind::Byte, 76) == 48);  // IsHiddenStatus
// ShowStatusBar in the repair actions clears this setting and the one above.
static_assert(OffsetOf(SettingKind::Byte, 77) == 49);  // IsHiddenStatusToTray
static_assert(OffsetOf(SettingKind::Int, 140) == 196);
static_assert(OffsetOf(SettingKind::Int, 143) == 208);
// The int at 208 ends at 212, exactly where this text begins.
static_assert(OffsetOf(SettingKind::Text, 146) == 212);  // EnFontName
static_assert(OffsetOf(SettingKind::Text, 154) == 692);

} // namespace
} // namespace qb::repair
