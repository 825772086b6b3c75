#pragma once
// Binds catalogue ids and keys to the fields of one settings record. Each kind
// has its own id-ordered map, so walks visit ascending ids and an id may be
// both a byte and a text setting without clashing.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "repair/model/SettingsCatalogue.h"

namespace qb::repair {

struct SettingEntry {
    int id = 0;
    std::wstring name;         // INI key; empty = never read or written
    uint8_t* value = nullptr;  // the field (a hotkey's key text)
    uint8_t* onFlag = nullptr; // hotkeys only
    size_t capacity = 0;       // bytes of the value field
};

using SettingMap = std::map<int, SettingEntry>;

class SettingRegistry {
public:
    // Binds every catalogue row to its field in `record` (kSettingsRecordSize bytes).
    void BindRecord(uint8_t* record);
    // Binds the local block: the four int ids at consecutive 4-byte slots.
    void BindLocalBlock(uint8_t* block);

    const SettingMap& Bytes() const { return bytes_; }
    const SettingMap& Ints() const { return ints_; }
    const SettingMap& Texts() const { return texts_; }
    const SettingMap& Hotkeys() const { return hotkeys_; }

    // Numbers look among the ints first, then the bytes; unknown ids read 0.
    int GetValue(int id) const;
    // An int takes the value, a byte its low byte; false for an unknown id.
    bool SetValue(int id, int value);
    bool HasNumber(int id) const;
    wchar_t* GetText(int id) const;
    // Refuses (false, field unchanged) a text that does not fit with its terminator.
    bool SetText(int id, std::wstring_view text);
    const SettingEntry* GetHotkey(int id) const;

private:
    static void Add(SettingMap& map, SettingEntry entry);  // a second registration of an id is ignored
    const SettingEntry* FindNumber(int id) const;

    SettingMap bytes_, ints_, texts_, hotkeys_;
};

// Field access shared by the registry, the loader and the initialiser.
int32_t ReadInt32(const uint8_t* field);
void WriteInt32(uint8_t* field, int32_t value);
// The text of a field, bounded by its capacity even if another process left it unterminated.
std::wstring ReadFieldText(const uint8_t* field, size_t capacity);
// Stores `text` whole or not at all.
bool StoreFieldText(uint8_t* field, size_t capacity, std::wstring_view text);
// Stores as much of `text` as fits, cut between characters (never inside a
// surrogate pair), always terminated.
void StoreFieldTextCut(uint8_t* field, size_t capacity, std::wstring_view text);

// Writes the catalogue's defaults into a record (all other bytes zero).
void FillRecordDefaults(uint8_t* record);

} // namespace qb::repair
