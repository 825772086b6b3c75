/*
 * Checks the settings record as bytes in a shared mapping, as values reached by id through
 * CShareConfigManager, and as keys in INI files. Each test gets a fresh record and a second buffer
 * with the same defaults; it changes settings or reloads them, then compares the two byte by byte
 * or reads the files back. Config.ini holds the values, while Related.ini holds flags that a save
 * raises and a reload clears. The load tests address fields by offset and the save tests by id.
 * The last test attaches further configuration objects and follows window positions into them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "RepairTestUtil.h"
#include "repair/model/ShareConfigManager.h"

using namespace qb::repair;
using repairtest::IniValue;

namespace {

class SettingsModel : public ::testing::Test {
protected:
    // The order matters: the Config folder must exist before an INI file can be written, and the
    // manager works on the variables object through a plain pointer. IsShared is asserted because
    // Record() reads the mapping itself.
    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectoryW((root.Path() + L"Config").c_str(), nullptr));
        SharedRecordOptions options;
        options.version = repairtest::UniqueVersion();
        options.tempFolder = root.Path();
        variables = std::make_unique<CShareVariableManager>(options);
        manager = std::make_unique<CShareConfigManager>(variables.get());
        ASSERT_TRUE(manager->InitSettings(root.Path(), L"C:\\unused\\"));
        ASSERT_TRUE(variables->IsShared());
        FillRecordDefaults(expected.data);
    }

    std::wstring ConfigIni() const { return root.Path() + L"Config\\Config.ini"; }
    std::wstring RelatedIni() const { return root.Path() + L"Config\\Related.ini"; }
    // Points straight into the mapping, so it shows each change at once and must not be used after
    // variables is gone.
    const uint8_t* Record() const { return variables->Mapping().View(); }

    // Stops at the first difference, since one misplaced field could otherwise report hundreds of
    // bytes. The offset in the message leads to the field.
    void ExpectRecordMatches()
    {
        for (size_t i = 0; i < kSettingsRecordSize; ++i)
            ASSERT_EQ(expected.data[i], Record()[i]) << "first difference at offset " << i;
    }

    qbtest::TempFolder root;
    // Declared before manager, which keeps a plain pointer to it; members are destroyed in reverse
    // order, so the manager goes first.
    std::unique_ptr<CShareVariableManager> variables;
    std::unique_ptr<CShareConfigManager> manager;
    // Starts as the defaults. A test that changes fields on purpose makes the same change here
    // before it compares.
    SettingsRecordBuffer expected;
};

// The size is the field's whole capacity in bytes, not in characters: 20 bytes are ten UTF-16
// units, the terminator included.
std::wstring FieldText(const uint8_t* record, size_t offset, size_t bytes)
{
    return ReadFieldText(record + offset, bytes);
}

TEST_F(SettingsModel, FreshRecordHoldsTheDefaults)
{
    ExpectRecordMatches();
    EXPECT_EQ(1, Record()[83]);  // unnamed fields carry their own defaults
    // The expected buffer comes from FillRecordDefaults itself, so these literals are what ties
    // single defaults to fixed values.
    EXPECT_EQ(L"#cccccc", FieldText(Record(), 452, 20));
    EXPECT_EQ(L"宋体", std::wstring(manager->GetShareText(147)));
    EXPECT_EQ(-1, manager->GetShareValue(134));
    EXPECT_EQ(6, manager->GetShareValue(144));
    EXPECT_EQ(2, manager->GetDefaultValue(119));
    ASSERT_NE(nullptr, manager->GetShareHotKey(167));
    EXPECT_EQ(L"Ctrl+`", ReadFieldText(manager->GetShareHotKey(167)->value, 100));
    // onFlag points at the hot key's on/off byte, which is stored apart from its text.
    EXPECT_EQ(1, *manager->GetShareHotKey(167)->onFlag);
    EXPECT_EQ(25u, manager->GetShareHotKeys().size());
}

// One row per line of the file: what the loader must make of it.
struct LoadCase {
    const wchar_t* section;
    const wchar_t* line;  // key=value as written in the file
    size_t offset;
    // Chooses the comparison when expectedText is null: 4 means a 32-bit integer, anything else a
    // single byte.
    size_t bytes;
    const wchar_t* expectedText;  // for text fields
    int expectedNumber;           // for byte and int fields
};

// Numbers and texts fail in different ways. 300 is 0x12C, so a byte field keeps 0x2C = 44, while
// 99999999999 does not fit an int and is dropped whole. Only -1 means absent, so -5 is loaded as
// it stands. In texts the word "nothing" plays that part, as the CnFontName and UseKJChatGPT rows
// show. In the emoji row "#abcdefg" fills eight of nine places; only half the pair would fit, so
// both halves go.
const LoadCase kLoadCases[] = {
    {L"Setting", L"IsHiddenStatus=1", 48, 1, nullptr, 1},
    {L"Setting", L"IsUsePyFuzzy=-1", 0, 1, nullptr, 0},            // "-1" means absent
    {L"Setting", L"SyncUserMB=abc", 2, 1, nullptr, 1},             // no number: default kept
    {L"Setting", L"SyncUserCfg=", 5, 1, nullptr, 1},               // empty: default kept
    {L"Setting", L"ShowCandWordNum=12ab", 52, 1, nullptr, 12},     // parsing stops at the first non-digit
    {L"Setting", L"CandFontSize=300", 55, 1, nullptr, 300 & 0xFF}, // cut to the byte
    {L"Setting", L"GaoFPAdjust=  7", 56, 1, nullptr, 7},
    {L"Setting", L"SymbolLibWndLeftPos=-5", 156, 4, nullptr, -5},
    {L"Setting", L"CharFaceWndLeftPos=2147483647", 164, 4, nullptr, 2147483647},
    {L"Setting", L"Choose23CandWord=-1", 184, 4, nullptr, 0},
    {L"Setting", L"WordPostionKey=99999999999", 188, 4, nullptr, 0},  // out of range: not a number
    {L"Setting", L"EnFontName=Tahoma", 212, 100, L"Tahoma", 0},
    {L"Setting", L"CnFontName=nothing", 312, 100, L"宋体", 0},
    {L"Setting", L"CompColor=#123456789012345", 412, 20, L"#12345678", 0},  // cut to 9 characters
    // the cut would fall inside the emoji's surrogate pair: the pair goes whole
    {L"Setting", L"OtherCandColor=#abcdefg\U0001F600", 472, 20, L"#abcdefg", 0},
    {L"Setting", L"UseHengShortCutKey=X", 492, 20, L"X", 0},
    {L"HotKey", L"UseKJWbWord=Ctrl+Alt+W", 1692, 100, L"Ctrl+Alt+W", 0},
    {L"HotKey", L"IsKJWbWord=1", 121, 1, nullptr, 1},
    {L"HotKey", L"IsKJSysMenu=0", 132, 1, nullptr, 0},
    {L"HotKey", L"IsKJSkinBox=-1", 145, 1, nullptr, 0},
    {L"HotKey", L"IsKJPrintScreen=x", 141, 1, nullptr, 1},
    {L"HotKey", L"UseKJChatGPT=nothing", 2892, 100, L"Ctrl+Shift+G", 0},
    {L"HotKey", L"UseKJUserPage=Alt+U", 2692, 100, L"Alt+U", 0},
};

TEST_F(SettingsModel, ReloadLoadsEveryKindAndKeepsDefaultsForWhatDoesNotParse)
{
    std::wstring ini;
    // Rows are gathered by section so that each header appears once; the private-profile functions
    // read only the first section of a given name.
    for (const wchar_t* section : {L"Setting", L"HotKey"}) {
        ini += L"[" + std::wstring(section) + L"]\r\n";
        for (const auto& c : kLoadCases)
            if (wcscmp(c.section, section) == 0) ini += std::wstring(c.line) + L"\r\n";
    }
    ASSERT_TRUE(repairtest::WriteUtf16File(ConfigIni(), ini));
    manager->ReloadSettings();

    for (const auto& c : kLoadCases) {
        SCOPED_TRACE(c.line);
        if (c.expectedText) {
            EXPECT_EQ(c.expectedText, FieldText(Record(), c.offset, c.bytes));
            // Each field that was checked is copied into the expected buffer, so the comparison of
            // the whole record at the end finds any byte changed beyond the listed ones.
            StoreFieldText(expected.data + c.offset, c.bytes, c.expectedText);
        } else if (c.bytes == 4) {
            EXPECT_EQ(c.expectedNumber, ReadInt32(Record() + c.offset));
            WriteInt32(expected.data + c.offset, c.expectedNumber);
        } else {
            EXPECT_EQ(c.expectedNumber, Record()[c.offset]);
            expected.data[c.offset] = static_cast<uint8_t>(c.expectedNumber);
        }
    }
    // A cut text is terminated inside its field.
    EXPECT_EQ(0, reinterpret_cast<const wchar_t*>(Record() + 412)[9]);
    // Everything the file does not name, the unnamed fields included, is unchanged.
    ExpectRecordMatches();
    // No Related.ini existed before, so the reload writes the flag even when there was nothing to
    // clear.
    EXPECT_EQ(L"0", IniValue(RelatedIni(), L"SetModify", L"ModifySetConfig"));
}

// A missing Config.ini is not an error: the record stays as it was, and the pending flag is still
// reset from 1 to 0.
TEST_F(SettingsModel, ReloadWithoutAFileKeepsDefaultsAndClearsTheFlag)
{
    ASSERT_TRUE(repairtest::WriteUtf16File(RelatedIni(), L"[SetModify]\r\nModifySetConfig=1\r\n"));
    manager->ReloadSettings();
    ExpectRecordMatches();
    EXPECT_EQ(L"0", IniValue(RelatedIni(), L"SetModify", L"ModifySetConfig"));
}

// The local block is a private copy that takes over shared values at a reload. Setting 141 to 77
// in the shared record therefore shows up locally only after ReloadSettings, and a local change
// never travels back.
TEST_F(SettingsModel, ReloadRefreshesTheLocalBlock)
{
    EXPECT_EQ(0, manager->GetLocalValue(141));
    ASSERT_TRUE(manager->SetShareValue(141, 77));
    manager->ReloadSettings();
    EXPECT_EQ(77, manager->GetLocalValue(141));
    EXPECT_TRUE(manager->SetLocalValue(142, 5));
    EXPECT_EQ(5, manager->GetLocalValue(142));
    EXPECT_EQ(0, manager->GetShareValue(142));  // the local block is private
    // Not every shared id has a place in the local block; 76 exists in the record but is refused
    // here.
    EXPECT_FALSE(manager->SetLocalValue(76, 1));
}

struct SaveCase {
    int id;
    int number;            // used when text is null
    const wchar_t* text;
    const wchar_t* key;    // expected key in "Setting"; null: nothing written
    const wchar_t* value;
};

// 0x1FF is 511, and its low byte is 255, which is what the file must show. The last three rows can
// be set in the record but have no key, so saving them must fail.
const SaveCase kSaveCases[] = {
    {76, 0, nullptr, L"IsHiddenStatus", L"0"},
    {77, 1, nullptr, L"IsHiddenStatusToTray", L"1"},
    {101, 0x1FF, nullptr, L"CandFontSize", L"255"},  // a byte setting keeps the low byte
    {134, -7, nullptr, L"SymbolLibWndLeftPos", L"-7"},
    {146, 0, L"Tahoma", L"EnFontName", L"Tahoma"},
    {84, 1, nullptr, nullptr, nullptr},   // a byte without a key
    {140, 3, nullptr, nullptr, nullptr},  // an int without a key
    {154, 0, L"x", nullptr, nullptr},     // a text without a key
};

TEST_F(SettingsModel, SaveShareValueWritesOneSettingAndRaisesTheFlags)
{
    const wchar_t* flags[] = {L"ModifySetConfig", L"ModifySetConfig64", L"TempModifySetConfig",
                              L"TempModifySetConfig64"};
    for (const auto& c : kSaveCases) {
        SCOPED_TRACE(c.id);
        // Both files are removed for each row, so the keys and flags found afterwards were written
        // by this save alone.
        DeleteFileW(ConfigIni().c_str());
        DeleteFileW(RelatedIni().c_str());
        if (c.text)
            ASSERT_TRUE(manager->SetShareText(c.id, c.text));
        else
            ASSERT_TRUE(manager->SetShareValue(c.id, c.number));
        EXPECT_EQ(c.key != nullptr, manager->SaveShareValue(c.id));
        if (!c.key) {
            // A refused save must leave no trace, not even an empty file or a raised flag.
            EXPECT_FALSE(repairtest::FileExists(ConfigIni()));
            EXPECT_FALSE(repairtest::FileExists(RelatedIni()));
            continue;
        }
        EXPECT_EQ(c.value, IniValue(ConfigIni(), L"Setting", c.key));
        for (const wchar_t* flag : flags) EXPECT_EQ(L"1", IniValue(RelatedIni(), L"SetModify", flag)) << flag;
        // Saving a plain setting must not announce a change of hot keys.
        EXPECT_EQ(L"<absent>", IniValue(RelatedIni(), L"SetModify", L"ModifyHotKey"));
    }
    // A text with a line break is never written: it would add keys of its own.
    DeleteFileW(ConfigIni().c_str());
    // The record itself accepts the line break; only the save refuses it. Written out, the second
    // line would become a key of its own and set IsHiddenStatus.
    ASSERT_TRUE(manager->SetShareText(146, L"Arial\r\nIsHiddenStatus=1"));
    EXPECT_FALSE(manager->SaveShareValue(146));
    EXPECT_EQ(L"<absent>", IniValue(ConfigIni(), L"Setting", L"IsHiddenStatus"));
    EXPECT_EQ(L"<absent>", IniValue(ConfigIni(), L"Setting", L"EnFontName"));

    EXPECT_FALSE(manager->SaveShareValue(999));
    EXPECT_FALSE(manager->SetShareValue(999, 1));
    // An unknown id reads as 0, which looks the same as a stored 0; only the setters and the text
    // getter tell the difference.
    EXPECT_EQ(0, manager->GetShareValue(999));
    EXPECT_EQ(nullptr, manager->GetShareText(999));
}

TEST_F(SettingsModel, TextsThatDoNotFitAreRefused)
{
    // CompColor holds 20 bytes: nine characters and the terminator.
    EXPECT_TRUE(manager->SetShareText(148, L"#12345678"));
    EXPECT_EQ(L"#12345678", std::wstring(manager->GetShareText(148)));
    EXPECT_FALSE(manager->SetShareText(148, L"#123456789"));
    EXPECT_EQ(L"#12345678", std::wstring(manager->GetShareText(148)));  // unchanged

    const wchar_t text[] = L"abcdefghijkl";
    // The count is in bytes: 6 bytes are three characters. 20 bytes would fill the field and leave
    // no room for the terminator, and odd or negative counts are refused before anything is
    // changed.
    EXPECT_TRUE(manager->SetShareTextN(148, text, 6));   // three characters
    EXPECT_EQ(L"abc", std::wstring(manager->GetShareText(148)));
    EXPECT_FALSE(manager->SetShareTextN(148, text, 20)); // ten characters: no room for the terminator
    EXPECT_FALSE(manager->SetShareTextN(148, text, 5));  // half a character
    EXPECT_FALSE(manager->SetShareTextN(148, text, -2));
    EXPECT_FALSE(manager->SetShareText(148, nullptr));
    EXPECT_EQ(L"abc", std::wstring(manager->GetShareText(148)));

    // The font name field has 100 bytes, or 50 units, so 49 characters and the terminator are the
    // most it takes.
    EXPECT_FALSE(manager->SetSpareText(146, std::wstring(50, L'x').c_str()));
    EXPECT_TRUE(manager->SetSpareText(146, std::wstring(49, L'x').c_str()));
    EXPECT_EQ(L"Arial", std::wstring(manager->GetShareText(146)));  // spare and shared are apart
}

TEST_F(SettingsModel, ResetToDefaultsRestoresAndWritesEverything)
{
    // One change of each kind, a byte, an int, two texts and a hot key, so that no kind can be
    // left out of the reset unnoticed.
    ASSERT_TRUE(manager->SetShareValue(76, 1));
    ASSERT_TRUE(manager->SetShareValue(135, 44));
    ASSERT_TRUE(manager->SetShareText(146, L"Tahoma"));
    ASSERT_TRUE(manager->SetShareText(148, L"#000000"));
    // The entry's pointers lead straight into the record, so the two writes below change it
    // without going through a setter.
    const SettingEntry* hotkey = manager->GetShareHotKey(160);
    ASSERT_NE(nullptr, hotkey);
    *hotkey->onFlag = 1;
    StoreFieldText(hotkey->value, hotkey->capacity, L"Alt+Q");

    manager->ResetToDefaults();

    ExpectRecordMatches();
    EXPECT_EQ(L"Arial", IniValue(ConfigIni(), L"Setting", L"EnFontName"));
    EXPECT_EQ(L"#cccccc", IniValue(ConfigIni(), L"Setting", L"CompColor"));
    EXPECT_EQ(L"0", IniValue(ConfigIni(), L"Setting", L"IsHiddenStatus"));
    EXPECT_EQ(L"-1", IniValue(ConfigIni(), L"Setting", L"SymbolLibWndTopPos"));
    EXPECT_EQ(L"宋体", IniValue(ConfigIni(), L"Setting", L"CnFontName"));
    // Hot keys belong to their own section, and the reset must not write them under "Setting" as
    // well.
    EXPECT_EQ(L"<absent>", IniValue(ConfigIni(), L"Setting", L"UseKJWbWord"));
    EXPECT_EQ(L"0", IniValue(ConfigIni(), L"HotKey", L"IsKJWbWord"));
    EXPECT_EQ(L"Ctrl+Shift+W", IniValue(ConfigIni(), L"HotKey", L"UseKJWbWord"));
    EXPECT_EQ(L"1", IniValue(ConfigIni(), L"HotKey", L"IsKJSysMenu"));
    // An empty default is still written, as a key without a value; a missing key would give
    // "<absent>".
    EXPECT_EQ(L"", IniValue(ConfigIni(), L"HotKey", L"UseKJUserPage"));
    // A reset raises the four hot-key flags along with the four that saving a single setting
    // raises.
    for (const wchar_t* flag : {L"ModifySetConfig", L"ModifySetConfig64", L"TempModifySetConfig",
                                L"TempModifySetConfig64", L"ModifyHotKey", L"ModifyHotKey64", L"TempModifyHotKey",
                                L"TempModifyHotKey64"})
        EXPECT_EQ(L"1", IniValue(RelatedIni(), L"SetModify", flag)) << flag;

    // What was written loads back into the same record.
    manager->ReloadSettings();
    // The positions written as -1 survive the round trip because -1 is read as absent, which
    // leaves their default, also -1, in place.
    ExpectRecordMatches();
}

} // namespace

#include <iterator>

#include "foundation/ShareConfig.h"
#include "repair/model/RepairConfigure.h"

namespace {

// The copy takes place during ReloadSettings, so UseConfigs has to come first. The file gives each
// position a different value, 11 to 15, so two swapped slots would show.
TEST_F(SettingsModel, ReloadCopiesTheWindowPositionsIntoTheProcessConfiguration)
{
    ASSERT_TRUE(repairtest::WriteUtf16File(
        ConfigIni(), L"[Setting]\r\nCandLeftPosOfScreen=11\r\nCandTopPosOfScreen=12\r\nCompLeftPosOfScreen=13\r\n"
                     L"CompTopPosOfScreen=14\r\nMergeWndLeftPos=15\r\n"));
    CShareConfigImpl share(std::vector<ConfigKeyEntry>(std::begin(kRepairConfigKeys), std::end(kRepairConfigKeys)));
    share.Open(ConfigIni());
    CProcessConfigImpl process;
    process.Init();
    variables->UseConfigs(&share, &process);

    manager->ReloadSettings();

    // This table hides the fixture's buffer of the same name. Slots do not follow the order of the
    // keys: CandLeftPosOfScreen=11 goes to slot 14 and CandTopPosOfScreen=12 to slot 13. Slot 10
    // has no line in the file and gets -1.
    const struct {
        int slot, value;
    } expected[] = {{14, 11}, {13, 12}, {11, 13}, {12, 14}, {9, 15}, {10, -1}};  // MergeWndTopPos: its default
    for (const auto& e : expected) EXPECT_EQ(e.value, process.GetInt(e.slot)) << "slot " << e.slot;
}

} // namespace
