#include "ImeBrokerModule.h"

#include "ClassFactory.h"
#include "ImeBroker.h"
#include "Registrar.h"

namespace broker {

CImeBrokerModule& CImeBrokerModule::Instance()
{
    static CImeBrokerModule module;
    return module;
}

CImeBrokerModule::CImeBrokerModule()
{
    initialized_ = InitializeCriticalSectionAndSpinCount(&lock_, 0) != FALSE;
}

CImeBrokerModule::~CImeBrokerModule()
{
    if (initialized_) DeleteCriticalSection(&lock_);
}

LONG CImeBrokerModule::Lock()
{
    LONG count = static_cast<LONG>(CoAddRefServerProcess());
    locks_ = count;
    return count;
}

LONG CImeBrokerModule::Unlock()
{
    LONG count = static_cast<LONG>(CoReleaseServerProcess());
    locks_ = count;
    if (count == 0) {
        if (delayShutdown_ && shutdownEvent_) {
            SetEvent(shutdownEvent_.get());
        } else {
            PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
        }
    }
    return count;
}

HRESULT CImeBrokerModule::RegisterClassObjects()
{
    // Suspended until everything is ready to serve; resumed by Run.
    HRESULT hr = CoRegisterClassObject(CLSID_ImeCmdBroker, &CImeCmdBrokerFactory::Instance(), CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &classCookie_);
    classRegistered_ = SUCCEEDED(hr);
    return hr;
}

void CImeBrokerModule::RevokeClassObjects()
{
    if (classRegistered_) CoRevokeClassObject(classCookie_);
    classRegistered_ = false;
}

bool CImeBrokerModule::StartMonitor()
{
    shutdownEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!shutdownEvent_) return false;
    stopMonitor_ = false;
    monitor_.reset(CreateThread(nullptr, 0, &CImeBrokerModule::MonitorThread, this, 0, nullptr));
    if (!monitor_) {
        shutdownEvent_.reset();
        return false;
    }
    return true;
}

void CImeBrokerModule::StopMonitor()
{
    if (!monitor_) return;
    stopMonitor_ = true;
    SetEvent(shutdownEvent_.get());
    WaitForSingleObject(monitor_.get(), INFINITE);
    monitor_.reset();
    // The event outlives the thread: a late Unlock must never signal a
    // closed (or reused) handle.
}

DWORD WINAPI CImeBrokerModule::MonitorThread(void* context)
{
    auto* self = static_cast<CImeBrokerModule*>(context);
    while (WaitForSingleObject(self->shutdownEvent_.get(), INFINITE) == WAIT_OBJECT_0) {
        if (self->stopMonitor_) break;
        PostThreadMessageW(self->mainThreadId_, WM_QUIT, 0, 0);
    }
    return 0;
}

void CImeBrokerModule::RunMessageLoop()
{
    MSG msg;
    while (true) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // A client that arrived between the last release and this quit
            // message holds an object again: keep serving it.
            if (locks_ > 0) continue;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CImeBrokerModule::ServeLateClients()
{
    // A client that found the class just before it was revoked has its
    // activation queued on this thread: the pause keeps the messages flowing,
    // so it gets a working object instead of a failed call, and the server
    // stays while such an object is held. New activations start a new server.
    ULONGLONG end = GetTickCount64() + pauseMs_;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (locks_ > 0) {
            RunMessageLoop();
            end = GetTickCount64() + pauseMs_;
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

HRESULT CImeBrokerModule::Run()
{
    mainThreadId_ = GetCurrentThreadId();
    // A message queue before anyone posts to this thread.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    HRESULT hr = RegisterClassObjects();
    if (FAILED(hr)) return hr;
    const bool serve = hr != S_FALSE;
    if (!serve) delayShutdown_ = false;
    if (delayShutdown_) {
        if (!StartMonitor()) {
            RevokeClassObjects();
            return E_FAIL;
        }
    }
    if (serve) {
        hr = CoResumeClassObjects();
        if (FAILED(hr)) {
            stopMonitor_ = true;
            SetEvent(shutdownEvent_.get());
            if (monitor_) WaitForSingleObject(monitor_.get(), timeoutMs_ * 2);
            monitor_.reset();
            RevokeClassObjects();
            return hr;
        }
        RunMessageLoop();
    }
    RevokeClassObjects();
    if (delayShutdown_) ServeLateClients();
    StopMonitor();
    return S_OK;
}

HRESULT CImeBrokerModule::TypeInfo(ITypeInfo** dispatchInfo, ITypeInfo** vtableInfo)
{
    EnterCriticalSection(&lock_);
    HRESULT hr = S_OK;
    if (!vtableInfo_) {
        qb::ComPtr<ITypeLib> library;
        qb::ComPtr<ITypeInfo> dispatch, vtable;
        std::wstring path = ModulePath(nullptr);
        hr = path.empty() ? E_FAIL : LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
        if (SUCCEEDED(hr)) hr = library->GetTypeInfoOfGuid(IID_IImeCmdBroker, dispatch.put());
        // A dual interface's dispatch view would route Invoke back into
        // IDispatch; calls go through its vtable view instead.
        HREFTYPE ref = 0;
        if (SUCCEEDED(hr)) hr = dispatch->GetRefTypeOfImplType(-1, &ref);
        if (SUCCEEDED(hr)) hr = dispatch->GetRefTypeInfo(ref, vtable.put());
        if (SUCCEEDED(hr)) {
            dispatchInfo_ = dispatch;
            vtableInfo_ = vtable;
        }
    }
    if (SUCCEEDED(hr)) {
        if (dispatchInfo) {
            *dispatchInfo = dispatchInfo_.get();
            (*dispatchInfo)->AddRef();
        }
        if (vtableInfo) {
            *vtableInfo = vtableInfo_.get();
            (*vtableInfo)->AddRef();
        }
    }
    LeaveCriticalSection(&lock_);
    return hr;
}

void CImeBrokerModule::ReleaseTypeInfo()
{
    EnterCriticalSection(&lock_);
    dispatchInfo_.reset();
    vtableInfo_.reset();
    LeaveCriticalSection(&lock_);
}

} // namespace broker
