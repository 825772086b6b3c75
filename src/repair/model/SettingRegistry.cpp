/*
 * Gives settings ids access to the fields of a record that the caller owns. BindRecord and
 * BindLocalBlock store pointers into that memory, and the getters and setters then read and write
 * it directly, so no value is cached and the memory must outlive the registry. Before binding,
 * lookups find nothing. FillRecordDefaults needs no registry: it walks the same catalogue tables
 * and writes through the same field helpers.
 */
#include "repair/model/SettingRegistry.h"

#include <windows.h>

#include <cstring>

namespace qb::repair {

// Copying bytes works at any address, where reading through an int pointer would need an aligned
// field.
int32_t ReadInt32(const uint8_t* field)
{
    int32_t value;
    std::memcpy(&value, field, sizeof(value));
    return value;
}

void WriteInt32(uint8_t* field, int32_t value) { std::memcpy(field, &value, sizeof(value)); }

std::wstring ReadFieldText(const uint8_t* field, size_t capacity)
{
    const size_t chars = capacity / sizeof(wchar_t);
    const auto* text = reinterpret_cast<const wchar_t*>(field);
    size_t n = 0;
    while (n < chars && text[n]) ++n;
    return std::wstring(text, n);
}

bool StoreFieldText(uint8_t* field, size_t capacity, std::wstring_view text)
{
    const size_t chars = capacity / sizeof(wchar_t);
    // Capacity is in bytes: 8 bytes hold 4 characters, so a text of 3 fits with its terminator and
    // one of 4 is refused.
    if (chars == 0 || text.size() >= chars) return false;
    auto* out = reinterpret_cast<wchar_t*>(field);
    std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
    out[text.size()] = L'\0';
    return true;
}

void StoreFieldTextCut(uint8_t* field, size_t capacity, std::wstring_view text)
{
    const size_t chars = capacity / sizeof(wchar_t);
    if (chars == 0) return;
    if (text.size() >= chars) {
        text = text.substr(0, chars - 1);
        // The cut may fall after the first half of a surrogate pair. With room for 4 characters,
        // "ab", a pair and "c" are cut to "ab" plus half a pair, and the half is dropped to leave
        // "ab".
        if (!text.empty() && IS_HIGH_SURROGATE(text.back())) text.remove_suffix(1);
    }
    StoreFieldText(field, capacity, text);
}

void FillRecordDefaults(uint8_t* record)
{
    // Clearing first gives the gaps between fields and the text after each terminator a known
    // value.
    std::memset(record, 0, kSettingsRecordSize);
    for (const auto& row : kSettingRows) {
        uint8_t* field = record + row.offset;
        switch (row.kind) {
        case SettingKind::Byte: *field = static_cast<uint8_t>(row.defaultNumber); break;
        case SettingKind::Int: WriteInt32(field, row.defaultNumber); break;
        case SettingKind::Text: StoreFieldText(field, row.bytes, row.defaultText); break;
        }
    }
    for (const auto& hk : kHotkeyRows) {
        record[hk.flagOffset] = static_cast<uint8_t>(hk.defaultOn);
        StoreFieldText(record + hk.textOffset, kHotkeyTextBytes, hk.defaultText);
    }
    // A default text marks a text field; otherwise the width decides, and any width but 1 is
    // written as four bytes.
    for (const auto& field : kUnnamedFields) {
        if (field.defaultText)
            StoreFieldText(record + field.offset, field.bytes, field.defaultText);
        else if (field.bytes == 1)
            record[field.offset] = static_cast<uint8_t>(field.defaultNumber);
        else
            WriteInt32(record + field.offset, field.defaultNumber);
    }
}

void SettingRegistry::Add(SettingMap& map, SettingEntry entry)
{
    // emplace keeps an entry that is already there. Moving the entry leaves its plain int id
    // readable, so using both in one call is sound.
    map.emplace(entry.id, std::move(entry));
}

void SettingRegistry::BindRecord(uint8_t* record)
{
    for (const auto& row : kSettingRows) {
        // A row without a key gets an empty name, since a wstring cannot be built from null.
        SettingEntry entry{row.id, row.key ? row.key : L"", record + row.offset, nullptr, row.bytes};
        switch (row.kind) {
        case SettingKind::Byte: Add(bytes_, std::move(entry)); break;
        case SettingKind::Int: Add(ints_, std::move(entry)); break;
        case SettingKind::Text: Add(texts_, std::move(entry)); break;
        }
    }
    for (const auto& hk : kHotkeyRows)
        Add(hotkeys_, SettingEntry{hk.id, hk.name, record + hk.textOffset, record + hk.flagOffset, kHotkeyTextBytes});
}

void SettingRegistry::BindLocalBlock(uint8_t* block)
{
    size_t slot = 0;
    // The slots lie at offsets 0, 4, 8 and so on, in the order of the id list. An id already bound
    // as an int keeps its earlier field.
    for (int id : kLocalBlockIds) Add(ints_, SettingEntry{id, L"", block + 4 * slot++, nullptr, 4});
}

const SettingEntry* SettingRegistry::FindNumber(int id) const
{
    if (auto it = ints_.find(id); it != ints_.end()) return &it->second;
    if (auto it = bytes_.find(id); it != bytes_.end()) return &it->second;
    return nullptr;
}

bool SettingRegistry::HasNumber(int id) const { return FindNumber(id) != nullptr; }

int SettingRegistry::GetValue(int id) const
{
    const SettingEntry* entry = FindNumber(id);
    if (!entry) return 0;
    // The width tells an int from a byte. Bytes read as unsigned, 0 to 255.
    return entry->capacity == 4 ? ReadInt32(entry->value) : *entry->value;
}

bool SettingRegistry::SetValue(int id, int value)
{
    const SettingEntry* entry = FindNumber(id);
    if (!entry) return false;
    // A byte keeps only the low eight bits: 300 is stored as 44.
    if (entry->capacity == 4)
        WriteInt32(entry->value, value);
    else
        *entry->value = static_cast<uint8_t>(value);
    return true;
}

wchar_t* SettingRegistry::GetText(int id) const
{
    auto it = texts_.find(id);
    // This points at the field itself, so whoever writes through it must keep to its capacity;
    // SetText checks that.
    return it == texts_.end() ? nullptr : reinterpret_cast<wchar_t*>(it->second.value);
}

bool SettingRegistry::SetText(int id, std::wstring_view text)
{
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    return StoreFieldText(it->second.value, it->second.capacity, text);
}

const SettingEntry* SettingRegistry::GetHotkey(int id) const
{
    auto it = hotkeys_.find(id);
    return it == hotkeys_.end() ? nullptr : &it->second;
}

} // namespace qb::repair
