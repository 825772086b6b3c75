/*
 * Keeps ini-file settings in memory as typed slots indexed by id, plus a separate set of slots
 * that is never saved. The key table has to be installed before Open, because Open uses its rows
 * to fill the slots with defaults and then with the file's text. Reads answer from the slots after
 * a throttled look at the file's time and size, and a difference rereads the rows. Setters force
 * that look, write when the value differs, and record the new stamp so that their own write does
 * not cause a reread.
 */
#include "foundation/ShareConfig.h"

#include <cstdlib>
#include <memory>

#include "foundation/SettingsStore.h"
#include "foundation/Text.h"

namespace {

enum : int { kTypeNone = 0, kTypeNumber = 1, kTypeText = 2, kTypeFlag = 3 };

// Fills the typed fields from the text form; text that is not a number
// takes the table's default number.
void ApplyText(const ConfigKeyEntry& entry, std::wstring text, ConfigValue& element)
{
    element.Type = entry.Type;
    if (entry.Type == kTypeNumber || entry.Type == kTypeFlag) {
        // The fallback is itself parsed: text "abc" with default "5" gives 5, and a default that
        // is no number either gives 0.
        element.Number = qb::ParseIntOr(text, qb::ParseIntOr(entry.Default, 0));
        if (entry.Type == kTypeFlag) element.Flag = element.Number > 0;
    }
    element.Text = std::move(text);
}

} // namespace

CShareConfig* CShareConfig::GetInstance() { return CShareConfigImpl::GetInstance(); }

CShareConfigImpl* CShareConfigImpl::GetInstance()
{
    // Destroyed at process exit, like every other static.
    static CShareConfigImpl instance;
    return &instance;
}

void InstallShareConfigKeyTable(const ConfigKeyEntry* entries, size_t count)
{
    std::vector<ConfigKeyEntry> table;
    // The rows are copied, so the caller's array need not outlive the call; a null pointer
    // installs an empty table.
    if (entries) table.assign(entries, entries + count);
    CShareConfigImpl::GetInstance()->SetKeyTable(std::move(table));
}

void CShareConfigImpl::SetKeyTable(std::vector<ConfigKeyEntry> table)
{
    table_.clear();
    for (auto& entry : table) {
        if (entry.Id < 0 || entry.Id >= kSlotCount) continue;
        if (entry.Type < kTypeNumber || entry.Type > kTypeFlag) continue;
        table_.push_back(std::move(entry));
    }
}

const ConfigKeyEntry* CShareConfigImpl::FindEntry(int id) const
{
    // With two rows for one id the first wins. The pointer is good until the table is replaced.
    for (const auto& entry : table_)
        if (entry.Id == id) return &entry;
    return nullptr;
}

ConfigValue* CShareConfigImpl::Slot(int id)
{
    // Values is empty before Open, so the setters do nothing until then.
    if (id < 0 || static_cast<size_t>(id) >= Values.size()) return nullptr;
    return &Values[static_cast<size_t>(id)];
}

bool CShareConfigImpl::TakeDefault(int id, ConfigValue& element) const
{
    const ConfigKeyEntry* entry = FindEntry(id);
    if (!entry) return false;
    ApplyText(*entry, entry->Default, element);
    return true;
}

bool CShareConfigImpl::ReadFromFile(int id, ConfigValue& element) const
{
    const ConfigKeyEntry* entry = FindEntry(id);
    if (!entry) return false;
    ApplyText(*entry, qb::ReadProfileString(IniPath, entry->Section, entry->Key, entry->Default), element);
    return true;
}

// Renders the field that matches the row's type in a form ApplyText reads back: a set flag becomes
// "1", which parses to 1 and so to true.
bool CShareConfigImpl::WriteToFile(int id, const ConfigValue& element) const
{
    const ConfigKeyEntry* entry = FindEntry(id);
    if (!entry) return false;
    std::wstring text;
    switch (entry->Type) {
    case kTypeNumber: text = std::to_wstring(element.Number); break;
    case kTypeText: text = element.Text; break;
    case kTypeFlag: text = element.Flag ? L"1" : L"0"; break;
    default: return false;
    }
    return WritePrivateProfileStringW(entry->Section.c_str(), entry->Key.c_str(), text.c_str(), IniPath.c_str()) !=
           FALSE;
}

// Ids without a row are left untouched, so a value set for one of them survives a reload.
void CShareConfigImpl::ReadAll()
{
    for (size_t id = 0; id < Values.size(); ++id) ReadFromFile(static_cast<int>(id), Values[id]);
}

namespace {

ULONGLONG ToUlong(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

bool CShareConfigImpl::StampOfFile(FileStamp& stamp)
{
    // Noted before the file is examined, so that a missing file also counts as looked at and reads
    // within the interval do not ask again.
    lastCheck_ = GetTickCount64();
    checked_ = true;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (IniPath.empty() || !GetFileAttributesExW(IniPath.c_str(), GetFileExInfoStandard, &data)) return false;
    stamp.WriteTime = ToUlong(data.ftLastWriteTime);
    stamp.Size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

void CShareConfigImpl::RecordStamp()
{
    FileStamp stamp;
    if (StampOfFile(stamp)) FileStat = stamp;
}

// After a look at tick 1000, a read at 1099 uses the cache and one at 1100 looks again. When the
// file cannot be examined, the cached values stay.
void CShareConfigImpl::CheckForChange(bool always)
{
    // Reads come in bursts; asking the file system for each would cost more
    // than the read itself.
    if (!always && checked_ && GetTickCount64() - lastCheck_ < kChangeCheckIntervalMs) return;
    FileStamp stamp;
    if (!StampOfFile(stamp)) return;
    bool changed = stamp != FileStat;
    // The stamp was taken before the reread: if another process writes during ReadAll, the next
    // look finds a newer stamp and reads again.
    FileStat = stamp;
    if (changed) {
        ReadAll();
        ++reloads_;
    }
}

int CShareConfigImpl::Open(const std::wstring& iniPath)
{
    IniPath = iniPath;
    Defaults.assign(kSlotCount, ConfigValue());
    Values.assign(kSlotCount, ConfigValue());
    for (size_t id = 0; id < Values.size(); ++id) TakeDefault(static_cast<int>(id), Values[id]);
    ReadAll();
    // Drops the stamp of an earlier path. If the new file does not exist yet, the stamp stays zero
    // and the file's later appearance is seen as a change.
    FileStat = FileStamp();
    RecordStamp();
    return 1;
}

int CShareConfigImpl::GetInt(int id, bool wantDefault)
{
    if (id < 0 || id >= static_cast<int>(Defaults.size())) return 0;
    if (wantDefault) {
        TakeDefault(id, Defaults[static_cast<size_t>(id)]);
        return Defaults[static_cast<size_t>(id)].Number;
    }
    CheckForChange();
    return Values[static_cast<size_t>(id)].Number;
}

void CShareConfigImpl::GetString(std::wstring& out, int id, bool wantDefault)
{
    out.clear();
    if (id < 0 || id >= static_cast<int>(Defaults.size())) return;
    if (wantDefault) {
        TakeDefault(id, Defaults[static_cast<size_t>(id)]);
        out = Defaults[static_cast<size_t>(id)].Text;
        return;
    }
    CheckForChange();
    out = Values[static_cast<size_t>(id)].Text;
}

bool CShareConfigImpl::GetBool(int id, bool wantDefault)
{
    if (id < 0 || id >= static_cast<int>(Defaults.size())) return false;
    if (wantDefault) {
        TakeDefault(id, Defaults[static_cast<size_t>(id)]);
        return Defaults[static_cast<size_t>(id)].Flag != FALSE;
    }
    CheckForChange();
    return Values[static_cast<size_t>(id)].Flag != FALSE;
}

void CShareConfigImpl::SetInt(int id, int number)
{
    ConfigValue* element = Slot(id);
    if (!element) return;
    // With 3 cached and 5 just written by another process, setting 3 would otherwise pass for
    // unchanged and leave 5 in the file. The slot pointer stays good because ReadAll refills the
    // vector in place.
    CheckForChange(true);
    if (element->Number == number) return;
    element->Number = number;
    WriteToFile(id, *element);
    RecordStamp();
}

void CShareConfigImpl::SetBool(int id, bool flag)
{
    ConfigValue* element = Slot(id);
    if (!element) return;
    CheckForChange(true);
    if ((element->Flag != FALSE) == flag) return;
    element->Flag = flag ? TRUE : FALSE;
    WriteToFile(id, *element);
    RecordStamp();
}

// For an id without a row nothing is written: the text lives in memory, and the result is 0 as
// long as the file can be examined.
int CShareConfigImpl::SetString(int id, const std::wstring& text)
{
    ConfigValue* element = Slot(id);
    if (!element) return 0;
    CheckForChange(true);
    if (element->Text == text) return 0;
    element->Text = text;
    bool written = WriteToFile(id, *element);
    FileStamp stamp;
    if (!StampOfFile(stamp)) return -1;
    FileStat = stamp;
    // A failed write is a failure even when the file can still be examined.
    return written || !FindEntry(id) ? 0 : -1;
}

CProcessConfig* CProcessConfig::GetInstance()
{
    // The lambda runs once, on first use, so Init has sized Values before a caller gets the
    // pointer.
    static CProcessConfigImpl* instance = [] {
        static CProcessConfigImpl config;
        config.Init();
        return &config;
    }();
    return instance;
}

int CProcessConfigImpl::Init()
{
    Values.assign(kSlotCount, ConfigValue());
    Values[1].Flag = FALSE;
    Values[19].Flag = TRUE;
    for (int i = 2; i <= 18; ++i) Values[static_cast<size_t>(i)].Number = 0;
    return 1;
}

ConfigValue* CProcessConfigImpl::Slot(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= Values.size()) return nullptr;
    return &Values[static_cast<size_t>(index)];
}

void CProcessConfigImpl::SetInt(int index, int number)
{
    if (ConfigValue* slot = Slot(index)) slot->Number = number;
}

int CProcessConfigImpl::GetInt(int index)
{
    ConfigValue* slot = Slot(index);
    return slot ? slot->Number : 0;
}

void CProcessConfigImpl::SetString(int index, const std::wstring& text)
{
    if (ConfigValue* slot = Slot(index)) slot->Text = text;
}

void CProcessConfigImpl::GetString(std::wstring& out, int index)
{
    ConfigValue* slot = Slot(index);
    out = slot ? slot->Text : std::wstring();
}

void CProcessConfigImpl::SetBool(int index, bool flag)
{
    if (ConfigValue* slot = Slot(index)) slot->Flag = flag ? TRUE : FALSE;
}

bool CProcessConfigImpl::GetBool(int index)
{
    ConfigValue* slot = Slot(index);
    return slot && slot->Flag != FALSE;
}
