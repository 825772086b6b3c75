#include "ImeCmdBroker.h"

#include <shellapi.h>
#include <cwchar>
#include <new>

#include "ImeBrokerModule.h"

namespace broker {
namespace {

// The command carried by a BSTR. A null BSTR is an empty command; one with a
// zero inside would reach the system cut short, so it is refused.
HRESULT CommandText(BSTR command, std::wstring_view* text)
{
    *text = {};
    if (!command) return S_OK;
    UINT length = SysStringLen(command);
    if (wcsnlen(command, length) != length) return E_INVALIDARG;
    *text = std::wstring_view(command, length);
    return S_OK;
}

} // namespace

HRESULT CImeCmdBroker::Create(IUnknown* outer, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    qb::ComPtr<ITypeInfo> dispatchInfo, vtableInfo;
    HRESULT hr = CImeBrokerModule::Instance().TypeInfo(dispatchInfo.put(), vtableInfo.put());
    if (FAILED(hr)) return hr;
    auto* broker = new (std::nothrow) CImeCmdBroker(outer, std::move(dispatchInfo), std::move(vtableInfo));
    if (!broker) return E_OUTOFMEMORY;
    hr = broker->inner_.QueryInterface(riid, object);
    broker->inner_.Release();  // the creation reference; the caller's (if any) remains
    return hr;
}

CImeCmdBroker::CImeCmdBroker(IUnknown* outer, qb::ComPtr<ITypeInfo> dispatchInfo, qb::ComPtr<ITypeInfo> vtableInfo)
    : outer_(outer ? outer : &inner_), dispatchInfo_(std::move(dispatchInfo)), vtableInfo_(std::move(vtableInfo))
{
    CImeBrokerModule::Instance().Lock();
}

CImeCmdBroker::~CImeCmdBroker()
{
    dispatchInfo_.reset();
    vtableInfo_.reset();
    CImeBrokerModule::Instance().Unlock();
}

STDMETHODIMP CImeCmdBroker::Inner::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
    } else if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IImeCmdBroker)) {
        *object = static_cast<IImeCmdBroker*>(owner_);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CImeCmdBroker::Inner::AddRef() { return InterlockedIncrement(&owner_->refs_); }

STDMETHODIMP_(ULONG) CImeCmdBroker::Inner::Release()
{
    LONG refs = InterlockedDecrement(&owner_->refs_);
    if (refs == 0) delete owner_;
    return refs;
}

STDMETHODIMP CImeCmdBroker::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CImeCmdBroker::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    *info = dispatchInfo_.get();
    (*info)->AddRef();
    return S_OK;
}

STDMETHODIMP CImeCmdBroker::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    return DispGetIDsOfNames(vtableInfo_.get(), names, count, ids);
}

STDMETHODIMP CImeCmdBroker::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError)
{
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_POINTER;
    return vtableInfo_->Invoke(static_cast<IImeCmdBroker*>(this), id, flags, params, result, exception, argError);
}

STDMETHODIMP CImeCmdBroker::Add(LONG param1, LONG param2, LONG* result)
{
    if (!result) return E_POINTER;
    // Wraps around like the 32-bit addition callers expect, without overflow.
    *result = static_cast<LONG>(static_cast<ULONG>(param1) + static_cast<ULONG>(param2));
    return S_OK;
}

STDMETHODIMP CImeCmdBroker::CreateProcess(BSTR command, VARIANT_BOOL bWaitForCompletion)
{
    std::wstring_view text;
    HRESULT hr = CommandText(command, &text);
    if (FAILED(hr)) return hr;
    // A longer command would not fit the buffer; cutting it could start
    // something other than what was asked for.
    if (text.size() > kMaxCommandLength) return E_INVALIDARG;
    if (text.empty()) return S_FALSE;

    wchar_t commandLine[kMaxCommandLength + 1];
    text.copy(commandLine, text.size());
    commandLine[text.size()] = L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        return S_FALSE;
    }
    qb::UniqueHandle process(started.hProcess);
    qb::UniqueHandle thread(started.hThread);
    if (bWaitForCompletion == VARIANT_TRUE) WaitForSingleObject(process.get(), INFINITE);
    return S_OK;
}

STDMETHODIMP CImeCmdBroker::CreateUIProcess(BSTR command)
{
    std::wstring_view text;
    HRESULT hr = CommandText(command, &text);
    if (FAILED(hr)) return hr;
    if (text.size() > kMaxShellCommandLength) return E_INVALIDARG;
    if (text.empty()) return S_FALSE;
    auto shell = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", command, nullptr, nullptr, SW_SHOWNORMAL));
    if (shell > 32) return S_OK;
    return CreateProcess(command, VARIANT_FALSE);
}

STDMETHODIMP CImeCmdBroker::KeybdEvent(BYTE bVk, BYTE bScan, ULONG dwFlags, LONGLONG dwExtraInfo)
{
    // Only the flags a key press has; others mean nothing the system defines.
    constexpr ULONG kKeyFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP | KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE;
    if (dwFlags & ~kKeyFlags) return E_INVALIDARG;
    keybd_event(bVk, bScan, dwFlags, static_cast<ULONG_PTR>(static_cast<DWORD>(dwExtraInfo)));
    return S_OK;
}

STDMETHODIMP CImeCmdBroker::ShellExecuteExBroker(BSTR bstrCmd)
{
    std::wstring_view text;
    HRESULT hr = CommandText(bstrCmd, &text);
    if (FAILED(hr)) return hr;
    if (text.size() > kMaxShellCommandLength) return E_INVALIDARG;
    if (text.empty()) return S_FALSE;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The caller hears the failure; a message box here would wait for the
    // person on the server's only thread, holding every other caller. The
    // start is finished before the answer, so it outlives a server that ends.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = bstrCmd;
    info.nShow = SW_SHOWNORMAL;
    // S_FALSE still reads as success to callers that only test for failure.
    return ShellExecuteExW(&info) ? S_OK : S_FALSE;
}

} // namespace broker
