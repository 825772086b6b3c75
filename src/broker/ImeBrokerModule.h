#pragma once
// The server process: its lock count, class objects, message loop and the
// monitor thread that ends the loop once the last client has let go.
#include <windows.h>
#include <oaidl.h>
#include <atomic>

#include "foundation/Win32Handles.h"

namespace broker {

class CImeBrokerModule {
public:
    static CImeBrokerModule& Instance();

    // False when the module could not create its critical section.
    bool Initialized() const { return initialized_; }

    // Server-process references held by every object handed out.
    LONG Lock();
    LONG Unlock();

    // Registers the class objects, serves until the last reference goes,
    // revokes them and pauses before returning the run's result.
    HRESULT Run();

    // Type information of IImeCmdBroker from this executable's type library:
    // the dispatch view handed to clients and the vtable view calls go
    // through. Loaded once.
    HRESULT TypeInfo(ITypeInfo** dispatchInfo, ITypeInfo** vtableInfo);
    void ReleaseTypeInfo();

    CImeBrokerModule(const CImeBrokerModule&) = delete;
    CImeBrokerModule& operator=(const CImeBrokerModule&) = delete;

private:
    CImeBrokerModule();
    ~CImeBrokerModule();

    HRESULT RegisterClassObjects();
    void RevokeClassObjects();
    bool StartMonitor();
    void StopMonitor();
    void RunMessageLoop();
    // After the class is revoked: calls already on their way are still served.
    void ServeLateClients();
    static DWORD WINAPI MonitorThread(void* context);

    CRITICAL_SECTION lock_{};
    bool initialized_ = false;
    DWORD mainThreadId_ = 0;
    qb::UniqueHandle shutdownEvent_;
    qb::UniqueHandle monitor_;
    std::atomic<bool> stopMonitor_{false};
    std::atomic<LONG> locks_{0};
    bool delayShutdown_ = true;
    DWORD pauseMs_ = 1000;
    DWORD timeoutMs_ = 5000;
    DWORD classCookie_ = 0;
    bool classRegistered_ = false;
    qb::ComPtr<ITypeInfo> dispatchInfo_;
    qb::ComPtr<ITypeInfo> vtableInfo_;
};

} // namespace broker
