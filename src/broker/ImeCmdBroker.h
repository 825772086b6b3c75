#pragma once
// The broker object: starts programs, opens documents and links, and
// synthesises key presses for clients that cannot do so themselves.
#include "ImeBroker.h"

#include <string_view>

#include "foundation/Win32Handles.h"

namespace broker {

class CImeCmdBroker final : public IImeCmdBroker {
public:
    // Makes an object, aggregated when `outer` is given (then `riid` must be
    // IID_IUnknown).
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    // IUnknown: delegates to the controlling unknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return outer_->QueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    // IDispatch: through the type library, so callers by name work too.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // IImeCmdBroker
    STDMETHODIMP Add(LONG param1, LONG param2, LONG* result) override;
    STDMETHODIMP CreateProcess(BSTR command, VARIANT_BOOL bWaitForCompletion) override;
    STDMETHODIMP CreateUIProcess(BSTR command) override;
    STDMETHODIMP KeybdEvent(BYTE bVk, BYTE bScan, ULONG dwFlags, LONGLONG dwExtraInfo) override;
    STDMETHODIMP ShellExecuteExBroker(BSTR bstrCmd) override;

    CImeCmdBroker(const CImeCmdBroker&) = delete;
    CImeCmdBroker& operator=(const CImeCmdBroker&) = delete;

private:
    // The non-delegating unknown that owns the object's reference count.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CImeCmdBroker* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CImeCmdBroker* owner_;
    };

    CImeCmdBroker(IUnknown* outer, qb::ComPtr<ITypeInfo> dispatchInfo, qb::ComPtr<ITypeInfo> vtableInfo);
    ~CImeCmdBroker();

    Inner inner_{this};
    IUnknown* outer_;
    LONG refs_ = 1;
    qb::ComPtr<ITypeInfo> dispatchInfo_;
    qb::ComPtr<ITypeInfo> vtableInfo_;
};

// The longest command CreateProcess starts, in characters; longer ones are
// refused rather than cut.
constexpr size_t kMaxCommandLength = 999;
// The longest command line the system takes: what the shell paths accept.
constexpr size_t kMaxShellCommandLength = 32767;

} // namespace broker
