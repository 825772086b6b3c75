/*
 * Follows the registration scripts through their stages: text is parsed into a tree of keys, the
 * tree is written to the registry, and the same tree later drives the removal. The parser tests
 * need no registry. The apply tests use a fixture that points all script roots at one key inside a
 * sandbox. The last two tests run the complete registration from helper modules and expect it to
 * fail without leaving its keys behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Registrar.h"
#include "RegistryScript.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

namespace {

using broker::RegistryScript;
using broker::RemoveMode;

// Values for the %NAME% marks in scripts. The module path holds spaces, an apostrophe and braces,
// all of which mean something in script text, so it would upset the parser if it were put in
// before the text is split into tokens. MODULE carries quotes around the path and MODULE_RAW does
// not.
const broker::Replacements kReplacements = {
    {L"APPID", L"{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}"},
    {L"MODULE", L"\"C:\\Program Files\\it's {odd}\\VtImeBroker.exe\""},
    {L"MODULE_RAW", L"C:\\Program Files\\it's {odd}\\VtImeBroker.exe"},
};

// One row of the parser table; the first member names the row in failure messages.
struct ScriptCase {
    const char* what;
    const wchar_t* text;
    bool valid;
};

TEST(RegistryScriptParser, AcceptsValidAndRefusesMalformedScripts)
{
    // Some rows sit right at a limit. 4294967296 is 2 to the power of 32, one more than a DWORD
    // holds. "0aFF" makes two bytes, while "0aF" has three digits and leaves half a byte. In
    // '%%PATH%%' the doubled percent signs are not a replacement, or the row would be refused for
    // the unknown name PATH.
    const ScriptCase cases[] = {
        {"empty script", L"", true},
        {"nested keys with flags", L"HKCR { NoRemove CLSID { ForceRemove {C67F} = s 'x' { val A = s 'y' } } }", true},
        {"all value types", L"HKCU { K { val S = s 'a' val E = e '%%PATH%%' val D = d 42 val H = d '0x1F' val B = b 0aFF } }", true},
        {"long root names", L"HKEY_CLASSES_ROOT { a } HKEY_LOCAL_MACHINE { b } HKEY_CURRENT_USER { c }", true},
        {"quoted names and doubled quote", L"HKCR { 'a b' = s 'it''s' }", true},
        {"keywords in any case", L"hkcr { noremove A { FORCEREMOVE B VAL x = S 'v' } }", true},
        {"missing closing brace", L"HKCR { A { val x = s 'v' }", false},
        {"extra closing brace", L"HKCR { A } }", false},
        {"no opening brace", L"HKCR A", false},
        {"unknown value type", L"HKCR { A = q 'v' }", false},
        {"unknown value type of val", L"HKCR { A { val x = string 'v' } }", false},
        {"unterminated string", L"HKCR { A = s 'v }", false},
        {"unterminated key name", L"HKCR { 'A }", false},
        {"unknown root", L"HKXX { A }", false},
        {"unknown replacement", L"HKCR { '%NOPE%' }", false},
        {"unterminated replacement", L"HKCR { '%APPID' }", false},
        {"value at the root", L"HKCR { val x = s 'v' }", false},
        {"value without '='", L"HKCR { A { val x s 'v' } }", false},
        {"value without data", L"HKCR { A = s }", false},
        {"flag without key", L"HKCR { ForceRemove }", false},
        {"bad number", L"HKCR { A = d 12x }", false},
        {"number too large", L"HKCR { A = d 4294967296 }", false},
        {"odd binary", L"HKCR { A = b 0aF }", false},
    };
    for (const ScriptCase& c : cases) {
        RegistryScript script;
        std::wstring error;
        HRESULT hr = broker::ParseRegistryScript(c.text, kReplacements, &script, &error);
        if (c.valid) {
            EXPECT_EQ(hr, S_OK) << c.what;
        } else {
            EXPECT_EQ(hr, broker::kScriptSyntaxError) << c.what;
            // A refusal has to come with a message as well as the code. The message argument is
            // optional, and other tests leave it out.
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

TEST(RegistryScriptParser, RefusesHostileNesting)
{
    // The braces balance, 5001 opening and 5001 closing, so the depth is the only reason to refuse
    // this text.
    std::wstring text = L"HKCR {";
    for (int i = 0; i < 5000; ++i) text += L" k {";
    for (int i = 0; i < 5000; ++i) text += L" }";
    text += L" }";
    RegistryScript script;
    EXPECT_EQ(broker::ParseRegistryScript(text, kReplacements, &script), broker::kScriptSyntaxError);
}

TEST(RegistryScriptParser, BuildsTheTreeWithReplacementsInsideTokens)
{
    RegistryScript script;
    // The lower-case %module_raw% has to find MODULE_RAW: an unknown name would be a syntax error,
    // so S_OK shows that case is ignored in replacement names.
    ASSERT_EQ(broker::ParseRegistryScript(L"HKCR\n{\n  NoRemove CLSID\n  {\n"
                                          L"    ForceRemove {C67F} = s 'Class'\n    {\n"
                                          L"      LocalServer32 = s '%MODULE%'\n"
                                          L"      {\n        val ServerExecutable = s '%module_raw%'\n      }\n"
                                          L"      Programmable\n    }\n  }\n}\n",
                                          kReplacements, &script),
              S_OK);
    // The sizes are asserted before each index, because reading past the end would crash the test
    // instead of failing it.
    ASSERT_EQ(script.roots.size(), 1u);
    ASSERT_EQ(script.roots[0].keys.size(), 1u);
    const broker::ScriptKey& clsid = script.roots[0].keys[0];
    EXPECT_EQ(clsid.name, L"CLSID");
    EXPECT_EQ(clsid.mode, RemoveMode::NoRemove);
    ASSERT_EQ(clsid.subkeys.size(), 1u);
    const broker::ScriptKey& cls = clsid.subkeys[0];
    // The braces belong to the name here. A brace that opens a block stands on its own.
    EXPECT_EQ(cls.name, L"{C67F}");
    EXPECT_EQ(cls.mode, RemoveMode::ForceRemove);
    ASSERT_EQ(cls.subkeys.size(), 2u);
    const broker::ScriptKey& server = cls.subkeys[0];
    ASSERT_TRUE(server.hasDefault);
    // A quote and braces in the replaced path change nothing of the structure.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(server.defaultValue.data.data())),
              L"\"C:\\Program Files\\it's {odd}\\VtImeBroker.exe\"");
    ASSERT_EQ(server.values.size(), 1u);
    EXPECT_EQ(server.values[0].name, L"ServerExecutable");
    EXPECT_EQ(cls.subkeys[1].name, L"Programmable");
    // A key written without "=" is created with no default value, which differs from having an
    // empty one.
    EXPECT_FALSE(cls.subkeys[1].hasDefault);
}

// Test keys under the sandboxed HKEY_CURRENT_USER stand in for the roots.
class RegistryScriptApply : public testing::Test {
protected:
    void SetUp() override
    {
        // The sandbox member already exists when SetUp runs, so this key is created inside it and
        // not in the user's real registry.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ScriptTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  root_.put(), nullptr),
                  ERROR_SUCCESS);
        // These are borrowed handles to one key that root_ owns, so HKCR in a script leads to the
        // test key just as HKCU would.
        roots_.classesRoot = roots_.currentUser = roots_.localMachine = root_.get();
    }

    // Failure gives a marker text that none of the scripts write, so a missing value cannot be
    // mistaken for an empty one.
    std::wstring ReadString(const wchar_t* key, const wchar_t* name)
    {
        wchar_t buffer[512] = {};
        DWORD size = sizeof(buffer);
        if (RegGetValueW(root_.get(), key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
            return L"<missing>";
        }
        return buffer;
    }
    bool Exists(const wchar_t* key)
    {
        qb::UniqueRegKey opened;
        return RegOpenKeyExW(root_.get(), key, 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the test's later
    // checks still run. The helper returns void because ASSERT needs that.
    void Apply(const wchar_t* text)
    {
        RegistryScript script;
        ASSERT_EQ(broker::ParseRegistryScript(text, kReplacements, &script), S_OK);
        ASSERT_EQ(broker::ApplyRegistryScript(script, roots_), S_OK);
    }
    // Removal gets nothing but the script and the roots, so what it may delete follows from the
    // script text and from what it finds in the registry.
    void Remove(const wchar_t* text)
    {
        RegistryScript script;
        ASSERT_EQ(broker::ParseRegistryScript(text, kReplacements, &script), S_OK);
        ASSERT_EQ(broker::RemoveRegistryScript(script, roots_), S_OK);
    }

    // Declared before root_ so that it is destroyed after it: the key is closed before the sandbox
    // goes away.
    qbtest::RegistrySandbox sandbox_;
    qb::UniqueRegKey root_;
    broker::RegistryRoots roots_;
};

// One key for each way of removal. Kept stays with its values, Plain goes once nothing foreign is
// left in it, and Forced goes with everything below it.
const wchar_t kScript[] =
    L"HKCR\n{\n"
    L"  NoRemove Kept = s 'kept'\n  {\n    val Name = s 'v'\n  }\n"
    L"  Plain = s 'plain'\n  {\n    val Own = d 7\n    Sub = s '%MODULE_RAW%'\n  }\n"
    L"  ForceRemove Forced = s 'forced'\n  {\n    Child\n  }\n"
    L"}\n";

TEST_F(RegistryScriptApply, WritesKeysValuesAndTypes)
{
    Apply(kScript);
    EXPECT_EQ(ReadString(L"Kept", nullptr), L"kept");
    EXPECT_EQ(ReadString(L"Kept", L"Name"), L"v");
    EXPECT_EQ(ReadString(L"Plain", nullptr), L"plain");
    EXPECT_EQ(ReadString(L"Plain\\Sub", nullptr), L"C:\\Program Files\\it's {odd}\\VtImeBroker.exe");
    // The size is input as well as output: RegGetValueW needs the room available before it can
    // write the number.
    DWORD number = 0, size = sizeof(number);
    ASSERT_EQ(RegGetValueW(root_.get(), L"Plain", L"Own", RRF_RT_REG_DWORD, nullptr, &number, &size), ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
    EXPECT_TRUE(Exists(L"Forced\\Child"));
}

TEST_F(RegistryScriptApply, ForceRemoveReplacesWhatWasThere)
{
    // Creates the subkey along with the value. The 8 bytes are three characters and the
    // terminating zero, two bytes each.
    ASSERT_EQ(RegSetKeyValueW(root_.get(), L"Forced\\Stale", L"x", REG_SZ, L"old", 8), ERROR_SUCCESS);
    Apply(kScript);
    // Applying deletes a ForceRemove key with its subkeys before writing it anew, so the stale
    // subkey is gone while the script's own child is there.
    EXPECT_FALSE(Exists(L"Forced\\Stale"));
    EXPECT_TRUE(Exists(L"Forced\\Child"));
}

TEST_F(RegistryScriptApply, RemovalKeepsNoRemoveKeysAndWhatOthersWrote)
{
    Apply(kScript);
    // Something of another program in a plain key, and below the forced key.
    ASSERT_EQ(RegSetKeyValueW(root_.get(), L"Plain", L"Foreign", REG_SZ, L"f", 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(root_.get(), L"Forced\\Other", L"x", REG_SZ, L"f", 4), ERROR_SUCCESS);
    Remove(kScript);
    EXPECT_EQ(ReadString(L"Kept", L"Name"), L"v");
    // Being forced, the key goes even though a subkey in it came from elsewhere. Plain, below,
    // survives for its foreign value.
    EXPECT_FALSE(Exists(L"Forced"));
    EXPECT_FALSE(Exists(L"Plain\\Sub"));
    EXPECT_EQ(ReadString(L"Plain", L"Foreign"), L"f");
    EXPECT_EQ(ReadString(L"Plain", L"Own"), L"<missing>");
    // Removing again finds nothing to do and is no failure.
    Remove(kScript);
    RegDeleteValueW(root_.get(), L"Foreign");
}

TEST_F(RegistryScriptApply, RemovalDeletesPlainKeysLeftEmpty)
{
    // Unlike the test above, nothing foreign is added, so Plain is empty once its own values and
    // Sub are gone.
    Apply(kScript);
    Remove(kScript);
    EXPECT_FALSE(Exists(L"Plain"));
    EXPECT_TRUE(Exists(L"Kept"));
}

TEST(BrokerRegistrar, MalformedScriptRegistersNothing)
{
    // User scope writes under HKEY_CURRENT_USER, which the sandbox redirects. It is declared first
    // so that it outlives the module and the key opened below.
    qbtest::RegistrySandbox sandbox;
    qb::UniqueModule module(LoadLibraryW(qbtest::HelperPath(L"broker_badscript.dll").c_str()));
    ASSERT_TRUE(module) << "broker_badscript.dll not built";
    // The application id script is valid; the class script after it is not.
    EXPECT_EQ(broker::RegisterServer(module.get(), broker::RegistrationScope::User), broker::kScriptSyntaxError);
    qb::UniqueRegKey key;
    // The valid script comes first, so its key would be found here if it had been written and left
    // in place before the second one was refused.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\AppID\\{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}",
                            0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{C67F5444-6E4B-4252-8CFD-2945957564D1}",
                            0, KEY_READ, key.put()),
              ERROR_SUCCESS);
}

TEST(BrokerRegistrar, FailedRegistrationTakesBackWhatItWrote)
{
    qbtest::RegistrySandbox sandbox;
    qb::UniqueModule module(LoadLibraryW(qbtest::HelperPath(L"broker_notypelib.dll").c_str()));
    ASSERT_TRUE(module) << "broker_notypelib.dll not built";
    // Both scripts apply; the type library step after them fails.
    EXPECT_TRUE(FAILED(broker::RegisterServer(module.get(), broker::RegistrationScope::User)));
    qb::UniqueRegKey key;
    // Both keys had been written when the later step failed, so their absence shows that
    // registration undid its own work.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{C67F5444-6E4B-4252-8CFD-2945957564D1}",
                            0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\AppID\\{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}",
                            0, KEY_READ, key.put()),
              ERROR_SUCCESS);
}

} // namespace
