/*
 * Holds the repair tool's single configuration object, its table of "Config.ini" keys and the
 * set-up of its crash handling. The crash policy takes its folders from the configuration object
 * at the moment of the call, which is why Initialize has to come first. The key table depends on
 * no path and can be handed over independently of that.
 */
#include "repair/model/RepairConfigure.h"

#include <iterator>

#include "foundation/CrashPolicy.h"

namespace qb::repair {

CConfigure& CConfigure::GetInstance()
{
    static CConfigure instance;  // initialised once even when two threads ask at once
    return instance;
}

// Defaults are written as text even for numbers, such as "-1" for a window position. Rows are not
// sorted by id (133 stands before 132, and 79 is last), so a search must not rely on order. If a
// row is removed, lower the bound here and in the header, or an empty row remains at the end and
// std::size still counts it.
const ConfigKeyEntry kRepairConfigKeys[27] = {
    {155, 2, L"Setting", L"UserID", L""},
    {156, 2, L"Setting", L"MainID", L""},
    {157, 1, L"Setting", L"UserGrade", L"0"},
    {158, 2, L"Setting", L"UserLoginName", L""},
    {159, 2, L"Setting", L"UserNickName", L""},
    {121, 1, L"Setting", L"SyncMBTime", L"1"},
    {66, 3, L"Setting", L"IsJoinUsrImpPlan", L"1"},
    {115, 1, L"Setting", L"InitCEStatus", L"0"},
    {116, 1, L"Setting", L"InitFJStatus", L"0"},
    {117, 1, L"Setting", L"InitBQStatus", L"0"},
    {118, 1, L"Setting", L"InitBDStatus", L"0"},
    {122, 1, L"Setting", L"StatusLeftPosOfScreen", L"-1"},
    {123, 1, L"Setting", L"StatusTopPosOfScreen", L"-1"},
    {124, 1, L"Setting", L"StatusWndHeight", L"0"},
    {125, 1, L"Setting", L"StatusWndWidth", L"0"},
    {126, 1, L"Setting", L"WholeLeftPosOfScreen", L"-1"},
    {127, 1, L"Setting", L"WholeTopPosOfScreen", L"-1"},
    {128, 1, L"Setting", L"MergeWndLeftPos", L"-1"},
    {129, 1, L"Setting", L"MergeWndTopPos", L"-1"},
    {130, 1, L"Setting", L"CompLeftPosOfScreen", L"-1"},
    {131, 1, L"Setting", L"CompTopPosOfScreen", L"-1"},
    {133, 1, L"Setting", L"CandLeftPosOfScreen", L"-1"},
    {132, 1, L"Setting", L"CandTopPosOfScreen", L"-1"},
    {207, 1, L"Setting", L"WBCodeType", L"0"},
    {206, 3, L"Setting", L"TextImage", L"1"},
    {145, 2, L"Setting", L"UseSkin", L"default"},
    {79, 3, L"Setting", L"IsUseSkin", L"0"},
};

void InstallRepairConfigKeyTable() { InstallShareConfigKeyTable(kRepairConfigKeys, std::size(kRepairConfigKeys)); }

void InstallRepairCrashPolicy(const wchar_t* commandLine)
{
    CConfigure& configure = CConfigure::GetInstance();
    InstallSilentCrashPolicy(L"输入法修复器", commandLine, configure.GetInstallDir().c_str(),
                             configure.GetCfgRootPath().c_str(), L"QbRepair");
}

} // namespace qb::repair
