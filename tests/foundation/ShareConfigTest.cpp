/*
 * Checks settings kept in an ini file behind a cache, the process-wide slots, and accessors that
 * combine ini files with a registry store. A table gives each setting its id, type, place in the
 * file and default, and the tests change the file both through the object and behind its back to
 * see when the cache is refreshed. Reads may lag behind another writer for a short interval, so
 * those tests sleep before they read. Each test works in a temporary folder or a sandboxed
 * machine.
 */
#include <gtest/gtest.h>

#include "FoundationFixtures.h"
#include "foundation/BaseConfigure.h"
#include "foundation/SettingsStore.h"
#include "foundation/ShareConfig.h"

namespace {

// The ids are not positions in the table, and kUnknown has no row in it.
enum { kNumber = 10, kText = 11, kFlag = 12, kNegative = 13, kFlagOn = 14, kUnknown = 99 };

// Each row holds id, type, section, key and default. The tests treat type 1 as a number, 2 as text
// and 3 as a flag. Defaults are text and go through parsing too, so "-1" reads as the number -1.
std::vector<ConfigKeyEntry> Table()
{
    return {
        {kNumber, 1, L"Setting", L"Count", L"7"},
        {kText, 2, L"Setting", L"Skin", L"default"},
        {kFlag, 3, L"Setting", L"Enabled", L"0"},
        {kNegative, 1, L"Setting", L"Left", L"-1"},
        {kFlagOn, 3, L"HotKey", L"Active", L"1"},
    };
}

// Joins the two halves into one count of 100 ns steps, fine enough to tell two writes within a
// second apart. Returns 0 if the file cannot be examined.
ULONGLONG WriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Another writer's change is seen by reads from this long after it on.
constexpr DWORD kSeenWithinMs = 200;

// Another process's write: straight to the file, not through the object.
void ExternalWrite(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    Sleep(20);  // let the file's timestamp move on
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, path.c_str()));
}

class ShareConfigTest : public ::testing::Test {
protected:
    std::wstring Ini() const { return temp / L"Config.ini"; }
    void WriteIni(const std::string& body) { ASSERT_TRUE(qbtest::WriteTextFile(Ini(), body)); }

    // Declared before config, so that config is destroyed first and the folder is removed after
    // it.
    qbtest::TempFolder temp;
    CShareConfigImpl config{Table()};
};

TEST_F(ShareConfigTest, MissingFileReadsTableDefaults)
{
    config.Open(Ini());
    EXPECT_EQ(7, config.GetInt(kNumber, false));
    EXPECT_EQ(-1, config.GetInt(kNegative, false));
    std::wstring text;
    config.GetString(text, kText, false);
    EXPECT_EQ(L"default", text);
    EXPECT_FALSE(config.GetBool(kFlag, false));
    EXPECT_TRUE(config.GetBool(kFlagOn, false));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Ini().c_str())) << "reading creates nothing";
}

TEST_F(ShareConfigTest, ValuesAreParsedByTableType)
{
    struct Case {
        const char* stored;
        int id;
        int number;
        bool flag;
    } cases[] = {
        {"Count=42", kNumber, 42, false},
        {"Count=12ab", kNumber, 12, false},
        {"Count=abc", kNumber, 7, false},  // not a number: the table default
        {"Count=", kNumber, 7, false},
        {"Count=99999999999", kNumber, 7, false},
        {"Enabled=5", kFlag, 5, true},
        {"Enabled=0", kFlag, 0, false},
        {"Enabled=-1", kFlag, -1, false},
        {"Enabled=yes", kFlag, 0, false},
    };
    // Leading digits count, so 12ab gives 12, while text without a number, or one too large such
    // as 99999999999, gives the default 7. A flag is true only above zero: 5 is true, and -1 stays
    // readable as -1 but is false. Each case opens a new object, so no cached value carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteIni(std::string("[Setting]\r\n") + c.stored + "\r\n");
        CShareConfigImpl fresh(Table());
        fresh.Open(Ini());
        EXPECT_EQ(c.number, fresh.GetInt(c.id, false));
        EXPECT_EQ(c.flag, fresh.GetBool(c.id, false));
    }
}

TEST_F(ShareConfigTest, RereadsAfterAnotherWriterChangesTheFile)
{
    WriteIni("[Setting]\r\nCount=1\r\nSkin=blue\r\n");
    config.Open(Ini());
    ASSERT_EQ(1, config.GetInt(kNumber, false));

    ExternalWrite(Ini(), L"Setting", L"Count", L"2");
    ExternalWrite(Ini(), L"Setting", L"Skin", L"red");
    Sleep(kSeenWithinMs);
    EXPECT_EQ(2, config.GetInt(kNumber, false));
    EXPECT_EQ(7, config.GetInt(kNumber, true)) << "defaults never reload";
    std::wstring text;
    config.GetString(text, kText, false);
    EXPECT_EQ(L"red", text);
    // Two outside writes cost one reload, because both were made before the next look at the file.
    EXPECT_EQ(1u, config.ReloadCount());

    // Same length, same second: still seen.
    ExternalWrite(Ini(), L"Setting", L"Count", L"3");
    // Only the digit changed, so the file's size cannot give the write away.
    Sleep(kSeenWithinMs);
    EXPECT_EQ(3, config.GetInt(kNumber, false));
}

// The input method saves the file by writing a new one and renaming it over the
// old: that must succeed while we hold the settings, and the new values are seen.
TEST_F(ShareConfigTest, AnotherWritersAtomicSaveSucceedsAndIsSeen)
{
    WriteIni("[Setting]\r\nCount=1\r\nSkin=blue\r\n");
    config.Open(Ini());
    ASSERT_EQ(1, config.GetInt(kNumber, false));
    const std::wstring fresh = temp / L"Config.ini.new";
    for (int round = 2; round <= 4; ++round) {
        SCOPED_TRACE(round);
        std::wstring text;
        // Puts a read right before the save, when a file handle kept open by the object would be
        // most likely to block the rename.
        config.GetString(text, kText, false);  // reads just before the save
        Sleep(20);
        ASSERT_TRUE(qbtest::WriteTextFile(fresh, "[Setting]\r\nCount=" + std::to_string(round) + "\r\nSkin=red\r\n"));
        // Replacing the file fails while someone holds it open without sharing deletion, so
        // success shows that no such handle is left.
        EXPECT_TRUE(MoveFileExW(fresh.c_str(), Ini().c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
        Sleep(kSeenWithinMs);
        EXPECT_EQ(round, config.GetInt(kNumber, false));
    }
    // Nothing of ours keeps the file open: it can be opened exclusively and deleted.
    HANDLE exclusive = CreateFileW(Ini().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    // Sharing mode 0 makes this open fail if any other handle to the file is open, even one that
    // only reads.
    EXPECT_NE(INVALID_HANDLE_VALUE, exclusive) << GetLastError();
    if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
    EXPECT_TRUE(DeleteFileW(Ini().c_str()));
    // A deleted file's name can stay taken until its last handle closes, so writing it anew at
    // once is a further check that none is open.
    EXPECT_TRUE(qbtest::WriteTextFile(Ini(), "[Setting]\r\nCount=9\r\n")) << "the name is free again at once";
}

// A write looks at the file first, however recently a read did: another
// writer's change just before it is not lost from the cache.
TEST_F(ShareConfigTest, WriteRightAfterAnotherWritersChangeKeepsIt)
{
    WriteIni("[Setting]\r\nCount=1\r\nSkin=blue\r\n");
    config.Open(Ini());
    ASSERT_EQ(1, config.GetInt(kNumber, false));
    ExternalWrite(Ini(), L"Setting", L"Skin", L"red");
    // There is no sleep before this on purpose. If the write did not reread first, its own new
    // timestamp could be taken as the known state, and the outside change to red would stay hidden
    // behind the cached blue.
    config.SetInt(kNumber, 5);
    std::wstring text;
    config.GetString(text, kText, false);
    EXPECT_EQ(L"red", text);
    EXPECT_EQ(5, config.GetInt(kNumber, false));
}

TEST_F(ShareConfigTest, NoticesAReplacedFile)
{
    WriteIni("[Setting]\r\nCount=1\r\n");
    config.Open(Ini());
    ASSERT_EQ(1, config.GetInt(kNumber, false));
    // Another program deletes the file and writes a new one in its place.
    ASSERT_TRUE(DeleteFileW(Ini().c_str()));
    // The last value read stays in force. Falling back to the table would give 7 here.
    EXPECT_EQ(1, config.GetInt(kNumber, false)) << "a missing file changes nothing";
    Sleep(20);
    WriteIni("[Setting]\r\nCount=8\r\n");
    Sleep(250);  // past the interval after which the path itself is examined
    EXPECT_EQ(8, config.GetInt(kNumber, false));
}

TEST_F(ShareConfigTest, WritesOnlyOnChange)
{
    WriteIni("[Setting]\r\nCount=5\r\nSkin=blue\r\nEnabled=1\r\n");
    config.Open(Ini());
    ULONGLONG before = WriteTime(Ini());
    // Moves the clock on, so that a needless write below would get a timestamp different from the
    // saved one.
    Sleep(20);
    config.SetInt(kNumber, 5);
    config.SetBool(kFlag, true);
    // SetString returns 0 for success, also when the value is the same and nothing is written.
    EXPECT_EQ(0, config.SetString(kText, L"blue"));
    EXPECT_EQ(before, WriteTime(Ini())) << "unchanged values are not written";

    config.SetInt(kNumber, 6);
    EXPECT_NE(before, WriteTime(Ini()));
    EXPECT_EQ(0u, config.ReloadCount()) << "the object's own write is not a change";
    EXPECT_EQ(0, config.SetString(kText, L"green"));
    config.SetBool(kFlag, false);

    // A second object has no share in the first one's cache, so what it reads must have reached
    // the file.
    CShareConfigImpl other(Table());
    other.Open(Ini());
    EXPECT_EQ(6, other.GetInt(kNumber, false));
    std::wstring text;
    other.GetString(text, kText, false);
    EXPECT_EQ(L"green", text);
    EXPECT_FALSE(other.GetBool(kFlag, false));
    wchar_t raw[16];
    GetPrivateProfileStringW(L"Setting", L"Enabled", L"", raw, 16, Ini().c_str());
    // Flags are stored as the digits 0 and 1, not as words.
    EXPECT_STREQ(L"0", raw);
}

TEST_F(ShareConfigTest, NonAsciiTextInUnicodeFile)
{
    // A file kept in UTF-16 holds any text; the profile functions keep its encoding.
    ASSERT_TRUE(fixture::WriteUtf16File(Ini(), L"[Setting]\r\nSkin=蓝色\r\n"));
    config.Open(Ini());
    std::wstring text;
    config.GetString(text, kText, false);
    EXPECT_EQ(L"蓝色", text);
    EXPECT_EQ(0, config.SetString(kText, L"绿色"));
    CShareConfigImpl other(Table());
    other.Open(Ini());
    // The text variable still holds the old value, so this read has to replace it with what the
    // first object wrote.
    other.GetString(text, kText, false);
    EXPECT_EQ(L"绿色", text);
}

TEST_F(ShareConfigTest, SetIntOnFlagWritesTheCachedFlag)
{
    WriteIni("[Setting]\r\nEnabled=1\r\n");
    config.Open(Ini());
    // Only the cached number becomes 0; the cached flag is still true from Enabled=1. The row's
    // type is flag, so the flag decides the text for the file: GetInt then returns 0 while the
    // file says 1.
    config.SetInt(kFlag, 0);
    EXPECT_EQ(0, config.GetInt(kFlag, false));
    wchar_t raw[16];
    GetPrivateProfileStringW(L"Setting", L"Enabled", L"", raw, 16, Ini().c_str());
    EXPECT_STREQ(L"1", raw) << "the text written is chosen by the table's type";
}

TEST_F(ShareConfigTest, IdsOutsideTheTableAreInert)
{
    WriteIni("[Setting]\r\nCount=5\r\n");
    config.Open(Ini());
    std::string before = qbtest::ReadTextFile(Ini());
    // Covers an id without a row, a negative one and large ones, so lookups must not use an id as
    // an index unchecked.
    for (int id : {static_cast<int>(kUnknown), -1, 208, 100000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(0, config.GetInt(id, false));
        EXPECT_EQ(0, config.GetInt(id, true));
        EXPECT_FALSE(config.GetBool(id, false));
        // Starts with some text to show that an unknown id clears the output instead of leaving it
        // as it was.
        std::wstring text = L"x";
        config.GetString(text, id, true);
        EXPECT_EQ(L"", text);
        config.SetInt(id, 3);
        config.SetBool(id, true);
        config.SetString(id, L"t");
    }
    // Compares the whole file, so a setter that added a new key for an unknown id would be noticed
    // too.
    EXPECT_EQ(before, qbtest::ReadTextFile(Ini()));
}

TEST_F(ShareConfigTest, FailedWriteIsReported)
{
    std::wstring missingFolder = temp / L"no-such-folder\\Config.ini";
    config.Open(missingFolder);
    // The profile functions do not create a missing folder, so the write fails, and a nonzero
    // result passes that on to the caller.
    EXPECT_NE(0, config.SetString(kText, L"other"));
}

TEST_F(ShareConfigTest, LongValuesAreReadWhole)
{
    // Longer than common fixed buffers of 260 or 1024 characters, so a value cut to such a size
    // would show as a shorter text.
    std::string longSkin(1500, 's');
    WriteIni("[Setting]\r\nSkin=" + longSkin + "\r\n");
    config.Open(Ini());
    std::wstring text;
    config.GetString(text, kText, false);
    EXPECT_EQ(longSkin.size(), text.size());
}

TEST(ShareConfigSingleton, InstalledTableIsUsed)
{
    qbtest::TempFolder temp;
    ASSERT_TRUE(qbtest::WriteTextFile(temp / L"Config.ini", "[Setting]\r\nUserID=u1\r\n"));
    // Static because the singleton outlives this test and the table should still exist if it is
    // used later.
    static const ConfigKeyEntry kProgramTable[] = {{155, 2, L"Setting", L"UserID", L""}};
    // The table is installed before the instance is fetched and opened, since id 155 means nothing
    // without its row. The 1 is the number of rows.
    InstallShareConfigKeyTable(kProgramTable, 1);
    CShareConfig* config = CShareConfig::GetInstance();
    ASSERT_EQ(config, CShareConfig::GetInstance());
    // Unlike SetString, which returns 0 for success, Open returns 1.
    EXPECT_EQ(1, config->Open(temp / L"Config.ini"));
    std::wstring id;
    config->GetString(id, 155, false);
    EXPECT_EQ(L"u1", id);
}

TEST(ProcessConfig, StartsInitialised)
{
    // These slots are addressed by number alone, with neither table nor file behind them. Some
    // start with set values: 1 is false and 19 is true before anything is written.
    CProcessConfig* config = CProcessConfig::GetInstance();
    EXPECT_FALSE(config->GetBool(1));
    EXPECT_TRUE(config->GetBool(19));
    config->SetInt(5, 9);
    EXPECT_EQ(9, config->GetInt(5));
    config->SetString(0, L"x");
    std::wstring text;
    config->GetString(text, 0);
    EXPECT_EQ(L"x", text);
    config->SetInt(20, 1);  // outside the slots: ignored
    // 19 is still a usable slot and 20 is not. Reading outside gives 0, as does a negative id.
    EXPECT_EQ(0, config->GetInt(20));
    EXPECT_EQ(0, config->GetInt(-1));
}

// The configuration object's accessors and the registry store.
class InfoAccessors : public ::testing::Test {
protected:
    // Points the three ini paths into the sandboxed machine before each test, so that the
    // accessors do not touch the user's own files.
    void SetUp() override
    {
        config.InfoIniPath = machine.Path(L"QuorbalinInfo.ini");
        config.UseVestigeIniPath = machine.Path(L"UseVestige.ini");
        config.UserInfoIniPath = machine.Path(L"UserInfo.ini");
    }
    // Declared before config, so the sandbox is still in place while config is destroyed.
    fixture::SandboxedMachine machine;
    CBaseUserInfoConfigure config;
};

TEST_F(InfoAccessors, StoreRoundTripAndDefaults)
{
    EXPECT_EQ(L"dflt", ReadStoreValue(L"Quorbalin", L"S", L"K", L"dflt"));
    EXPECT_EQ(L"dflt", ReadStoreValue2(L"Quorbalin", L"S", L"K", L"dflt"));
    ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"S", L"K", L"值"));
    EXPECT_EQ(L"值", ReadStoreValue(L"Quorbalin", L"S", L"K", L"dflt"));
    EXPECT_EQ(L"值", ReadStoreValue2(L"Quorbalin", L"S", L"K", L"dflt"));
    ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"S", L"Empty", L""));
    // A stored empty text is a value of its own: the default is for a missing value, not for an
    // empty one.
    EXPECT_EQ(L"", ReadStoreValue(L"Quorbalin", L"S", L"Empty", L"dflt"));
}

TEST_F(InfoAccessors, StoreValueOfWrongTypeYieldsDefault)
{
    HKEY key = nullptr;
    // Opens the store's key directly, under Software, then the product, then the section, to plant
    // values that WriteStoreValue, which takes text, is not used for.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quorbalin\\S", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    DWORD number = 5;
    RegSetValueExW(key, L"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    // A string stored without its terminating zero is still read whole.
    RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 3 * sizeof(wchar_t));
    RegCloseKey(key);
    // A REG_DWORD is not converted to text, so the caller gets the default and not "5".
    EXPECT_EQ(L"d", ReadStoreValue(L"Quorbalin", L"S", L"N", L"d"));
    // The stored 6 bytes hold exactly three characters. The reader must go by the size and not
    // search for a terminating zero.
    EXPECT_EQ(L"abc", ReadStoreValue(L"Quorbalin", L"S", L"Bare", L"d"));
}

TEST_F(InfoAccessors, ReadInfoIntSources)
{
    struct Case {
        const char* name;
        const char* file;   // null: no value in the file
        const wchar_t* store;
        int expected;
    } cases[] = {
        {"file value", "Days=30", nullptr, 30},
        {"file value with letters", "Days=12ab", nullptr, 12},
        {"file equals default: store asked", "Days=3", L"44", 44},
        {"missing in file: store asked", nullptr, L"45", 45},
        {"file differs: store not asked", "Days=9", L"46", 9},
        {"non-number takes the default", "Days=abc", nullptr, 3},
        {"store non-number takes the default", nullptr, L"zz", 3},
    };
    // A file value equal to the default cannot be told from a missing one: with default 3, Days=3
    // lets the store's 44 win, while Days=9 differs and hides the store's 46.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case stored; otherwise its 44 or 45 could answer a later case
        // that expects the default.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorbalin");
        // For a case without a file value the file is emptied, not deleted, so the previous case's
        // line is gone.
        ASSERT_TRUE(qbtest::WriteTextFile(config.InfoIniPath, c.file ? std::string("[Info]\r\n") + c.file + "\r\n" : ""));
        if (c.store) { ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"Info", L"Days", c.store)); }
        EXPECT_EQ(c.expected, config.ReadInfoInt(L"Info", L"Days", 3));
    }
}

TEST_F(InfoAccessors, WriteInfoGoesToStoreAndFile)
{
    config.WriteInfoInt(L"Info", L"Count", 17);
    EXPECT_EQ(L"17", ReadStoreValue(L"Quorbalin", L"Info", L"Count", L""));
    wchar_t raw[16];
    GetPrivateProfileStringW(L"Info", L"Count", L"", raw, 16, config.InfoIniPath.c_str());
    EXPECT_STREQ(L"17", raw);
    // The default is 0, so the 17 must come from what was written.
    EXPECT_EQ(17, config.ReadInfoInt(L"Info", L"Count", 0));
}

TEST_F(InfoAccessors, VestigeAndUserInfoFallBackToStore)
{
    ASSERT_TRUE(qbtest::WriteTextFile(config.UseVestigeIniPath, "[V]\r\nA=file\r\n"));
    ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"V", L"A", L"store"));
    ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"V", L"B", L"store"));
    // The three keys cover the order of the sources: A is in both and the file wins, B is only in
    // the store, and C is in neither and gives the default.
    EXPECT_EQ(L"file", config.ReadVestigeString(L"V", L"A", L"d"));
    EXPECT_EQ(L"store", config.ReadVestigeString(L"V", L"B", L"d"));
    EXPECT_EQ(L"d", config.ReadVestigeString(L"V", L"C", L"d"));

    // 3000 characters check that a long login value is read whole.
    std::string token(3000, 't');
    ASSERT_TRUE(qbtest::WriteTextFile(config.UserInfoIniPath, "[LoginUserInfo]\r\ntoken=" + token + "\r\n"));
    // Widening byte by byte is correct here because the token is plain ASCII.
    EXPECT_EQ(std::wstring(token.begin(), token.end()), config.ReadUserInfoString(L"LoginUserInfo", L"token", L""));
    // The user info file has no section V, so the answer comes from the same store that the
    // vestige reads fall back to.
    EXPECT_EQ(L"store", config.ReadUserInfoString(L"V", L"B", L""));
}

} // namespace
