/*
 * Hands COM the one process-wide class object, which passes object creation to CImeCmdBroker and
 * turns LockServer into the module's process lock count, so a locked server keeps running without
 * any objects.
 */
#include "ClassFactory.h"

#include "ImeBrokerModule.h"
#include "ImeCmdBroker.h"

namespace broker {

CImeCmdBrokerFactory& CImeCmdBrokerFactory::Instance()
{
    static CImeCmdBrokerFactory factory;
    return factory;
}

STDMETHODIMP CImeCmdBrokerFactory::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        // No AddRef is needed: the factory is a static whose counts are fixed.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CImeCmdBrokerFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    return CImeCmdBroker::Create(outer, riid, object);
}

STDMETHODIMP CImeCmdBrokerFactory::LockServer(BOOL lock)
{
    if (lock) {
        CImeBrokerModule::Instance().Lock();
    } else {
        CImeBrokerModule::Instance().Unlock();
    }
    return S_OK;
}

} // namespace broker
