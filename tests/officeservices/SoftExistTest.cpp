/*
 * Runs SoftExist, which takes pairs of rule kind and value and writes "true" or "false" into a
 * result map, against a prepared machine state. One long test first creates the registry keys,
 * files and menu entries, then tries each kind alone with values that should and should not pass,
 * and last combines rules to show that one passing rule is enough. A second test covers the
 * scrambled text form that some kinds require for their value.
 */
#include "foundation/BaseConfigure.h"
#include "foundation/SoftExist.h"
#include "foundation/SystemInfo.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace {

std::wstring ThisExeName()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full = path;
    // Without a backslash the search returns npos, and adding 1 wraps to 0, so the whole text is
    // kept.
    return full.substr(full.find_last_of(L'\\') + 1);
}

void CreateKey(HKEY root, const wchar_t* path, REGSAM view = 0)
{
    qb::UniqueRegKey key;
    // A failed ASSERT leaves only this helper, not the calling test, which would go on without the
    // key.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, key.put(), nullptr));
    const wchar_t name[] = L"Acme Writer 2";
    // sizeof counts the terminating zero: 14 wide characters, 28 bytes.
    RegSetValueExW(key.get(), L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
}

TEST(SoftExist, EachKindAnswersAndTheAnswerIsTrueOnAnyPass)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder temp;
    CreateKey(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeUser");
    CreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeMachine");
    CreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\AcmeSvc", KEY_WOW64_64KEY);
    CreateKey(HKEY_CURRENT_USER, L"Software\\Acme\\Writer");
    ASSERT_TRUE(qbtest::WriteTextFile(temp / L"acme.cfg", "x"));
    std::wstring programs = temp.Path() + L"programs";
    ASSERT_TRUE(qb::EnsureFolder(programs + L"\\Acme"));
    ASSERT_TRUE(qbtest::WriteTextFile(programs + L"\\Acme\\Acme Writer.lnk", "x"));
    // Only folder 0x17 gets an answer, the prepared programs folder. The callback refers to a
    // local variable, so it must be removed before the test ends.
    qb::SetSpecialFolderOverride([&](int csidl, std::wstring& out) {
        if (csidl != 0x17) return false;
        out = programs;
        return true;
    });
    const std::wstring self = ThisExeName();
    const std::wstring os = GetOsName();
    const std::wstring bits = Is64BitWindows() ? L"1" : L"0";

    struct Case {
        const wchar_t* kind;
        std::wstring value;
        bool expected;
    };
    // A bar separates alternatives, so "Nothing|Acme Writer" passes on its second part, while "||"
    // holds only empty parts and fails. For the name count, 1 is met by this test's own process,
    // 50 is not, and 0 is refused. The build rule is a minimum: 0 passes and 999999 does not.
    const Case cases[] = {
        {kRuleUninstallUser, L"Nothing|Acme Writer", true},
        {kRuleUninstallUser, L"acme writer", false},
        {kRuleUninstallMachine, ScrambleRuleText(L"Other|Writer 2"), true},
        {kRuleUninstallMachine, L"Writer 2", false},  // not scrambled: not read
        {kRuleService, ScrambleRuleText(L"acmesvc"), true},
        {kRuleService, ScrambleRuleText(L"AcmeSv"), false},
        {kRuleRegistry, L"HKCU\\Software\\Acme\\Writer", true},
        {kRuleRegistry, L"HKCU\\Software\\Acme\\Writer::DisplayName", true},
        {kRuleRegistry, L"HKCU\\Software\\Acme\\Writer::Missing", false},
        {kRuleRegistry, L"HKXX\\Software", false},
        {kRuleFile, temp / L"acme.cfg", true},
        {kRuleFile, temp / L"none.cfg", false},
        {kRuleProgramMenu, L"Acme Writer", true},
        {kRuleProgramMenu, L"Acme", false},
        {kRuleProcess, self, true},
        {kRuleProcess, L"surely-not-running.exe", false},
        {kRuleNameCount, self + L"*1", true},
        {kRuleNameCount, self + L"*50", false},
        {kRuleNameCount, self + L"*0", false},
        {kRuleOsName, os, true},
        {kRuleOsName, L"Windows95", false},
        {kRuleOs64Bit, bits, true},
        {kRuleOs64Bit, bits == L"1" ? L"0" : L"1", false},
        {kRuleOsBuild, L"0", true},
        {kRuleOsBuild, L"999999", false},
        {L"NoSuchKind", L"Acme Writer", false},
        {kRuleUninstallUser, L"||", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.kind) + L" = " + c.value));
        std::map<std::wstring, std::wstring> result;
        SoftExist({{c.kind, c.value}}, result);
        // A missing entry would read as an empty text and fail in both directions, so SoftExist
        // has to write its answer even when it is false.
        EXPECT_EQ(c.expected ? L"true" : L"false", result[L"SoftExist"]);
    }
    // One passing kind among failing ones is enough; nothing at all answers false.
    std::map<std::wstring, std::wstring> result;
    SoftExist({{kRuleUninstallUser, L"Nothing"}, {kRuleFile, temp / L"acme.cfg"}, {kRuleProcess, L"x.exe"}}, result);
    EXPECT_EQ(L"true", result[L"SoftExist"]);
    // Clearing removes the earlier "true", so the "false" below must come from the call with no
    // rules.
    result.clear();
    SoftExist({}, result);
    EXPECT_EQ(L"false", result[L"SoftExist"]);
    qb::SetSpecialFolderOverride(nullptr);
}

TEST(SoftExist, ScrambledTextRoundTripsAndMalformedFormsAreRefused)
{
    for (const wchar_t* text : {L"", L"AcmeSvc", L"五笔|Writer"}) {
        // The old text matters for the empty input: it must be replaced by an empty result, not
        // left alone.
        std::wstring back = L"stale";
        ASSERT_TRUE(UnscrambleRuleText(ScrambleRuleText(text), back));
        EXPECT_EQ(text, back);
    }
    EXPECT_NE(L"AcmeSvc", ScrambleRuleText(L"AcmeSvc"));
    std::wstring out = L"kept";
    // The refused forms are a lone character, two characters that are no hex digits, and a hex
    // digit followed by one that is not.
    for (const wchar_t* bad : {L"1", L"zz", L"1g"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(bad)));
        EXPECT_FALSE(UnscrambleRuleText(bad, out));
        // A refused text leaves the caller's output as it was.
        EXPECT_EQ(L"kept", out);
    }
}

} // namespace
