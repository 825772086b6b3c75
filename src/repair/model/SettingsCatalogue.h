/*
 * Holds compile-time tables that turn numeric setting ids into positions inside the shared record,
 * together with the value each field starts from. Three tables divide the space: settings with an
 * id, hotkeys, and fields without an id. Together they cover bytes 0 to 3291 of the record without
 * overlap, apart from the two padding bytes at 154 and 155. The offsets are literals that must
 * match the regions of SettingsRecordLayout, so moving a row breaks the layout shared with other
 * programs. A last short list picks the ids that ReloadSettings copies into the process-local
 * block.
 */
#pragma once
// The settings catalogue: every setting of the record with its id, its key in
// "Config.ini", its kind, its place in the record and its default. The
// registries, the loader, the saver and the record initialiser all walk these
// tables; nothing else knows an offset.
#include "repair/model/SettingsRecord.h"

namespace qb::repair {

// The kind fixes how the bytes at a row's offset are read: Byte is one unsigned octet, Int is four
// bytes holding a signed little-endian number, Text is zero-terminated UTF-16. It also goes with
// the region: Byte rows lie below 154, Int rows between 156 and 211, Text rows between 212 and
// 791.
enum class SettingKind { Byte, Int, Text };

// One row describes one field. The row with id 144, for example, is the single byte at offset 52,
// stored under "ShowCandWordNum" and starting at 6. The tables fill these members by position, so
// swapping two of the same type, such as offset and bytes, would still compile and give the rows
// wrong places.
struct CatalogueRow {
    // Unique only within a kind: 1 is both the byte row IsUseWbMode and the text row
    // UseShuShortCutKey, and 2, 3 and 4 are shared between the two kinds in the same way. A new
    // row needs an id that its own kind does not use yet.
    int id;
    const wchar_t* key;  // nullptr: registered without a key, reachable by id only
    SettingKind kind;
    // Counted in bytes from the start of the record, not of the region, so the first Int row has
    // 156 and not 0.
    size_t offset;
    // Size in bytes, not characters: 1 for Byte, 4 for Int, 20 or 100 for Text. A 20-byte text has
    // room for 10 UTF-16 units, which leaves 9 beside the terminator; "#cccccc" needs 7.
    size_t bytes;
    // A Byte row needs a value from 0 to 255 here, while an Int row may be negative: ids 134 to
    // 139 start at -1.
    int defaultNumber;           // byte and int rows
    // Text rows carry a string even when they start empty, as id 154 does; nullptr marks the
    // number rows.
    const wchar_t* defaultText;  // text rows
};

// A hotkey: an on flag and a 100-byte key text in separate areas of the
// record. In section "HotKey" they are stored as "Is<name>" and "Use<name>".
struct HotkeyRow {
    int id;
    // The loader and the saver put the prefix in front of this name, so KJWbWord is stored as
    // IsKJWbWord and UseKJWbWord. Renaming it would cut the hotkey off from both values already in
    // the file.
    const wchar_t* name;
    // One byte within the byte region, from 121 to 145.
    size_t flagOffset;
    int defaultOn;
    // Start of the key text within the hotkey region, a multiple of 100 above 792. It is stated
    // per row because the order of the texts differs from the order of the flags.
    size_t textOffset;
    const wchar_t* defaultText;
};
// Gives 50 UTF-16 units, 49 of them usable beside the terminator. The 25 hotkeys take 25 * 100 =
// 2500 bytes, exactly the size of hotkeyTexts, so a larger value would run into the reserved
// region.
inline constexpr size_t kHotkeyTextBytes = 100;

// Fields that no registry names but that a fresh record still carries.
struct UnnamedFieldRow {
    // Counted from the start of the record, as in the other tables, and must not fall on a field
    // that those tables already claim.
    size_t offset;
    // The number fields here use 1 or 4 bytes and the text fields 20 or 100, terminator included.
    size_t bytes;
    int defaultNumber;
    const wchar_t* defaultText;  // non-null for a text field
};

// Rows are grouped by kind and rise by offset within a kind; ids follow no order, so find a row by
// its id and not by its index. Offsets skipped here belong elsewhere: 62, 83, 180, 452 and 592 to
// kUnnamedFields, 121 to 145 to the hotkey flags. The padding at 154 puts the ints on multiples of
// four. The last text starts at 692 and ends at 792, where the hotkey texts begin. Keys must stay
// exactly as spelled, since a corrected spelling would no longer find the value stored in the
// file.
inline constexpr CatalogueRow kSettingRows[] = {
    {65, L"IsUsePyFuzzy", SettingKind::Byte, 0, 1, 0, nullptr},
    {37, L"IsNoUseShiftCtrlSwitchCE", SettingKind::Byte, 1, 1, 0, nullptr},
    {88, L"SyncUserMB", SettingKind::Byte, 2, 1, 1, nullptr},
    {89, L"SyncUserMBPhrase", SettingKind::Byte, 3, 1, 1, nullptr},
    {90, L"SyncUserMBMake", SettingKind::Byte, 4, 1, 1, nullptr},
    {91, L"SyncUserCfg", SettingKind::Byte, 5, 1, 1, nullptr},
    {1, L"IsUseWbMode", SettingKind::Byte, 6, 1, 1, nullptr},
    {2, L"IsUsePyMode", SettingKind::Byte, 7, 1, 1, nullptr},
    {195, L"IsUseWBToTempPY", SettingKind::Byte, 8, 1, 1, nullptr},
    {3, L"IsUseYYMode", SettingKind::Byte, 9, 1, 1, nullptr},
    {4, L"IsUseBhMode", SettingKind::Byte, 10, 1, 0, nullptr},
    {5, L"IsUseYYToChMode", SettingKind::Byte, 11, 1, 0, nullptr},
    {6, L"IsEmptyCodeQueryGBKWord", SettingKind::Byte, 12, 1, 1, nullptr},
    {94, L"QueryChineseWordMode", SettingKind::Byte, 13, 1, 0, nullptr},
    {8, L"IsUseWbPegging", SettingKind::Byte, 14, 1, 1, nullptr},
    {9, L"IsUsePyPegging", SettingKind::Byte, 15, 1, 1, nullptr},
    {189, L"UseBhPeggingMode", SettingKind::Byte, 16, 1, 0, nullptr},
    {10, L"IsUseEnPegging", SettingKind::Byte, 17, 1, 0, nullptr},
    {12, L"IsUseZGPegging", SettingKind::Byte, 18, 1, 1, nullptr},
    {16, L"IsPurePyRemindWbCode", SettingKind::Byte, 19, 1, 1, nullptr},
    {17, L"IsMixWbFourCodeOnlyOutput", SettingKind::Byte, 20, 1, 1, nullptr},
    {18, L"IsMixWbFourCodeAutoOutput", SettingKind::Byte, 21, 1, 1, nullptr},
    {19, L"IsMixWbFourCodeEmptyCancel", SettingKind::Byte, 22, 1, 1, nullptr},
    {20, L"IsMixWbFourCodeStopOutput", SettingKind::Byte, 23, 1, 1, nullptr},
    {21, L"IsMixWbCodeGraduallyRemind", SettingKind::Byte, 24, 1, 1, nullptr},
    {22, L"IsPureWbCodeGraduallyRemind", SettingKind::Byte, 25, 1, 1, nullptr},
    {23, L"IsPureWbSingleInputMode", SettingKind::Byte, 26, 1, 0, nullptr},
    {24, L"IsPureWbEmptyCodeCancelInput", SettingKind::Byte, 27, 1, 1, nullptr},
    {25, L"IsPureWbFourCodeStopOutput", SettingKind::Byte, 28, 1, 1, nullptr},
    {26, L"IsPureWbFourCodeAutoOutput", SettingKind::Byte, 29, 1, 1, nullptr},
    {30, L"IsPureWbErrorCodeAlarm", SettingKind::Byte, 30, 1, 1, nullptr},
    {33, L"IsPureWbForuCodeRepeatAlarm", SettingKind::Byte, 31, 1, 0, nullptr},
    {27, L"IsPureWbFourCodeOnlyOutput", SettingKind::Byte, 32, 1, 1, nullptr},
    {28, L"WbSingleWordInput", SettingKind::Byte, 33, 1, 0, nullptr},
    {29, L"IsWBOnlySameCodeShowPhrase", SettingKind::Byte, 34, 1, 0, nullptr},
    {85, L"IsWBSameCandidateBrifeCodeMode", SettingKind::Byte, 35, 1, 0, nullptr},
    {98, L"WbSameCodeCandidateWordSortMode", SettingKind::Byte, 36, 1, 0, nullptr},
    {99, L"WbSameCandidateBriefCodeOperateMode", SettingKind::Byte, 37, 1, 0, nullptr},
    {86, L"IsNoCursorFollow", SettingKind::Byte, 38, 1, 0, nullptr},
    {205, L"IsCandRows", SettingKind::Byte, 39, 1, 0, nullptr},
    {87, L"IsNoCursorFollowOfWaiGua", SettingKind::Byte, 40, 1, 1, nullptr},
    {13, L"IsShowOutputWordSpeed", SettingKind::Byte, 41, 1, 0, nullptr},
    {31, L"IsSpaceToWord", SettingKind::Byte, 42, 1, 0, nullptr},
    {32, L"IsLetterSelectWord", SettingKind::Byte, 43, 1, 0, nullptr},
    {14, L"IsShiftInputEnInitialLetterCapital", SettingKind::Byte, 44, 1, 1, nullptr},
    {15, L"IsTransferEnOutputExistComp", SettingKind::Byte, 45, 1, 1, nullptr},
    {75, L"IsDifferentWndShowCompCand", SettingKind::Byte, 46, 1, 0, nullptr},
    {113, L"CompCandWndShowMode", SettingKind::Byte, 47, 1, 1, nullptr},
    {76, L"IsHiddenStatus", SettingKind::Byte, 48, 1, 0, nullptr},
    {77, L"IsHiddenStatusToTray", SettingKind::Byte, 49, 1, 0, nullptr},
    {78, L"IsFullScreenHiddenStatus", SettingKind::Byte, 50, 1, 1, nullptr},
    {114, L"CandWndAlignAsCompWnd", SettingKind::Byte, 51, 1, 1, nullptr},
    {144, L"ShowCandWordNum", SettingKind::Byte, 52, 1, 6, nullptr},
    {80, L"IsReSetFontStyle", SettingKind::Byte, 53, 1, 0, nullptr},
    {81, L"IsReSetFontColor", SettingKind::Byte, 54, 1, 0, nullptr},
    {101, L"CandFontSize", SettingKind::Byte, 55, 1, 16, nullptr},
    {102, L"GaoFPAdjust", SettingKind::Byte, 56, 1, 1, nullptr},
    {83, L"ShowFixPosIcon", SettingKind::Byte, 57, 1, 1, nullptr},
    {95, L"MixWbInputPosRevision", SettingKind::Byte, 58, 1, 0, nullptr},
    {96, L"PureWbInputPosRevision", SettingKind::Byte, 59, 1, 0, nullptr},
    {97, L"PurePyInputPosRevision", SettingKind::Byte, 60, 1, 0, nullptr},
    {100, L"EnterKeyUseFor", SettingKind::Byte, 61, 1, 0, nullptr},
    {119, L"ApplicationUpdate", SettingKind::Byte, 63, 1, 2, nullptr},
    {84, nullptr, SettingKind::Byte, 64, 1, 0, nullptr},
    {63, L"IsBiaoDianAutoMatch", SettingKind::Byte, 65, 1, 0, nullptr},
    {64, L"IsBJToQjSpace", SettingKind::Byte, 66, 1, 0, nullptr},
    {69, L"IsCapslockCompAnOutput", SettingKind::Byte, 67, 1, 0, nullptr},
    {120, L"AutoMakeWordSettingV1", SettingKind::Byte, 68, 1, 0, nullptr},
    {82, L"IsCnStatusUseEnPunctuation", SettingKind::Byte, 69, 1, 0, nullptr},
    {74, L"IsWebInputMode", SettingKind::Byte, 70, 1, 1, nullptr},
    {71, L"IsNumAfterOutputEnPeriod", SettingKind::Byte, 71, 1, 1, nullptr},
    {72, L"NumLaterOutputEnCommas", SettingKind::Byte, 72, 1, 0, nullptr},
    {73, L"NumBetweenOutputEnColon", SettingKind::Byte, 73, 1, 1, nullptr},
    {70, L"IsSemicolonInputMode", SettingKind::Byte, 74, 1, 0, nullptr},
    {68, L"IsKeypadInputEn", SettingKind::Byte, 75, 1, 1, nullptr},
    {67, L"IsWebMailAutoReplenish", SettingKind::Byte, 76, 1, 1, nullptr},
    {7, L"CodeFloatPegging", SettingKind::Byte, 77, 1, 1, nullptr},
    {105, L"CodePeggingPhraseAssociateMode", SettingKind::Byte, 78, 1, 0, nullptr},
    {60, L"IsPeggingAssociateAutoHideWnd", SettingKind::Byte, 79, 1, 1, nullptr},
    {106, L"PeggingAssociateAutoHideSecond", SettingKind::Byte, 80, 1, 5, nullptr},
    {107, L"UseCEToCutOverHotKeyV2", SettingKind::Byte, 81, 1, 1, nullptr},
    {112, L"AutoMakeWordSetting", SettingKind::Byte, 82, 1, 1, nullptr},
    {103, L"StatusWndTransparency", SettingKind::Byte, 84, 1, 0, nullptr},
    {104, L"CandWndTransparency", SettingKind::Byte, 85, 1, 0, nullptr},
    {193, L"AllWndTransparency", SettingKind::Byte, 86, 1, 0, nullptr},
    {34, L"IsSlashToCovertPauseMarkV2", SettingKind::Byte, 87, 1, 1, nullptr},
    {35, L"IsOppositeSlashToCovertPauseMarkV2", SettingKind::Byte, 88, 1, 1, nullptr},
    {108, L"UseCtrlNumOpenSoftKeyboard", SettingKind::Byte, 89, 1, 0, nullptr},
    {36, L"IsCandShowYYTranslate", SettingKind::Byte, 90, 1, 1, nullptr},
    {38, L"IsUseWBCustomPhrase", SettingKind::Byte, 91, 1, 1, nullptr},
    {39, L"IsUseWBUserPhrase", SettingKind::Byte, 92, 1, 1, nullptr},
    {40, L"IsUsePYCustomPhrase", SettingKind::Byte, 93, 1, 1, nullptr},
    {41, L"IsUsePYUserPhrase", SettingKind::Byte, 94, 1, 1, nullptr},
    {42, L"IsUseDYUserPhrase", SettingKind::Byte, 95, 1, 1, nullptr},
    {187, L"IsUsePositionPhrase", SettingKind::Byte, 96, 1, 1, nullptr},
    {188, L"IsUseDelUserPhrase", SettingKind::Byte, 97, 1, 1, nullptr},
    {43, L"IsUseUrlUserPhrase", SettingKind::Byte, 98, 1, 1, nullptr},
    {190, L"IsUseLUSystemPhrase", SettingKind::Byte, 99, 1, 1, nullptr},
    {196, L"IsUseDiyWbPhrase", SettingKind::Byte, 100, 1, 0, nullptr},
    {44, L"IsUseFirstLetterJianPin", SettingKind::Byte, 101, 1, 1, nullptr},
    {45, L"IsUseDynamicMakePinYinWord", SettingKind::Byte, 102, 1, 1, nullptr},
    {46, L"IsUseDynamicAddUserPinYinWord", SettingKind::Byte, 103, 1, 1, nullptr},
    {47, L"IsUsePinYinErrorRecovery", SettingKind::Byte, 104, 1, 1, nullptr},
    {48, L"IsErrorRecoveryGnToNg", SettingKind::Byte, 105, 1, 1, nullptr},
    {49, L"IsErrorRecoveryMgToNg", SettingKind::Byte, 106, 1, 1, nullptr},
    {50, L"IsErrorRecoveryIouToIu", SettingKind::Byte, 107, 1, 1, nullptr},
    {51, L"IsErrorRecoveryUeiToUi", SettingKind::Byte, 108, 1, 1, nullptr},
    {52, L"IsErrorRecoveryUenToUn", SettingKind::Byte, 109, 1, 1, nullptr},
    {53, L"IsUseKJOemMinusPlus", SettingKind::Byte, 110, 1, 1, nullptr},
    {54, L"IsUseKJSquareBrackets", SettingKind::Byte, 111, 1, 1, nullptr},
    {55, L"IsUseKJOemCommaPeriod", SettingKind::Byte, 112, 1, 1, nullptr},
    {56, L"IsKJUseTabShiftTab", SettingKind::Byte, 113, 1, 1, nullptr},
    {57, L"IsUseKJOemMinusPlusPhraseChooseWord", SettingKind::Byte, 114, 1, 0, nullptr},
    {58, L"IsUseKJSquareBracketsPhraseChooseWord", SettingKind::Byte, 115, 1, 0, nullptr},
    {59, L"IsUseKJOemCommaPeriodPhraseChooseWord", SettingKind::Byte, 116, 1, 0, nullptr},
    {191, L"IsUseCellDict", SettingKind::Byte, 117, 1, 1, nullptr},
    {192, L"IsUseAutoUpdateCellDict", SettingKind::Byte, 118, 1, 1, nullptr},
    {61, L"IsUseWbZRepeatInput", SettingKind::Byte, 119, 1, 1, nullptr},
    {62, L"IsUseSmallKeyboardBJInput", SettingKind::Byte, 120, 1, 0, nullptr},
    {197, L"UseSearchCand", SettingKind::Byte, 146, 1, 0, nullptr},
    {198, L"UseSearchCandInDesktop", SettingKind::Byte, 147, 1, 0, nullptr},
    {199, L"UseSearchCandInSearch", SettingKind::Byte, 148, 1, 1, nullptr},
    {200, L"UseSearchCandInChat", SettingKind::Byte, 149, 1, 0, nullptr},
    {201, L"UseSearchCandInWriting", SettingKind::Byte, 150, 1, 0, nullptr},
    {202, L"UseSearchCandInWeb", SettingKind::Byte, 151, 1, 0, nullptr},
    {203, L"UseSearchCandInShop", SettingKind::Byte, 152, 1, 0, nullptr},
    {204, L"SearcchEngineType", SettingKind::Byte, 153, 1, 0, nullptr},
    {134, L"SymbolLibWndLeftPos", SettingKind::Int, 156, 4, -1, nullptr},
    {135, L"SymbolLibWndTopPos", SettingKind::Int, 160, 4, -1, nullptr},
    {136, L"CharFaceWndLeftPos", SettingKind::Int, 164, 4, -1, nullptr},
    {137, L"CharFaceWndTopPos", SettingKind::Int, 168, 4, -1, nullptr},
    {138, L"CharDrawWndLeftPos", SettingKind::Int, 172, 4, -1, nullptr},
    {139, L"CharDrawWndTopPos", SettingKind::Int, 176, 4, -1, nullptr},
    {109, L"Choose23CandWord", SettingKind::Int, 184, 4, 0, nullptr},
    {110, L"WordPostionKey", SettingKind::Int, 188, 4, 0, nullptr},
    {111, L"WordDeleteKey", SettingKind::Int, 192, 4, 0, nullptr},
    {140, nullptr, SettingKind::Int, 196, 4, 0, nullptr},
    {141, nullptr, SettingKind::Int, 200, 4, 0, nullptr},
    {142, nullptr, SettingKind::Int, 204, 4, 0, nullptr},
    {143, nullptr, SettingKind::Int, 208, 4, 0, nullptr},
    {146, L"EnFontName", SettingKind::Text, 212, 100, 0, L"Arial"},
    {147, L"CnFontName", SettingKind::Text, 312, 100, 0, L"宋体"},
    {148, L"CompColor", SettingKind::Text, 412, 20, 0, L"#cccccc"},
    {150, L"ChooseCandColor", SettingKind::Text, 432, 20, 0, L"#cccccc"},
    {153, L"OtherCandColor", SettingKind::Text, 472, 20, 0, L"#cccccc"},
    {0, L"UseHengShortCutKey", SettingKind::Text, 492, 20, 0, L"H"},
    {1, L"UseShuShortCutKey", SettingKind::Text, 512, 20, 0, L"I"},
    {2, L"UsePieShortCutKey", SettingKind::Text, 532, 20, 0, L"P"},
    {4, L"UseLaShortCutKey", SettingKind::Text, 552, 20, 0, L"N"},
    {3, L"UseZheShortCutKey", SettingKind::Text, 572, 20, 0, L"V"},
    {154, nullptr, SettingKind::Text, 692, 100, 0, L""},};

// Flags rise with the rows but texts do not: KJWbWord has flag 121 and text 1692, while
// KJRandomSkin has flag 131 and text 792. Neither offset can be worked out from the other or from
// the row's index. Both ranges are full, with 25 flags and 25 texts, so a further hotkey has no
// free slot in these regions. A hotkey may start without a key combination, as KJUserPage does
// with its empty text.
inline constexpr HotkeyRow kHotkeyRows[] = {
    {160, L"KJWbWord", 121, 0, 1692, L"Ctrl+Shift+W"},
    {161, L"KJPyWord", 122, 0, 1792, L"Ctrl+Shift+P"},
    {162, L"KJWbPyWord", 123, 0, 1892, L"Ctrl+Shift+X"},
    {176, L"KJFloatPegging", 124, 0, 1992, L"Ctrl+Shift+."},
    {177, L"KJPegging", 125, 0, 2092, L"Ctrl+Shift+,"},
    {178, L"KJAssociate", 126, 0, 2192, L"Ctrl+Shift+;"},
    {170, L"KJWbPegging", 127, 0, 2292, L"Ctrl+Shift+F1"},
    {171, L"KJPyPegging", 128, 0, 2392, L"Ctrl+Shift+F2"},
    {174, L"KJZgPegging", 129, 0, 2592, L"Ctrl+Shift+F3"},
    {175, L"KJEnPegging", 130, 0, 2492, L"Ctrl+Shift+F5"},
    {165, L"KJRandomSkin", 131, 0, 792, L"Ctrl+Shift+R"},
    {166, L"KJSysMenu", 132, 1, 892, L"Ctrl+Shift+M"},
    {167, L"KJSoftKeyboard", 133, 1, 992, L"Ctrl+`"},
    {168, L"KJStatusWnd", 134, 0, 1092, L"Ctrl+Shift+S"},
    {169, L"KJFJToCutOver", 135, 0, 1192, L"Ctrl+Shift+F"},
    {163, L"KJBDToCutOver", 136, 1, 1292, L"Ctrl+."},
    {164, L"KJBQToCutOver", 137, 1, 1392, L"Shift+Space"},
    {180, L"KJSettingConfig", 138, 0, 1492, L"Ctrl+Shift+C"},
    {179, L"KJMakeWord", 139, 1, 1592, L"Ctrl+F10"},
    {181, L"KJUserPage", 140, 0, 2692, L""},
    {182, L"KJPrintScreen", 141, 1, 2792, L"Ctrl+Shift+A"},
    {183, L"KJChatGPT", 142, 1, 2892, L"Ctrl+Shift+G"},
    {184, L"KJSymbolChar", 143, 0, 2992, L"Ctrl+Shift+Z"},
    {194, L"KJHandInput", 144, 0, 3192, L"Ctrl+Shift+D"},
    {185, L"KJSkinBox", 145, 0, 3092, L"Ctrl+Shift+B"},};

// Fills the holes between the rows above: the bytes 62 and 83, the int at 180 between ids 139 and
// 109, the text at 452 between ids 150 and 153, and the 100 bytes at 592 before id 154. Zeroing
// them would not give the same record, because byte 83 starts at 1 and the text at 452 starts as
// "#cccccc". Having neither id nor key, they cannot be looked up, loaded or saved by one.
inline constexpr UnnamedFieldRow kUnnamedFields[] = {
    {62, 1, 0, nullptr},
    {83, 1, 1, nullptr},
    {180, 4, 0, nullptr},
    {452, 20, 0, L"#cccccc"},
    {592, 100, 0, L""},
};

// Ids of the four int settings mirrored into the process's local block.
inline constexpr int kLocalBlockIds[] = {140, 141, 142, 143};

} // namespace qb::repair
