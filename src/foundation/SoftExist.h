#pragma once
// The survey of installed software for the usage statistics: a rule map from
// a check kind to "|"-separated names; the answer is "true" as soon as one
// name passes its kind's check.
#include <map>
#include <string>

using SoftRules = std::map<std::wstring, std::wstring>;

// Check kinds, in the order they are tried.
inline constexpr wchar_t kRuleUninstallUser[] = L"UninstallUser";        // display-name part
inline constexpr wchar_t kRuleUninstallMachine[] = L"UninstallMachine";  // display-name part, scrambled
inline constexpr wchar_t kRuleService[] = L"Service";                    // service name, scrambled
inline constexpr wchar_t kRuleRegistry[] = L"Registry";  // "HKLM\path" or "HKCU\path", optionally "::value"
inline constexpr wchar_t kRuleFile[] = L"File";          // a path; environment references are expanded
inline constexpr wchar_t kRuleShortcut[] = L"Shortcut";  // desktop shortcut or taskbar pin
inline constexpr wchar_t kRuleShortcutAlt[] = L"ShortcutAlt";    // the same checks, a second list
inline constexpr wchar_t kRuleProgramMenu[] = L"ProgramMenu";    // "{name}.lnk" below the common program menu
inline constexpr wchar_t kRuleProcess[] = L"Process";            // a running executable name
inline constexpr wchar_t kRuleTaskbarPin[] = L"TaskbarPin";
inline constexpr wchar_t kRuleOsName[] = L"OsName";        // e.g. "Windows10"
inline constexpr wchar_t kRuleOsVersion[] = L"OsVersion";  // "major.minor", e.g. "6.1"
inline constexpr wchar_t kRuleOsBuild[] = L"OsBuild";      // at least this build number
inline constexpr wchar_t kRuleOs64Bit[] = L"Os64Bit";      // "1": 64-bit Windows, "0": 32-bit
inline constexpr wchar_t kRuleNameCount[] = L"NameCount";  // "name.exe*n": at least n running

// Sets result["SoftExist"] to "false", then to "true" when a check passes.
void SoftExist(const SoftRules& rules, std::map<std::wstring, std::wstring>& result);

// Rule texts of the scrambled kinds are stored as hexadecimal UTF-8 bytes,
// each XOR 0x5A, so the survey's list is not plain text in the program.
std::wstring ScrambleRuleText(const std::wstring& text);
// False for text that is not such a form.
bool UnscrambleRuleText(const std::wstring& scrambled, std::wstring& text);
