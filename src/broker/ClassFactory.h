#pragma once
#include <windows.h>
#include <unknwn.h>

namespace broker {

// The class object of ImeCmdBroker. It lives as long as the process; only
// the objects it makes and LockServer hold the server.
class CImeCmdBrokerFactory final : public IClassFactory {
public:
    static CImeCmdBrokerFactory& Instance();

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    CImeCmdBrokerFactory() = default;
};

} // namespace broker
