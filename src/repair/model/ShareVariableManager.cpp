/*
 * Binds four setting stores to memory, fills the shared one from Config.ini and writes its values
 * back. InitSettings must succeed first; until then loading, saving and resetting return without
 * doing anything. Loading lays the file over the shared record, then refreshes the local block and
 * the window positions. Saving runs from the record to the file and raises flags in Related.ini
 * last, so that the new values are written before a flag announces them.
 */
#include "repair/model/ShareVariableManager.h"

#include <windows.h>

#include <iterator>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/ShareConfig.h"
#include "repair/model/SettingsText.h"

namespace qb::repair {
namespace {

constexpr wchar_t kSettingSection[] = L"Setting";
constexpr wchar_t kHotkeySection[] = L"HotKey";
constexpr wchar_t kModifySection[] = L"SetModify";
// Stands for a missing key, so a file that holds exactly -1 is treated like one without the key
// and the field keeps its value.
constexpr wchar_t kAbsentNumber[] = L"-1";
constexpr wchar_t kAbsentText[] = L"nothing";
// Counts characters with the terminator, so at most 259 characters of a value are read.
constexpr DWORD kReadChars = 260;

std::wstring ReadIni(const wchar_t* section, const std::wstring& key, const wchar_t* fallback, const std::wstring& file)
{
    wchar_t buffer[kReadChars] = {};
    DWORD n = GetPrivateProfileStringW(section, key.c_str(), fallback, buffer, kReadChars, file.c_str());
    return std::wstring(buffer, n);
}

// Allocation does not throw; a null result lets InitSettings report failure through its return
// value.
std::unique_ptr<SettingsRecordBuffer> NewDefaultRecord()
{
    std::unique_ptr<SettingsRecordBuffer> record(new (std::nothrow) SettingsRecordBuffer);
    if (record) FillRecordDefaults(record->data);
    return record;
}

// Loads a number; text that is absent or not a number leaves the field alone.
void LoadNumber(const SettingEntry& entry, const std::wstring& file)
{
    const std::wstring text = ReadIni(kSettingSection, entry.name, kAbsentNumber, file);
    int value = 0;
    if (text == kAbsentNumber || !TryParseSettingNumber(text, value)) return;
    // The capacity tells an int from a byte. A byte field keeps only the low eight bits, so 300 in
    // the file becomes 300 - 256 = 44.
    if (entry.capacity == 4)
        WriteInt32(entry.value, value);
    else
        *entry.value = static_cast<uint8_t>(value);
}

// The private-profile functions create a missing file in the ANSI code page,
// where Chinese font names do not survive; a file that starts as UTF-16
// stays UTF-16.
void EnsureUnicodeIni(const std::wstring& file)
{
    // CREATE_NEW fails when the file exists, so existing settings are never truncated and no
    // separate existence test is needed.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;  // exists already (or cannot be made: the write will tell nobody either)
    const BYTE bom[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(h, bom, sizeof(bom), &written, nullptr);
    CloseHandle(h);
}

} // namespace

CShareVariableManager& CShareVariableManager::GetInstance()
{
    static auto* instance = new CShareVariableManager();
    return *instance;
}

CShareVariableManager::CShareVariableManager(SharedRecordOptions options) : options_(std::move(options)) {}
CShareVariableManager::~CShareVariableManager() = default;

bool CShareVariableManager::InitSettings(const std::wstring& configRoot, const std::wstring& /*installDir*/)
{
    // A repeated call succeeds but keeps the paths of the first one, even if it names another
    // root.
    if (initialised_) return true;
    configRoot_ = configRoot;
    // The folder name is appended directly, so configRoot must already end with a separator.
    configIni_ = configRoot_ + L"Config\\Config.ini";
    relatedIni_ = configRoot_ + L"Config\\Related.ini";

    defaultsRecord_ = NewDefaultRecord();
    spareRecord_ = NewDefaultRecord();
    // Returning before initialised_ is set leaves the object unbound, and a later call can try
    // again.
    if (!defaultsRecord_ || !spareRecord_) return false;

    uint8_t* sharedRecord = nullptr;
    // Without a mapping the settings live in a private record that starts from the defaults:
    // everything works, but changes stay within this process.
    if (mapping_.Open(options_)) {
        sharedRecord = mapping_.View();
    } else {
        privateShared_ = NewDefaultRecord();
        if (!privateShared_) return false;
        sharedRecord = privateShared_->data;
    }

    // Binding waits until every buffer exists, so no store is bound when an allocation fails.
    local_.BindLocalBlock(localBlock_);
    shared_.BindRecord(sharedRecord);
    defaults_.BindRecord(defaultsRecord_->data);
    spare_.BindRecord(spareRecord_->data);
    initialised_ = true;
    return true;
}

void CShareVariableManager::ReloadSettings()
{
    if (!initialised_) return;
    // Entries without a name have no key in the file and keep what the record holds.
    for (const auto& [id, entry] : shared_.Ints())
        if (!entry.name.empty()) LoadNumber(entry, configIni_);
    for (const auto& [id, entry] : shared_.Bytes())
        if (!entry.name.empty()) LoadNumber(entry, configIni_);
    for (const auto& [id, entry] : shared_.Texts()) {
        if (entry.name.empty()) continue;
        const std::wstring text = ReadIni(kSettingSection, entry.name, kAbsentText, configIni_);
        // An existing key with an empty value is stored as empty text; only the marker word leaves
        // the field alone. Text too long for the field is cut.
        if (text != kAbsentText) StoreFieldTextCut(entry.value, entry.capacity, text);
    }
    for (const auto& [id, entry] : shared_.Hotkeys()) {
        if (entry.name.empty()) continue;
        const std::wstring on = ReadIni(kHotkeySection, L"Is" + entry.name, kAbsentNumber, configIni_);
        int value = 0;
        // Flag and key text are read separately, so a file that gives only one of them leaves the
        // other unchanged.
        if (on != kAbsentNumber && TryParseSettingNumber(on, value)) *entry.onFlag = static_cast<uint8_t>(value);
        const std::wstring keys = ReadIni(kHotkeySection, L"Use" + entry.name, kAbsentText, configIni_);
        if (keys != kAbsentText) StoreFieldTextCut(entry.value, entry.capacity, keys);
    }
    // Lowers just one of the four flags that RaiseSettingFlags raises; the other three stay as
    // they are.
    WritePrivateProfileStringW(kModifySection, L"ModifySetConfig", L"0", relatedIni_.c_str());
    // Comes after the file has been read, so the local block gets the loaded numbers. Each reload
    // overwrites local changes to these four ids.
    for (int id : kLocalBlockIds) local_.SetValue(id, shared_.GetValue(id));
    CopyWindowPositions();
}

void CShareVariableManager::UseConfigs(CShareConfig* share, CProcessConfig* process)
{
    shareConfig_ = share;
    processConfig_ = process;
}

// The input method's window positions, kept for this run in the process configuration.
void CShareVariableManager::CopyWindowPositions() const
{
    // Each pair is an id in the shared configuration and its id in the process configuration: 133
    // is copied to 14, 132 to 13.
    static const struct {
        int source, target;
    } kPositions[] = {{133, 14}, {132, 13}, {130, 11}, {131, 12}, {128, 9}, {129, 10}};
    // Objects given to UseConfigs take precedence; a null one falls back to the process-wide
    // instance.
    CShareConfig* share = shareConfig_ ? shareConfig_ : CShareConfig::GetInstance();
    CProcessConfig* process = processConfig_ ? processConfig_ : CProcessConfig::GetInstance();
    for (const auto& p : kPositions) process->SetInt(p.target, share->GetInt(p.source, false));
}

void CShareVariableManager::WriteSetting(const SettingEntry& entry, const std::wstring& value) const
{
    WritePrivateProfileStringW(kSettingSection, entry.name.c_str(), value.c_str(), configIni_.c_str());
}

void CShareVariableManager::RaiseFlags(const wchar_t* const* keys, size_t count) const
{
    for (size_t i = 0; i < count; ++i) WritePrivateProfileStringW(kModifySection, keys[i], L"1", relatedIni_.c_str());
}

void CShareVariableManager::RaiseSettingFlags() const
{
    static const wchar_t* const keys[] = {L"ModifySetConfig", L"ModifySetConfig64", L"TempModifySetConfig",
                                          L"TempModifySetConfig64"};
    RaiseFlags(keys, std::size(keys));
}

void CShareVariableManager::RaiseHotkeyFlags() const
{
    static const wchar_t* const keys[] = {L"ModifyHotKey", L"ModifyHotKey64", L"TempModifyHotKey",
                                          L"TempModifyHotKey64"};
    RaiseFlags(keys, std::size(keys));
}

bool CShareVariableManager::SaveShareValue(int id)
{
    if (!initialised_) return false;
    std::wstring value;
    const SettingEntry* entry = nullptr;
    // Ints are searched first, then bytes, then texts, and the first match decides how the value
    // is turned into text.
    if (auto it = shared_.Ints().find(id); it != shared_.Ints().end()) {
        entry = &it->second;
        value = std::to_wstring(ReadInt32(entry->value));
    } else if (auto it = shared_.Bytes().find(id); it != shared_.Bytes().end()) {
        entry = &it->second;
        value = std::to_wstring(*entry->value);
    } else if (auto it = shared_.Texts().find(id); it != shared_.Texts().end()) {
        entry = &it->second;
        value = ReadFieldText(entry->value, entry->capacity);
        // A line break would end the value early and plant other keys in the file.
        if (value.find_first_of(L"\r\n") != std::wstring::npos) return false;
    }
    // Hotkey ids are not searched above, so they end here with false, as do entries without a key,
    // such as id 140.
    if (!entry || entry->name.empty()) return false;
    // Must precede the write, which would otherwise create a missing file in the ANSI code page.
    EnsureUnicodeIni(configIni_);
    WriteSetting(*entry, value);
    RaiseSettingFlags();
    return true;
}

void CShareVariableManager::ResetToDefaults()
{
    if (!initialised_) return;
    // The record is reset completely before the file is touched, so the loops below write out the
    // defaults. An entry without a counterpart in the defaults keeps its value.
    for (const auto* map : {&shared_.Ints(), &shared_.Bytes()})
        for (const auto& [id, entry] : *map)
            if (defaults_.HasNumber(id)) shared_.SetValue(id, defaults_.GetValue(id));
    for (const auto& [id, entry] : shared_.Texts())
        if (auto def = defaults_.Texts().find(id); def != defaults_.Texts().end())
            StoreFieldText(entry.value, entry.capacity, ReadFieldText(def->second.value, def->second.capacity));
    for (const auto& [id, entry] : shared_.Hotkeys()) {
        if (const SettingEntry* def = defaults_.GetHotkey(id)) {
            *entry.onFlag = *def->onFlag;
            StoreFieldText(entry.value, entry.capacity, ReadFieldText(def->value, def->capacity));
        }
    }

    EnsureUnicodeIni(configIni_);
    for (const auto& [id, entry] : shared_.Bytes())
        if (!entry.name.empty()) WriteSetting(entry, std::to_wstring(*entry.value));
    for (const auto& [id, entry] : shared_.Ints())
        if (!entry.name.empty()) WriteSetting(entry, std::to_wstring(ReadInt32(entry.value)));
    for (const auto& [id, entry] : shared_.Texts())
        if (!entry.name.empty()) WriteSetting(entry, ReadFieldText(entry.value, entry.capacity));
    // Raised once after all settings are written, not once per setting.
    RaiseSettingFlags();

    for (const auto& [id, entry] : shared_.Hotkeys()) {
        if (entry.name.empty()) continue;
        // Any non-zero flag is written as 1, so a byte of 5 comes back as 1 after a reload.
        WritePrivateProfileStringW(kHotkeySection, (L"Is" + entry.name).c_str(), *entry.onFlag ? L"1" : L"0",
                                   configIni_.c_str());
        WritePrivateProfileStringW(kHotkeySection, (L"Use" + entry.name).c_str(),
                                   ReadFieldText(entry.value, entry.capacity).c_str(), configIni_.c_str());
    }
    // Hotkeys have their own set of flags, raised only when both keys of every named hotkey have
    // been written.
    RaiseHotkeyFlags();
}

} // namespace qb::repair
