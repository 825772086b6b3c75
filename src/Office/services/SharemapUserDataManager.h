#pragma once
// QbOffice's hold on the suite's shared login block: a named, session-local
// block of one login record, created or opened under a named mutex at
// start-up and kept mapped for the whole run so that it exists while the
// office center runs. QbOffice never reads or writes the block's bytes.
#include "foundation/Win32Handles.h"

#include <windows.h>
#include <string>

class CSharemapUserDataManager {
public:
    static constexpr DWORD kBlockSize = 1336;

    CSharemapUserDataManager() = default;
    virtual ~CSharemapUserDataManager();
    CSharemapUserDataManager(const CSharemapUserDataManager&) = delete;
    CSharemapUserDataManager& operator=(const CSharemapUserDataManager&) = delete;

    // 1 when the block is mapped (at once when it already was), 0 on failure.
    virtual int Initialize();
    // Unmaps the block and closes both handles; a later Initialize attaches again. Returns 1.
    virtual int Uninitialize();

    // The process-wide instance, created on first use; Destroy deletes it
    // (the configuration object does so at exit).
    static CSharemapUserDataManager* GetInstance();
    static void DestroyInstance();
    static bool HasInstance();

    bool IsInitialized() const { return initialized_; }
    DWORD BlockSize() const { return blockSize_; }
    void* Data() const { return data_; }
    HANDLE MappingHandle() const { return mapping_.get(); }
    HANDLE MutexHandle() const { return mutex_.get(); }
    const std::wstring& MappingName() const { return mappingName_; }
    const std::wstring& MutexName() const { return mutexName_; }

private:
    bool Attach();
    void Release();

    bool initialized_ = false;
    DWORD blockSize_ = 0;
    qb::UniqueHandle mutex_;
    qb::UniqueHandle mapping_;
    qb::UniqueMappedView view_;
    void* data_ = nullptr;
    std::wstring mappingName_;
    std::wstring mutexName_;
};
