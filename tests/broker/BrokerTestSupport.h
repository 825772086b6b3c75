#pragma once
// Helpers for tests that run the real VtImeBroker.exe against the prefix's
// registry.
#include <windows.h>
#include <optional>
#include <string>
#include <vector>

namespace brokertest {

extern const wchar_t kClsidKey[];       // CLSID\{...} of ImeCmdBroker
extern const wchar_t kAppIdKey[];       // AppID\{server application id}
extern const wchar_t kAppIdExeKey[];    // AppID\VantrelImeBroker.EXE
extern const wchar_t kTypeLibKey[];     // TypeLib\{LIBID}
extern const wchar_t kInterfaceKey[];   // Interface\{IID}

std::wstring BrokerPath();

// Runs VtImeBroker.exe with `arguments` and returns its exit code (or a
// failure code of its own when it could not start or did not end in time).
DWORD RunBroker(const std::wstring& arguments, DWORD timeoutMs = 30000);

// Removes every trace of the broker's registration, per machine and per user.
void RemoveAllRegistration();

std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name);
bool KeyExists(HKEY root, const std::wstring& key);

// Process ids of running VtImeBroker.exe processes.
std::vector<DWORD> BrokerProcesses();
// Waits until no broker runs; false when one is still running at the end.
bool WaitForNoBroker(DWORD timeoutMs);

// Empty when RpcSs runs; otherwise what is wrong.
std::wstring RpcSsProblem();

} // namespace brokertest
