#pragma once
// QbOffice's key table for the input method's "Config.ini": every setting of
// the file's "Setting" section that the suite shares, so CShareConfig knows
// them all, though the office center itself touches only a few.
#include "foundation/ShareConfig.h"

#include <vector>

// Ids of the settings QbOffice reads or writes.
enum OfficeSettingId : int {
    kSettingUserId = 155,
    kSettingMainId = 156,
    kSettingUserNickName = 159,
    kSettingStatusLeft = 122,
    kSettingStatusTop = 123,
    kSettingStatusHeight = 124,
    kSettingStatusWidth = 125,
};

// The 27 rows, in the order the file's owner defines them.
const std::vector<ConfigKeyEntry>& OfficeConfigKeyTable();
// Hands the table to the process-wide CShareConfig; call before opening the file.
void InstallOfficeConfigKeyTable();
