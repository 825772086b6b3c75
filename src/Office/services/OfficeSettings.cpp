/*
 * Builds one static table of setting rows and registers it with the shared configuration as a
 * pointer and a row count. The table is created on the first request and then stays in place, so
 * the registered pointer does not depend on a caller keeping anything alive.
 */
#include "Office/services/OfficeSettings.h"

namespace {
// Second column of each row. The text alone does not tell the kind: SyncMBTime holds "1" as
// kNumber, TextImage holds "1" as kFlag.
constexpr int kNumber = 1;
constexpr int kText = 2;
constexpr int kFlag = 3;
} // namespace

const std::vector<ConfigKeyEntry>& OfficeConfigKeyTable()
{
    // Ids are neither sorted nor contiguous (155 comes before 121 and 66), so a row's position
    // says nothing about its id. OfficeSettingId repeats some of them, and both places must agree:
    // kSettingStatusHeight is 124, the StatusWndHeight row.
    static const std::vector<ConfigKeyEntry> table = {
        {155, kText, L"Setting", L"UserID", L""},
        {156, kText, L"Setting", L"MainID", L""},
        {157, kNumber, L"Setting", L"UserGrade", L"0"},
        {158, kText, L"Setting", L"UserLoginName", L""},
        {159, kText, L"Setting", L"UserNickName", L""},
        {121, kNumber, L"Setting", L"SyncMBTime", L"1"},
        {66, kFlag, L"Setting", L"IsJoinUsrImpPlan", L"1"},
        {115, kNumber, L"Setting", L"InitCEStatus", L"0"},
        {116, kNumber, L"Setting", L"InitFJStatus", L"0"},
        {117, kNumber, L"Setting", L"InitBQStatus", L"0"},
        {118, kNumber, L"Setting", L"InitBDStatus", L"0"},
        {122, kNumber, L"Setting", L"StatusLeftPosOfScreen", L"-1"},
        {123, kNumber, L"Setting", L"StatusTopPosOfScreen", L"-1"},
        {124, kNumber, L"Setting", L"StatusWndHeight", L"0"},
        {125, kNumber, L"Setting", L"StatusWndWidth", L"0"},
        {126, kNumber, L"Setting", L"WholeLeftPosOfScreen", L"-1"},
        {127, kNumber, L"Setting", L"WholeTopPosOfScreen", L"-1"},
        {128, kNumber, L"Setting", L"MergeWndLeftPos", L"-1"},
        {129, kNumber, L"Setting", L"MergeWndTopPos", L"-1"},
        {130, kNumber, L"Setting", L"CompLeftPosOfScreen", L"-1"},
        {131, kNumber, L"Setting", L"CompTopPosOfScreen", L"-1"},
        // The candidate window's left and top carry 133 and 132, in this order.
        {133, kNumber, L"Setting", L"CandLeftPosOfScreen", L"-1"},
        {132, kNumber, L"Setting", L"CandTopPosOfScreen", L"-1"},
        {207, kNumber, L"Setting", L"WBCodeType", L"0"},
        {206, kFlag, L"Setting", L"TextImage", L"1"},
        {145, kText, L"Setting", L"UseSkin", L"default"},
        {79, kFlag, L"Setting", L"IsUseSkin", L"0"},
    };
    return table;
}

void InstallOfficeConfigKeyTable()
{
    const std::vector<ConfigKeyEntry>& table = OfficeConfigKeyTable();
    InstallShareConfigKeyTable(table.data(), table.size());
}
