/*
 * Routes each call by setting id to one of four stores of the variable manager: the shared record,
 * the spare copy, the defaults or the process-local block. InitSettings binds these stores to
 * memory, so it has to succeed before the values mean anything. Writing to the settings file is
 * left to SaveShareValue and ResetToDefaults.
 */
#include "repair/model/ShareConfigManager.h"

namespace qb::repair {

CShareConfigManager& CShareConfigManager::GetInstance()
{
    // The local static is initialised once even if several threads arrive together, and the heap
    // object has no destructor call at exit that late callers could run into.
    static auto* instance = new CShareConfigManager();
    return *instance;
}

// Null selects the process-wide manager. A manager passed in is not owned and must outlive this
// accessor.
CShareConfigManager::CShareConfigManager(CShareVariableManager* variables)
    : variables_(variables ? variables : &CShareVariableManager::GetInstance())
{
}

int CShareConfigManager::GetShareValue(int id) { return variables_->Shared().GetValue(id); }

bool CShareConfigManager::SetShareTextN(int id, const wchar_t* text, int length)
{
    if (!text) return false;
    // Tested before the range check, which would refuse -1 as negative. The text must be
    // zero-terminated here.
    if (length == -1) return variables_->Shared().SetText(id, text);
    // The length counts bytes: 6 stands for three characters, 5 is refused, and 0 passes on an
    // empty text.
    if (length < 0 || length % sizeof(wchar_t) != 0) return false;
    return variables_->Shared().SetText(id, std::wstring_view(text, static_cast<size_t>(length) / sizeof(wchar_t)));
}

bool CShareConfigManager::SetShareText(int id, const wchar_t* text)
{
    // The null test comes first, so a null text gives false and never reaches SetText.
    return text && variables_->Shared().SetText(id, text);
}

bool CShareConfigManager::SetShareValue(int id, int value) { return variables_->Shared().SetValue(id, value); }
wchar_t* CShareConfigManager::GetShareText(int id) { return variables_->Shared().GetText(id); }
bool CShareConfigManager::SaveShareValue(int id) { return variables_->SaveShareValue(id); }
const SettingEntry* CShareConfigManager::GetShareHotKey(int id) { return variables_->Shared().GetHotkey(id); }
const SettingMap& CShareConfigManager::GetShareHotKeys() { return variables_->Shared().Hotkeys(); }
int CShareConfigManager::GetSpareValue(int id) { return variables_->Spare().GetValue(id); }
wchar_t* CShareConfigManager::GetSpareText(int id) { return variables_->Spare().GetText(id); }

bool CShareConfigManager::SetSpareText(int id, const wchar_t* text)
{
    return text && variables_->Spare().SetText(id, text);
}

bool CShareConfigManager::SetSpareValue(int id, int value) { return variables_->Spare().SetValue(id, value); }
const SettingEntry* CShareConfigManager::GetSpareHotKey(int id) { return variables_->Spare().GetHotkey(id); }
const SettingMap& CShareConfigManager::GetSpareHotKeys() { return variables_->Spare().Hotkeys(); }
int CShareConfigManager::GetDefaultValue(int id) { return variables_->Defaults().GetValue(id); }
wchar_t* CShareConfigManager::GetDefaultText(int id) { return variables_->Defaults().GetText(id); }
const SettingEntry* CShareConfigManager::GetDefaultHotKey(int id) { return variables_->Defaults().GetHotkey(id); }
int CShareConfigManager::GetLocalValue(int id) { return variables_->Local().GetValue(id); }
bool CShareConfigManager::SetLocalValue(int id, int value) { return variables_->Local().SetValue(id, value); }
void CShareConfigManager::ResetToDefaults() { variables_->ResetToDefaults(); }

bool CShareConfigManager::InitSettings(const std::wstring& configRoot, const std::wstring& installDir)
{
    return variables_->InitSettings(configRoot, installDir);
}

void CShareConfigManager::ReloadSettings() { variables_->ReloadSettings(); }

} // namespace qb::repair
