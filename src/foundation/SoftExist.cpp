/*
 * Answers whether at least one rule about the machine holds: installed software, services,
 * registry keys, files, shortcuts, running processes or the Windows version. SoftExist walks a
 * fixed table of rule kinds, takes the caller's list for each kind, decodes it first if that kind
 * is stored scrambled, splits it at "|" and hands each name to the kind's check. The first name
 * that passes ends the survey. The checks share no state.
 */
#include "foundation/SoftExist.h"

#include "foundation/BaseConfigure.h"
#include "foundation/BrowserLaunch.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/SoftwareLookup.h"
#include "foundation/SystemInfo.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

#include <functional>
#include <vector>

namespace {

constexpr int kCsidlCommonPrograms = 0x17;
// XOR with one key undoes itself, so both directions below use this value; changing it makes rule
// texts already stored unreadable.
constexpr unsigned char kScrambleKey = 0x5A;

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::vector<std::wstring> SplitNames(const std::wstring& list)
{
    std::vector<std::wstring> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L'|', start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Example: "HKCU\Software\App::Path" looks for the value Path in Software\App under the current
// user. Without "::" it is enough that the key opens. Any other root fails.
bool RegistryRuleHolds(const std::wstring& rule)
{
    HKEY root = nullptr;
    if (rule.rfind(L"HKLM\\", 0) == 0) root = HKEY_LOCAL_MACHINE;
    else if (rule.rfind(L"HKCU\\", 0) == 0) root = HKEY_CURRENT_USER;
    else return false;
    // Both accepted prefixes are five characters long.
    std::wstring path = rule.substr(5), value;
    size_t split = path.find(L"::");
    if (split != std::wstring::npos) {
        value = path.substr(split + 2);
        path = path.substr(0, split);
    }
    if (path.empty()) return false;
    // Software may be registered in the 64-bit or the 32-bit view, and a hit in either is enough.
    REGSAM views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
    for (REGSAM view : views) {
        qb::UniqueRegKey key;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) continue;
        if (split == std::wstring::npos) return true;
        // No data is asked for, so the value's presence counts and not its content. A rule ending
        // in "::" asks for the key's default value.
        if (RegQueryValueExW(key.get(), value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) return true;
    }
    return false;
}

bool FileRuleHolds(const std::wstring& path)
{
    wchar_t expanded[MAX_PATH];
    DWORD n = ExpandEnvironmentStringsW(path.c_str(), expanded, MAX_PATH);
    // The count includes the closing zero, so MAX_PATH itself still fits; a larger one means the
    // buffer was too small. A folder passes too.
    return n > 0 && n <= MAX_PATH && GetFileAttributesW(expanded) != INVALID_FILE_ATTRIBUTES;
}

bool ShortcutRuleHolds(const std::wstring& name)
{
    // The target does not matter here: the empty one may give either "same" or "other", and both
    // mean that the shortcut exists.
    return FindDesktopShortcut(name, L"") != kNoDesktopShortcut || IsPinnedToTaskbar(name);
}

bool ProgramMenuRuleHolds(const std::wstring& name)
{
    // FolderTreeHoldsAny splits its list at ";", so the name "a;b" would be searched as "a" and
    // "b.lnk"; such names are refused instead.
    std::wstring programs;
    return qb::GetSpecialFolder(kCsidlCommonPrograms, false, programs) && name.find(L';') == std::wstring::npos &&
           FolderTreeHoldsAny(programs, name + L".lnk");
}

int RunningCount(const std::wstring& exeName)
{
    int count = 0;
    for (const RunningProcess& p : ListRunningProcesses()) {
        std::wstring name = GetFileNamePart(p.ExeFile);
        if (SameIgnoringCase(name.empty() ? p.ExeFile : name, exeName)) ++count;
    }
    return count;
}

bool OsVersionHolds(const std::wstring& text)
{
    qb::WindowsVersion version;
    if (!qb::GetWindowsVersion(version)) return false;
    // An exact text comparison: version 6.1 matches "6.1" but not "6.10" or "6".
    return text == std::to_wstring(version.Major) + L"." + std::to_wstring(version.Minor);
}

bool OsBuildHolds(const std::wstring& text)
{
    qb::WindowsVersion version;
    // The -1 stands for text that is no number. It must be ruled out before the cast, which would
    // turn it into a huge build number.
    int wanted = qb::ParseIntOr(text, -1);
    return wanted >= 0 && qb::GetWindowsVersion(version) && version.Build >= static_cast<unsigned>(wanted);
}

bool NameCountHolds(const std::wstring& text)
{
    std::wstring name;
    int count = 0;
    // ParseNameCount refuses a count of zero, so a rule that holds implies at least one running
    // process.
    return ParseNameCount(text, &name, &count) && RunningCount(name) >= count;
}

bool Os64BitHolds(const std::wstring& text)
{
    if (text == L"1") return Is64BitWindows();
    if (text == L"0") return !Is64BitWindows();
    return false;
}

struct RuleKind {
    const wchar_t* key;
    bool scrambled;
    std::function<bool(const std::wstring&)> check;
};

const std::vector<RuleKind>& RuleKinds()
{
    // The order of the rows is the order of the checks. The scrambled flag must agree with how the
    // list for that key is stored, otherwise the list fails to decode or its raw digits are taken
    // for names.
    static const std::vector<RuleKind> kinds = {
        {kRuleUninstallUser, false, [](const std::wstring& n) { return IsInstalledForUser(n); }},
        {kRuleUninstallMachine, true, [](const std::wstring& n) { return IsInstalledForMachine(n); }},
        {kRuleService, true, [](const std::wstring& n) { return HasService(n); }},
        {kRuleRegistry, false, &RegistryRuleHolds},
        {kRuleFile, false, &FileRuleHolds},
        {kRuleShortcut, false, &ShortcutRuleHolds},
        {kRuleShortcutAlt, false, &ShortcutRuleHolds},
        {kRuleProgramMenu, false, &ProgramMenuRuleHolds},
        {kRuleProcess, false, [](const std::wstring& n) { return RunningCount(n) > 0; }},
        {kRuleTaskbarPin, false, [](const std::wstring& n) { return IsPinnedToTaskbar(n); }},
        {kRuleOsName, false, [](const std::wstring& n) { return SameIgnoringCase(n, GetOsName()); }},
        {kRuleOsVersion, false, &OsVersionHolds},
        {kRuleOsBuild, false, &OsBuildHolds},
        {kRuleOs64Bit, false, &Os64BitHolds},
        {kRuleNameCount, false, &NameCountHolds},
    };
    return kinds;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

} // namespace

std::wstring ScrambleRuleText(const std::wstring& text)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    // Bytes are unsigned so that the shift below yields 0 to 15 for non-ASCII text as well.
    // Example: "A" is 0x41, XOR 0x5A gives 0x1B, written as "1b".
    for (unsigned char byte : qb::WideToUtf8(text)) {
        unsigned char b = byte ^ kScrambleKey;
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

bool UnscrambleRuleText(const std::wstring& scrambled, std::wstring& text)
{
    if (scrambled.size() % 2 != 0) return false;
    std::string bytes;
    for (size_t i = 0; i < scrambled.size(); i += 2) {
        int high = HexDigit(scrambled[i]), low = HexDigit(scrambled[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(((high << 4) | low) ^ kScrambleKey);
    }
    std::wstring decoded = qb::Utf8ToWide(bytes);
    // Bytes that decode to nothing are rejected, while an empty input is a valid form of empty
    // text. The output is untouched until all tests have passed.
    if (decoded.empty() != bytes.empty()) return false;
    text = decoded;
    return true;
}

void SoftExist(const SoftRules& rules, std::map<std::wstring, std::wstring>& result)
{
    result[L"SoftExist"] = L"false";
    for (const RuleKind& kind : RuleKinds()) {
        auto rule = rules.find(kind.key);
        if (rule == rules.end()) continue;
        std::wstring list = rule->second;
        // A list that does not decode drops its own kind and the survey goes on. The list is
        // scrambled as a whole, separators included, so it has to be decoded before it is split.
        if (kind.scrambled && !UnscrambleRuleText(rule->second, list)) continue;
        for (const std::wstring& name : SplitNames(list)) {
            if (kind.check(name)) {
                result[L"SoftExist"] = L"true";
                return;
            }
        }
    }
}
