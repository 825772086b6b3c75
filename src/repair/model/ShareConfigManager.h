#pragma once
// The accessor other code uses for the settings record: every operation
// forwards to the process's CShareVariableManager (or, for tests and tools,
// to the one given at construction).
#include <string>

#include "repair/model/ShareVariableManager.h"

namespace qb::repair {

class CShareConfigManager {
public:
    // The process-wide accessor, created on first use and never destroyed.
    static CShareConfigManager& GetInstance();

    explicit CShareConfigManager(CShareVariableManager* variables = nullptr);
    virtual ~CShareConfigManager() = default;

    virtual int GetShareValue(int id);
    // length -1 copies the zero-terminated text; any other length copies that
    // many bytes. Refused (false, field unchanged) when it does not fit with a
    // terminator or is not whole UTF-16 characters.
    virtual bool SetShareTextN(int id, const wchar_t* text, int length);
    virtual bool SetShareText(int id, const wchar_t* text);
    virtual bool SetShareValue(int id, int value);
    virtual wchar_t* GetShareText(int id);
    virtual bool SaveShareValue(int id);
    virtual const SettingEntry* GetShareHotKey(int id);
    virtual const SettingMap& GetShareHotKeys();
    virtual int GetSpareValue(int id);
    virtual wchar_t* GetSpareText(int id);
    virtual bool SetSpareText(int id, const wchar_t* text);
    virtual bool SetSpareValue(int id, int value);
    virtual const SettingEntry* GetSpareHotKey(int id);
    virtual const SettingMap& GetSpareHotKeys();
    virtual int GetDefaultValue(int id);
    virtual wchar_t* GetDefaultText(int id);
    virtual const SettingEntry* GetDefaultHotKey(int id);
    virtual int GetLocalValue(int id);
    virtual bool SetLocalValue(int id, int value);
    virtual void ResetToDefaults();

    bool InitSettings(const std::wstring& configRoot, const std::wstring& installDir);
    void ReloadSettings();

    CShareVariableManager& Variables() { return *variables_; }

private:
    CShareVariableManager* variables_;
};

} // namespace qb::repair
