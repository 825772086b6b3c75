// VtImeBroker: registers itself, or serves ImeCmdBroker objects to clients
// until the last one lets go.
#include <windows.h>
#include <objbase.h>

#include "CommandLine.h"
#include "ImeBrokerModule.h"
#include "Registrar.h"

namespace {

HRESULT RunCommand(broker::ServerCommand command)
{
    using broker::RegistrationScope;
    switch (command) {
    case broker::ServerCommand::RegServer: return broker::RegisterServer(nullptr, RegistrationScope::Machine);
    case broker::ServerCommand::UnregServer: return broker::UnregisterServer(nullptr, RegistrationScope::Machine);
    case broker::ServerCommand::RegServerPerUser: return broker::RegisterServer(nullptr, RegistrationScope::User);
    case broker::ServerCommand::UnregServerPerUser: return broker::UnregisterServer(nullptr, RegistrationScope::User);
    default: return broker::CImeBrokerModule::Instance().Run();
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    broker::CImeBrokerModule& module = broker::CImeBrokerModule::Instance();
    if (!module.Initialized()) return -1;

    HRESULT init = CoInitialize(nullptr);
    // A host that loaded the .NET runtime first may already have chosen the
    // apartment; that is tolerated.
    if (FAILED(init) && !(init == RPC_E_CHANGED_MODE && GetModuleHandleW(L"Mscoree.dll"))) return init;

    HRESULT hr = RunCommand(broker::ParseServerCommand(commandLine ? commandLine : L""));

    module.ReleaseTypeInfo();
    if (SUCCEEDED(init)) CoUninitialize();
    return static_cast<int>(hr);
}
