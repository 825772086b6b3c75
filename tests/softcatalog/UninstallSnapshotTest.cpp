/*
 * Fills a sandboxed registry with uninstall registrations and checks that one snapshot of it
 * answers questions about installed software as the direct lookup does. The registrations are
 * written before the snapshot is taken, so that it has them to read. Each query then goes to both
 * sides, for the user and for the machine, and a second test covers a registry with no
 * registrations.
 */
#include "foundation/SoftwareLookup.h"
#include "foundation/UninstallSnapshot.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace {

// The type changes only how the value is declared; the data is one null-terminated text whatever
// the type says.
void WriteDisplayName(HKEY root, const wchar_t* place, REGSAM view, const std::wstring& subkey, const std::wstring& name,
                      DWORD type = REG_SZ)
{
    std::wstring path = std::wstring(place) + L"\\" + subkey;
    qb::UniqueRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                             key.put(), nullptr));
    RegSetValueExW(key.get(), L"DisplayName", 0, type, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
}

constexpr wchar_t kPlace[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kPlace32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The snapshot must answer exactly as the one-at-a-time lookup does.
TEST(UninstallSnapshot, AnswersLikeTheRegistryLookup)
{
    qbtest::RegistrySandbox sandbox;
    WriteDisplayName(HKEY_CURRENT_USER, kPlace, 0, L"a", L"Alpha Writer 2");
    WriteDisplayName(HKEY_LOCAL_MACHINE, kPlace, KEY_WOW64_64KEY, L"b", L"Beta Player");
    WriteDisplayName(HKEY_LOCAL_MACHINE, kPlace32, 0, L"c", L"Gamma Tool (32-bit)");
    // 134 characters in all: the queries LLL and Long look at its start and its end, so a long
    // name must be treated alike by both sides.
    WriteDisplayName(HKEY_CURRENT_USER, kPlace, 0, L"d", std::wstring(130, L'L') + L"Long");
    WriteDisplayName(HKEY_CURRENT_USER, kPlace, 0, L"e", L"Delta Multi", REG_MULTI_SZ);

    UninstallSnapshot snapshot = UninstallSnapshot::Take();
    const wchar_t* queries[] = {L"Alpha", L"alpha", L"Writer 2", L"Beta", L"Gamma Tool", L"(32-bit)",
                                L"Long", L"LLL", L"Delta", L"", L"Nothing", L"Alpha Writer 2 Pro"};
    for (const wchar_t* query : queries) {
        SCOPED_TRACE(testing::Message() << "query " << std::string(query, query + wcslen(query)));
        EXPECT_EQ(IsInstalledForUser(query), snapshot.IsInstalledForUser(query));
        EXPECT_EQ(IsInstalledForMachine(query), snapshot.IsInstalledForMachine(query));
    }
    // Fixed answers as well, because the comparison above would also hold if both sides were wrong
    // in the same way.
    EXPECT_TRUE(snapshot.IsInstalledForUser(L"Alpha"));
    EXPECT_TRUE(snapshot.IsInstalledForMachine(L"Gamma"));
    EXPECT_FALSE(snapshot.IsInstalledForUser(L"Beta"));
}

TEST(UninstallSnapshot, EmptyRegistryHasNothing)
{
    qbtest::RegistrySandbox sandbox;
    UninstallSnapshot snapshot = UninstallSnapshot::Take();
    EXPECT_EQ(0u, snapshot.UserCount());
    EXPECT_EQ(0u, snapshot.MachineCount());
    EXPECT_FALSE(snapshot.IsInstalledForUser(L"x"));
}

} // namespace
