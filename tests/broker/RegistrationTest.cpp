/*
 * Runs the real broker program with its registration switches, then reads the registry back to see
 * what was written or removed. The same checks serve machine and user registration: a scope picks
 * the root key, and the path below it is the same for both. The fixture clears registrations
 * before and after every test, so a key that is found comes from the test's own runs. Besides the
 * keys, the type library is tried by having the system load it.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include "BrokerTestSupport.h"
#include "ImeBroker.h"
#include "foundation/Win32Handles.h"

namespace {

using namespace brokertest;

enum class Scope { Machine, User };

HKEY Root(Scope scope) { return scope == Scope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
// Both roots keep their classes under this same relative path, so one key name serves either
// scope.
std::wstring Classes(const wchar_t* key) { return std::wstring(L"Software\\Classes\\") + key; }

bool SamePath(const std::optional<std::wstring>& actual, const std::wstring& expected)
{
    // A missing value compares as false. Case is ignored because Windows paths may come back in a
    // different case than the test built them.
    return actual && CompareStringOrdinal(actual->c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Goes through the registered entry for version 1.0, so it succeeds only if the entry exists and
// the file it names can be loaded.
bool TypeLibraryLoads()
{
    qb::ComPtr<ITypeLib> library;
    return SUCCEEDED(LoadRegTypeLib(LIBID_ImeBrokerLib, 1, 0, LOCALE_NEUTRAL, library.put()));
}

class BrokerRegistration : public testing::Test {
protected:
    // Clearing first as well as last keeps a test independent of a run that was cut short.
    void SetUp() override { RemoveAllRegistration(); }
    void TearDown() override { RemoveAllRegistration(); }

    static bool ClassRegistered(Scope scope) { return KeyExists(Root(scope), Classes(kClsidKey)); }

    // Every key and value of both scripts, read back.
    static void ExpectFullRegistration(Scope scope)
    {
        HKEY root = Root(scope);
        const std::wstring clsid = Classes(kClsidKey);
        EXPECT_EQ(ReadString(root, clsid, nullptr), L"ImeCmdBroker Class");
        EXPECT_EQ(ReadString(root, clsid, L"AppId"), L"{b0316d0c-da2f-40e0-9f91-f600caf042dc}");
        EXPECT_TRUE(KeyExists(root, clsid + L"\\Programmable"));
        // The default value is used as a command line, so the path is in quotes to survive spaces;
        // ServerExecutable is a plain path and has none.
        EXPECT_TRUE(SamePath(ReadString(root, clsid + L"\\LocalServer32", nullptr), L"\"" + BrokerPath() + L"\""));
        EXPECT_TRUE(SamePath(ReadString(root, clsid + L"\\LocalServer32", L"ServerExecutable"), BrokerPath()));
        EXPECT_EQ(ReadString(root, clsid + L"\\TypeLib", nullptr), L"{72F66A8C-3BB6-43D2-83AC-52420AA9EECC}");
        EXPECT_EQ(ReadString(root, clsid + L"\\Version", nullptr), L"1.0");
        EXPECT_EQ(ReadString(root, Classes(kAppIdKey), nullptr), L"VantrelImeBroker");
        EXPECT_EQ(ReadString(root, Classes(kAppIdExeKey), L"AppID"), L"{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}");
    }
};

TEST_F(BrokerRegistration, CommandWordsInAnyFormRegisterAndUnregister)
{
    const struct {
        const wchar_t* arguments;
        bool registers;
        Scope scope;
    } cases[] = {
        {L"RegServer", true, Scope::Machine},  // preceded by "/" below
        {L"/regserver", true, Scope::Machine},
        {L"-REGSERVER", true, Scope::Machine},
        {L"-Embedding /RegServer", true, Scope::Machine},
        {L"-UnregServer", false, Scope::Machine},
        {L"/unregserver", false, Scope::Machine},
        {L"/RegServerPerUser", true, Scope::User},
        {L"-regserverperuser", true, Scope::User},
        {L"-UnregServerPerUser", false, Scope::User},
        {L"/UNREGSERVERPERUSER", false, Scope::User},
    };
    for (const auto& c : cases) {
        std::wstring arguments = c.arguments;
        if (arguments == L"RegServer") arguments = L"/" + arguments;
        // Names the failing row, since all rows share the same checks.
        SCOPED_TRACE(testing::PrintToString(arguments));
        RemoveAllRegistration();
        // An unregister row needs something to remove, or it would pass on an empty registry. The
        // class is registered first in the same scope, and the row stops here if that did not
        // work.
        if (!c.registers) {
            ASSERT_EQ(RunBroker(c.scope == Scope::Machine ? L"/RegServer" : L"/RegServerPerUser"), 0u);
            ASSERT_TRUE(ClassRegistered(c.scope));
        }
        EXPECT_EQ(RunBroker(arguments), 0u);
        // The flag doubles as the expected state: the class is present after a register row and
        // gone after an unregister row.
        EXPECT_EQ(ClassRegistered(c.scope), c.registers);
    }
}

TEST_F(BrokerRegistration, PerMachineWritesBothScriptsAndTheTypeLibrary)
{
    ASSERT_EQ(RunBroker(L"/RegServer"), 0u);
    ExpectFullRegistration(Scope::Machine);
    // Entries under the user's classes take precedence over the machine's, so a stray one here
    // would hide the machine registration.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Classes(kClsidKey)));

    qb::ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_ImeBrokerLib, 1, 0, LOCALE_NEUTRAL, library.put()), S_OK);
    qb::ComPtr<ITypeInfo> info;
    // Finding the interface by its id shows that the loaded library is the broker's and describes
    // the interface.
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IImeCmdBroker, info.put()), S_OK);
    const struct {
        const wchar_t* name;
        DISPID id;
    } operations[] = {{L"Add", 1}, {L"CreateProcess", 2}, {L"CreateUIProcess", 3}, {L"KeybdEvent", 4},
                      {L"ShellExecuteExBroker", 5}};
    // Clients that call by name depend on these numbers, so a renumbered operation breaks them.
    for (const auto& operation : operations) {
        LPOLESTR name = const_cast<LPOLESTR>(operation.name);
        // Starts at a value no operation has, so a lookup that leaves it unwritten fails the
        // comparison.
        MEMBERID id = DISPID_UNKNOWN;
        EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK) << testing::PrintToString(std::wstring(operation.name));
        EXPECT_EQ(id, operation.id) << testing::PrintToString(std::wstring(operation.name));
    }
    // Registering again over an existing registration is fine.
    EXPECT_EQ(RunBroker(L"/RegServer"), 0u);
    ExpectFullRegistration(Scope::Machine);
}

TEST_F(BrokerRegistration, UnregistrationRemovesClassAndTypeLibraryButKeepsApplicationId)
{
    ASSERT_EQ(RunBroker(L"/RegServer"), 0u);
    // Confirms the library loads beforehand, so that the failure to load further down is the work
    // of the removal.
    ASSERT_TRUE(TypeLibraryLoads());
    EXPECT_EQ(RunBroker(L"/UnregServer"), 0u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Classes(kClsidKey)));
    EXPECT_FALSE(TypeLibraryLoads());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Classes(kTypeLibKey)));
    // Compares the values and not just the keys, so an application id key left behind empty would
    // fail too.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, Classes(kAppIdKey), nullptr), L"VantrelImeBroker");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, Classes(kAppIdExeKey), L"AppID"),
              L"{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}");
    // Nothing left to remove is no failure.
    EXPECT_EQ(RunBroker(L"/UnregServer"), 0u);
}

TEST_F(BrokerRegistration, PerUserWritesUnderTheUsersClassesOnly)
{
    ASSERT_EQ(RunBroker(L"/RegServerPerUser"), 0u);
    ExpectFullRegistration(Scope::User);
    for (const wchar_t* key : {kClsidKey, kAppIdKey, kAppIdExeKey}) {
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Classes(key))) << testing::PrintToString(std::wstring(key));
    }
    // The fixture removed earlier registrations, so a library that loads here was registered by
    // the per-user run.
    EXPECT_TRUE(TypeLibraryLoads());

    EXPECT_EQ(RunBroker(L"/UnregServerPerUser"), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Classes(kClsidKey)));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Classes(kAppIdKey)));
    EXPECT_FALSE(TypeLibraryLoads());
}

} // namespace
