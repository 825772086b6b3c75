/*
 * Tests the lookups in the Windows uninstall lists, the service lookup and the parser for
 * "name*count" texts. The uninstall tests are tables of cases: each case gets its own registry
 * sandbox, WriteEntry fills it with registrations, and the lookups are then compared with the
 * expected answers. A registration can stand in three places, the user's list and the machine's
 * 64-bit and 32-bit lists, and the cases vary the place, the value type and the length to show
 * which registrations count.
 */
#include "foundation/SoftwareLookup.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Place { User, Machine64, Machine32 };

// The 32-bit list is reached by spelling out Wow6432Node; the user's list and the 64-bit list
// share one path and differ in root key and view.
const wchar_t* PlacePath(Place place)
{
    return place == Place::Machine32 ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
                                     : L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
}

HKEY PlaceRoot(Place place) { return place == Place::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The defaults describe an ordinary text value, so most cases give only name and text.
struct Value {
    std::wstring name;
    std::wstring text;
    DWORD type = REG_SZ;
    // The registry stores the bytes it is given, so a text may lack its terminating zero; false
    // produces such a value.
    bool withTerminator = true;
};

// One uninstall registration, written as an installer would.
void WriteEntry(Place place, const std::wstring& subkey, const std::vector<Value>& values)
{
    std::wstring path = std::wstring(PlacePath(place)) + L"\\" + subkey;
    qb::UniqueRegKey key;
    // The 64-bit view is requested explicitly, since a 32-bit process would otherwise be
    // redirected to the 32-bit list.
    REGSAM view = place == Place::Machine64 ? KEY_WOW64_64KEY : 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(PlaceRoot(place), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                             nullptr, key.put(), nullptr));
    for (const Value& v : values) {
        // A number ignores the text field and stores four bytes; the lookups must not read it as a
        // display name.
        if (v.type == REG_DWORD) {
            DWORD number = 7;
            RegSetValueExW(key.get(), v.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
            continue;
        }
        // "Zed" takes 8 bytes with its terminating zero and 6 without.
        DWORD bytes = static_cast<DWORD>((v.text.size() + (v.withTerminator ? 1 : 0)) * sizeof(wchar_t));
        RegSetValueExW(key.get(), v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.text.c_str()), bytes);
    }
}

Value Display(const std::wstring& name) { return {L"DisplayName", name}; }

// Both answers are stated for every case, so a user registration that leaked into the machine's
// answer, or the reverse, would fail.
struct InstalledCase {
    const char* what;
    std::vector<std::pair<Place, std::vector<Value>>> entries;
    std::wstring query;
    bool forUser;
    bool forMachine;
};

TEST(UninstallLookup, IsInstalledFollowsPlacesAndMatchingRules)
{
    // The two names sit on either side of the length limit: 129 characters plus the terminating
    // zero make 130 and are read, one more is not.
    const std::wstring name129(129, L'x');
    const std::wstring name130(130, L'x');
    // The query may stand anywhere in the display name, but letter case counts: "Wubi" matches
    // "Quorbalin Wubi 10.3" and "wubi" does not. Only text types are read, and an entry without a
    // usable name does not stop the search for a later match.
    const InstalledCase cases[] = {
        {"user registration, text inside the name", {{Place::User, {Display(L"Quorbalin Wubi 10.3")}}}, L"Wubi", true, false},
        {"user registration, other letter case", {{Place::User, {Display(L"Quorbalin Wubi 10.3")}}}, L"wubi", false, false},
        {"machine, 64-bit view", {{Place::Machine64, {Display(L"Foo Editor")}}}, L"Foo Editor", false, true},
        {"machine, only the 32-bit view", {{Place::Machine32, {Display(L"Bar Player (x86)")}}}, L"Bar Player", false, true},
        {"nothing registered", {}, L"Bar", false, false},
        {"empty text matches nothing", {{Place::User, {Display(L"Any")}}, {Place::Machine64, {Display(L"Any")}}}, L"", false, false},
        {"129 characters are read", {{Place::User, {Display(name129)}}}, L"xxx", true, false},
        {"130 characters are not read", {{Place::User, {Display(name130)}}}, L"xxx", false, false},
        {"display name that is a number", {{Place::User, {{L"DisplayName", L"", REG_DWORD}}}}, L"", false, false},
        {"display name of another type is skipped", {{Place::User, {{L"DisplayName", L"Baz", REG_BINARY}}}}, L"Baz", false, false},
        {"expandable text counts", {{Place::User, {{L"DisplayName", L"Qux Tool", REG_EXPAND_SZ}}}}, L"Qux", true, false},
        {"stored without terminating zero", {{Place::User, {{L"DisplayName", L"Zed", REG_SZ, false}}}}, L"Zed", true, false},
        {"entry without a name, then a match",
         {{Place::User, {{L"Publisher", L"Nobody"}}}, {Place::User, {Display(L"Later Match")}}}, L"Later", true, false},
    };
    for (const InstalledCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sandbox for each case keeps the registrations of one row out of the next.
        qbtest::RegistrySandbox sandbox;
        int n = 0;
        // The running number gives each registration its own key, {entry-0}, {entry-1} and so on,
        // so two in the same place do not overwrite each other.
        for (const auto& [place, values] : c.entries) WriteEntry(place, L"{entry-" + std::to_wstring(n++) + L"}", values);
        EXPECT_EQ(c.forUser, IsInstalledForUser(c.query));
        EXPECT_EQ(c.forMachine, IsInstalledForMachine(c.query));
    }
}

TEST(UninstallLookup, ValueLookupReadsTheMatchingRegistration)
{
    struct Entry {
        Place place;
        std::wstring subkey;
        std::vector<Value> values;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool user;  // which lookup
        std::wstring valueName;
        bool found;
        std::wstring value;
    };
    // One character over the limit, this time for the value that is read rather than for the
    // display name.
    const std::wstring long130(130, L'p');
    // Within one list the first matching registration decides, even if it lacks the value and a
    // later match has it. Between the machine's lists the search does go on: the 32-bit list is
    // asked when the 64-bit one yields no value, and the 64-bit one wins when both have it.
    const Case cases[] = {
        {"user value", {{Place::User, L"A", {Display(L"Foo Wubi"), {L"UninstallString", L"C:\\Wubi\\uninst.exe"}}}},
         true, L"UninstallString", true, L"C:\\Wubi\\uninst.exe"},
        {"first match lacks the value: the place answers no",
         {{Place::User, L"A", {Display(L"Foo Wubi")}},
          {Place::User, L"B", {Display(L"Foo Wubi"), {L"UninstallString", L"C:\\b.exe"}}}},
         true, L"UninstallString", false, L""},
        {"value too long is not read", {{Place::User, L"A", {Display(L"Foo"), {L"UninstallString", long130}}}},
         true, L"UninstallString", false, L""},
        {"machine: 64-bit view lacks it, 32-bit view has it",
         {{Place::Machine64, L"A", {Display(L"Foo")}},
          {Place::Machine32, L"A", {Display(L"Foo"), {L"DisplayIcon", L"C:\\Foo\\foo.exe,0"}}}},
         false, L"DisplayIcon", true, L"C:\\Foo\\foo.exe,0"},
        {"machine: 64-bit view answers first",
         {{Place::Machine64, L"A", {Display(L"Foo"), {L"DisplayIcon", L"C:\\x64\\foo.exe"}}},
          {Place::Machine32, L"A", {Display(L"Foo"), {L"DisplayIcon", L"C:\\x86\\foo.exe"}}}},
         false, L"DisplayIcon", true, L"C:\\x64\\foo.exe"},
        {"user lookup ignores the machine", {{Place::Machine64, L"A", {Display(L"Foo"), {L"DisplayIcon", L"C:\\f"}}}},
         true, L"DisplayIcon", false, L""},
        {"machine lookup ignores the user", {{Place::User, L"A", {Display(L"Foo"), {L"DisplayIcon", L"C:\\f"}}}},
         false, L"DisplayIcon", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::RegistrySandbox sandbox;
        for (const Entry& e : c.entries) WriteEntry(e.place, e.subkey, e.values);
        std::wstring out;
        // Every display name in the table contains "Foo", so the outcome depends on place and
        // value alone.
        bool found = c.user ? FindUninstallValueForUser(L"Foo", c.valueName, out)
                            : FindUninstallValueForMachine(L"Foo", c.valueName, out);
        EXPECT_EQ(c.found, found);
        // On failure only the return value is checked; the output text is left unspecified.
        if (c.found) {
            EXPECT_EQ(c.value, out);
        }
    }
}

TEST(UninstallLookup, HasServiceIgnoresLetterCase)
{
    qbtest::RegistrySandbox sandbox;
    qb::UniqueRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\QbUpdateSvc", 0,
                                             nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr));
    // Letter case is ignored, but the name must be complete: "QbUpdate" is only the beginning of
    // the service's name and finds nothing, as does an empty name.
    EXPECT_TRUE(HasService(L"QbUpdateSvc"));
    EXPECT_TRUE(HasService(L"qbupdatesvc"));
    EXPECT_FALSE(HasService(L"QbUpdate"));
    EXPECT_FALSE(HasService(L""));
}

TEST(UninstallLookup, ParseNameCount)
{
    struct Case {
        const wchar_t* text;
        bool ok;
        const wchar_t* name;
        int count;
    } cases[] = {
        {L"chrome.exe*2", true, L"chrome.exe", 2}, {L"a*b*3", false, L"", 0}, {L"*3", false, L"", 0},
        {L"app*0", false, L"", 0},                  {L"app*-1", false, L"", 0}, {L"app", false, L"", 0},
        {L"app*", false, L"", 0},                   {L"app*3x", false, L"", 0}, {L"app*99999999999", false, L"", 0},
    };
    // Exactly one star must separate a non-empty name from a count of at least 1, so "a*b*3",
    // "*3", "app*0" and "app*-1" are refused. Trailing characters as in "app*3x" fail too, and so
    // does 99999999999, which is beyond the int limit of 2147483647.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        std::wstring name;
        int count = 0;
        EXPECT_EQ(c.ok, ParseNameCount(c.text, &name, &count));
        // Name and count are examined only after success, so the table's values for refused texts
        // carry no promise.
        if (c.ok) {
            EXPECT_EQ(c.name, name);
            EXPECT_EQ(c.count, count);
        }
    }
}

} // namespace
