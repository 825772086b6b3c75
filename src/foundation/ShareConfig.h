#pragma once
// Typed, id-keyed views of settings. CShareConfig caches every value of the
// input method's "Config.ini", rereads the file when another process changed
// it and writes a value back only when it changes. CProcessConfig keeps values
// that live only as long as the process.
#include <windows.h>
#include <string>

#include "foundation/Win32Handles.h"
#include <vector>

// One setting. Type: 0 none, 1 number, 2 text, 3 flag.
struct ConfigValue {
    int Type = 0;
    int Number = 0;
    std::wstring Text;
    BOOL Flag = FALSE;
};

// One row of a program's key table: where a setting id lives in the file and
// the text form of its default.
struct ConfigKeyEntry {
    int Id;
    int Type;
    std::wstring Section;
    std::wstring Key;
    std::wstring Default;
};

class CShareConfig {
public:
    virtual int Open(const std::wstring& iniPath) = 0;
    virtual void SetInt(int id, int number) = 0;
    virtual int GetInt(int id, bool wantDefault) = 0;
    // 0 when unchanged or written; non-zero when the file could not be written.
    virtual int SetString(int id, const std::wstring& text) = 0;
    virtual void GetString(std::wstring& out, int id, bool wantDefault) = 0;
    virtual void SetBool(int id, bool flag) = 0;
    virtual bool GetBool(int id, bool wantDefault) = 0;

    // The process-wide instance (a CShareConfigImpl), created on first use.
    static CShareConfig* GetInstance();

protected:
    ~CShareConfig() = default;
};

class CShareConfigImpl final : public CShareConfig {
public:
    static constexpr int kSlotCount = 208;

    CShareConfigImpl() = default;
    explicit CShareConfigImpl(std::vector<ConfigKeyEntry> table) { SetKeyTable(std::move(table)); }
    CShareConfigImpl(const CShareConfigImpl&) = delete;
    CShareConfigImpl& operator=(const CShareConfigImpl&) = delete;

    static CShareConfigImpl* GetInstance();

    // The program's key table; rows whose id or type is out of range are dropped.
    void SetKeyTable(std::vector<ConfigKeyEntry> table);

    int Open(const std::wstring& iniPath) override;
    void SetInt(int id, int number) override;
    int GetInt(int id, bool wantDefault) override;
    int SetString(int id, const std::wstring& text) override;
    void GetString(std::wstring& out, int id, bool wantDefault) override;
    void SetBool(int id, bool flag) override;
    bool GetBool(int id, bool wantDefault) override;

    // Number of times the whole file was read again after a change (for tests
    // and the benchmark).
    unsigned ReloadCount() const { return reloads_; }

    // How often a read looks at the file. A change by another writer is seen
    // by the reads from this long after it on; writes always look first.
    static constexpr unsigned kChangeCheckIntervalMs = 100;

    // What identifies one version of the file: last-write time in 100 ns units
    // and size (second-resolution times would miss a change in the same second).
    struct FileStamp {
        ULONGLONG WriteTime = 0;
        ULONGLONG Size = 0;
        bool operator!=(const FileStamp& o) const { return WriteTime != o.WriteTime || Size != o.Size; }
    };

    std::wstring IniPath;
    FileStamp FileStat;
    std::vector<ConfigValue> Defaults;
    std::vector<ConfigValue> Values;

private:
    const ConfigKeyEntry* FindEntry(int id) const;
    bool TakeDefault(int id, ConfigValue& element) const;
    bool ReadFromFile(int id, ConfigValue& element) const;
    bool WriteToFile(int id, const ConfigValue& element) const;
    void ReadAll();
    // `always`: look at the file even within the interval (before a write).
    void CheckForChange(bool always = false);
    void RecordStamp();
    bool StampOfFile(FileStamp& stamp);
    ConfigValue* Slot(int id);

    std::vector<ConfigKeyEntry> table_;
    unsigned reloads_ = 0;
    // The file is examined by path, at most once per interval for reads, and
    // never held open: the input method saves it by writing a new file and
    // renaming it over the old one, which an open handle would make fail.
    ULONGLONG lastCheck_ = 0;
    bool checked_ = false;
};

// Hands the program's key table to the process-wide CShareConfig; call before Open.
void InstallShareConfigKeyTable(const ConfigKeyEntry* entries, size_t count);

// In-memory settings of the repair tool; indexes 0 to 19.
class CProcessConfig {
public:
    virtual int Init() = 0;
    virtual void SetInt(int index, int number) = 0;
    virtual int GetInt(int index) = 0;
    virtual void SetString(int index, const std::wstring& text) = 0;
    virtual void GetString(std::wstring& out, int index) = 0;
    virtual void SetBool(int index, bool flag) = 0;
    virtual bool GetBool(int index) = 0;

    // The process-wide instance, created and initialised on first use.
    static CProcessConfig* GetInstance();

protected:
    ~CProcessConfig() = default;
};

class CProcessConfigImpl final : public CProcessConfig {
public:
    static constexpr int kSlotCount = 20;

    int Init() override;
    void SetInt(int index, int number) override;
    int GetInt(int index) override;
    void SetString(int index, const std::wstring& text) override;
    void GetString(std::wstring& out, int index) override;
    void SetBool(int index, bool flag) override;
    bool GetBool(int index) override;

    std::vector<ConfigValue> Values;

private:
    ConfigValue* Slot(int index);
};
