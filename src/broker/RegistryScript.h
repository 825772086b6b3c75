#pragma once
// Registry scripts in the registrar's text format:
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {guid} = s 'Class name'
//           {
//               val AppId = s '%APPID%'
//               LocalServer32 = s '%MODULE%'
//           }
//       }
//   }
//
// A script is parsed whole before anything is written, so a malformed script
// changes no key.
#include <windows.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace broker {

// Parse failures: the script is malformed or names an unknown replacement.
constexpr HRESULT kScriptSyntaxError = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

enum class RemoveMode { Normal, NoRemove, ForceRemove };

struct ScriptValue {
    std::wstring name;  // empty: the key's default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

struct ScriptKey {
    std::wstring name;
    RemoveMode mode = RemoveMode::Normal;
    bool hasDefault = false;
    ScriptValue defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> subkeys;
};

enum class ScriptRoot { ClassesRoot, CurrentUser, LocalMachine };

struct ScriptRootBlock {
    ScriptRoot root = ScriptRoot::ClassesRoot;
    std::vector<ScriptKey> keys;
};

struct RegistryScript {
    std::vector<ScriptRootBlock> roots;
};

// %NAME% in a script is replaced by the value of NAME (compared without
// regard to case); %% stands for one percent sign.
using Replacements = std::vector<std::pair<std::wstring, std::wstring>>;

// Parses `text`; on failure returns kScriptSyntaxError and, when `error` is
// given, a line number and reason.
[[nodiscard]] HRESULT ParseRegistryScript(std::wstring_view text, const Replacements& replacements,
                                          RegistryScript* script, std::wstring* error = nullptr);

// Where the script's root names lead.
struct RegistryRoots {
    HKEY classesRoot = HKEY_CLASSES_ROOT;
    HKEY currentUser = HKEY_CURRENT_USER;
    HKEY localMachine = HKEY_LOCAL_MACHINE;
};

// Writes the script's keys and values. ForceRemove keys are deleted with
// everything below them first.
[[nodiscard]] HRESULT ApplyRegistryScript(const RegistryScript& script, const RegistryRoots& roots);

// Undoes the script: ForceRemove keys go with everything below them;
// NoRemove keys stay with their values; other keys lose the values the script
// names and go when nothing else is left in them. Keys that are missing
// already are no failure.
[[nodiscard]] HRESULT RemoveRegistryScript(const RegistryScript& script, const RegistryRoots& roots);

} // namespace broker
