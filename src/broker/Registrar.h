#pragma once
// Registration of the broker: the application id script, the class script
// and the type library, per machine or per user.
#include <windows.h>
#include <string>

#include "RegistryScript.h"

namespace broker {

// Resource ids of the registry scripts (type "REGISTRY").
constexpr int kAppIdScriptId = 101;
constexpr int kClassScriptId = 106;

enum class RegistrationScope { Machine, User };

// Full path of a module (null: this executable); empty on failure.
std::wstring ModulePath(HMODULE module);

// The replacements the scripts use for a server at `modulePath`.
Replacements ServerReplacements(const std::wstring& modulePath);

// Loads and parses one "REGISTRY" resource of `module`.
[[nodiscard]] HRESULT LoadRegistryScript(HMODULE module, int id, const Replacements& replacements,
                                         RegistryScript* script);

// Registers or removes everything; a failed registration undoes its earlier
// steps. `module` holds the scripts and the type library.
[[nodiscard]] HRESULT RegisterServer(HMODULE module, RegistrationScope scope);
[[nodiscard]] HRESULT UnregisterServer(HMODULE module, RegistrationScope scope);

} // namespace broker
