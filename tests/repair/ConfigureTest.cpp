#include <gtest/gtest.h>

#include "RepairTestUtil.h"
#include "foundation/CrashPolicy.h"
#include "repair/actions/RepairActions.h"
#include "repair/model/RepairConfigure.h"
#include "repair/online/OnlineRepairTool.h"

using namespace qb::repair;

// The fixes and the online tool take their folders from the repair tool's
// configuration object, which finds them like every program of the suite.
TEST(RepairConfigure, FixesAndOnlineToolUseTheResolvedInstallation)
{
    qbtest::RegistrySandbox registry;
    qbtest::TempFolder install, root;
    ASSERT_TRUE(qbtest::WriteTextFile(install / L"QbConfig.exe", "MZ"));
    ASSERT_TRUE(qbtest::WriteTextFile(install / L"QuorbalinInfo.ini",
                                      "[AppInfo]\r\nCfgRootPath=" + qb::WideToUtf8(root.Path()) + "\r\n"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorbalin", 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    const std::wstring path = install.Path();
    RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    CConfigure& configure = CConfigure::GetInstance();
    configure.Initialize(GetModuleHandleW(nullptr));
    EXPECT_EQ(&configure, &CConfigure::GetInstance());

    FixEnvironment fixes = FixEnvironment::FromConfigure();
    EXPECT_EQ(install.Path(), fixes.installDir);
    EXPECT_EQ(root.Path() + L"Config\\Config.ini", fixes.configIniPath);
    EXPECT_EQ(L"QuorbalinImeTrayMainWnd", fixes.trayWindowClass);

    OnlineRepairEnvironment online = OnlineRepairEnvironment::FromConfigure();
    EXPECT_EQ(install.Path(), online.installDir);
    EXPECT_EQ(root.Path(), online.configRoot);
    EXPECT_EQ(2000u, online.reportDelayMs);
}

// A crash ends the repair tool silently; what is kept for the report names the
// tool by its window title.
TEST(RepairConfigure, CrashPolicyKeepsTheToolsTitle)
{
    InstallRepairCrashPolicy(L"QbRepair.exe /a b");
    const qb::CrashContext& context = qb::GetCrashContext();
    EXPECT_EQ(L"输入法修复器", context.Title);
    EXPECT_EQ(L"QbRepair", context.InternalName);
    EXPECT_EQ(L"QbRepair.exe_/a_b", context.CommandLine);
    EXPECT_EQ(CConfigure::GetInstance().GetInstallDir(), context.InstallDir);
}
