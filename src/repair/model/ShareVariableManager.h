#pragma once
// Owns the process's view of the settings record: the shared record (in named
// shared memory, or private when none could be had), the private defaults and
// spare records, the local block, their registries, and the loading from and
// saving to "Config.ini" with the change flags in "Related.ini".
#include <memory>
#include <string>

#include "repair/model/SettingRegistry.h"
#include "repair/model/SharedRecordMapping.h"

class CShareConfig;
class CProcessConfig;

namespace qb::repair {

class CShareVariableManager {
public:
    // The process's manager, created on first use and never destroyed.
    static CShareVariableManager& GetInstance();

    explicit CShareVariableManager(SharedRecordOptions options = {});
    virtual ~CShareVariableManager();
    CShareVariableManager(const CShareVariableManager&) = delete;
    CShareVariableManager& operator=(const CShareVariableManager&) = delete;

    // Forms the file paths under the configuration root (ending with a
    // backslash), creates the private records, creates or opens the shared one
    // and binds the registries. A failed mapping leaves a private shared record
    // and does not count as failure.
    bool InitSettings(const std::wstring& configRoot, const std::wstring& installDir);
    // Loads every keyed setting from "Config.ini" into the shared record.
    void ReloadSettings();
    // Writes one setting to "Config.ini" and raises the change flags; false
    // when the id is unknown or has no key.
    bool SaveShareValue(int id);
    // Copies the defaults into the shared record and writes everything.
    virtual void ResetToDefaults();

    // The settings objects ReloadSettings copies the window positions between;
    // by default the process's own.
    void UseConfigs(CShareConfig* share, CProcessConfig* process);

    SettingRegistry& Shared() { return shared_; }
    SettingRegistry& Defaults() { return defaults_; }
    SettingRegistry& Spare() { return spare_; }
    SettingRegistry& Local() { return local_; }

    bool IsShared() const { return mapping_.View() != nullptr; }
    const SharedRecordMapping& Mapping() const { return mapping_; }
    const std::wstring& ConfigIniPath() const { return configIni_; }
    const std::wstring& RelatedIniPath() const { return relatedIni_; }

private:
    void WriteSetting(const SettingEntry& entry, const std::wstring& value) const;
    void RaiseFlags(const wchar_t* const* keys, size_t count) const;
    void RaiseSettingFlags() const;
    void RaiseHotkeyFlags() const;
    void CopyWindowPositions() const;

    SharedRecordOptions options_;
    CShareConfig* shareConfig_ = nullptr;
    CProcessConfig* processConfig_ = nullptr;
    bool initialised_ = false;
    std::wstring configRoot_, configIni_, relatedIni_;
    SharedRecordMapping mapping_;
    std::unique_ptr<SettingsRecordBuffer> privateShared_, defaultsRecord_, spareRecord_;
    alignas(4) uint8_t localBlock_[16] = {};
    SettingRegistry shared_, defaults_, spare_, local_;
};

} // namespace qb::repair
