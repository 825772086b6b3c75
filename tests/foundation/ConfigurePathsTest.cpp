/*
 * Runs Init against a simulated machine and checks which folders, INI paths and channel the
 * configuration settles on. Sources such as registry values, INI files and folders are laid out
 * before Init is called, because a source that appears after the first Init has no effect. The
 * table tests treat each row as a machine of its own and build it in a local SandboxedMachine, so
 * files of one row cannot decide another. Expected paths are put together from the same sandbox,
 * as the temporary folder differs from run to run.
 */
#include <gtest/gtest.h>

#include "FoundationFixtures.h"
#include "foundation/BaseConfigure.h"
#include "foundation/SettingsStore.h"

namespace {

using fixture::MakeFolder;
using fixture::SetRegString;
using fixture::Touch;
using fixture::WriteUtf16File;

// Used together with KEY_WOW64_32KEY, which selects the 32-bit registry view; a value written
// without that flag by a 64-bit process would land in a different key.
const wchar_t kSuiteKey[] = L"SOFTWARE\\Quorbalin";

// A configuration whose module folder is a folder of the test's own.
class TestConfigure : public CBaseUserInfoConfigure {
public:
    // Must be set before Init, which keeps a folder that is already there and looks for the
    // module's QuorbalinInfo.ini in it.
    explicit TestConfigure(const std::wstring& moduleDir) { ModuleDir = moduleDir; }
};

class ConfigurePaths : public ::testing::Test {
protected:
    void SetUp() override { MakeFolder(moduleDir); }

    // Returns the folder with its trailing backslash, the form in which an install path has to be
    // stored for the marker to be found. An empty QbConfig.exe is enough as marker, since only its
    // presence counts.
    std::wstring InstallFolder(const std::wstring& name, bool withMarker)
    {
        std::wstring folder = machine.Path(name) + L"\\";
        MakeFolder(folder);
        if (withMarker) Touch(folder + L"QbConfig.exe");
        return folder;
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void SetRegistryInstallPath(const std::wstring& value)
    {
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kSuiteKey, L"InstallPath", value));
    }
    // Replaces the whole settings file on each call. The body goes below the [Globals] section
    // line, so callers pass only key lines, each ended by \r\n.
    void WriteCommonSettings(const std::wstring& body)
    {
        MakeFolder(machine.Path(L"Common\\Quorbalin"));
        ASSERT_TRUE(WriteUtf16File(machine.CommonSettingsFile(), L"[Globals]\r\n" + body));
    }

    // Has to stay declared before moduleDir, whose initializer already asks it for a path.
    fixture::SandboxedMachine machine;
    std::wstring moduleDir = machine.Path(L"Module\\");
};

TEST_F(ConfigurePaths, InstallFolderCandidates)
{
    struct Case {
        const char* name;
        bool registryMarker;  // registry candidate has QbConfig.exe
        // When false, the stored value loses its final backslash. The marker name is then glued to
        // the folder name, so ...\Reg1 leads to ...\Reg1QbConfig.exe, which does not exist.
        bool registryTrailing;
        // Takes effect only when commonPresent is set too, since the marker is placed inside that
        // folder.
        bool commonMarker;
        bool commonPresent;
        bool programFilesMarker;
        const char* expected;  // "registry", "common", "programfiles"
    } cases[] = {
        {"registry with marker wins", true, true, true, true, true, "registry"},
        {"registry without trailing backslash finds no marker", true, false, false, false, false, "programfiles"},
        {"registry without marker falls to common file", false, true, true, true, true, "common"},
        {"program files when nothing else proves itself", false, true, false, false, true, "programfiles"},
        {"existing common folder without marker as last guess", false, true, false, true, false, "common"},
        {"program files when nothing exists", false, true, false, false, false, "programfiles"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine per row. Its special folders take the place of those of the fixture's
        // machine, so the row must use local throughout.
        fixture::SandboxedMachine local;
        std::wstring n = std::to_wstring(index++);
        std::wstring registry = local.Path(L"Reg" + n + L"\\");
        MakeFolder(registry);
        if (c.registryMarker) Touch(registry + L"QbConfig.exe");
        std::wstring value = c.registryTrailing ? registry : registry.substr(0, registry.size() - 1);
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kSuiteKey, L"InstallPath", value));
        // The path is worked out even when the row leaves the folder away, because the choice of
        // the expected value below refers to it.
        std::wstring common = local.Path(L"Com" + n + L"\\");
        if (c.commonPresent) {
            MakeFolder(common);
            if (c.commonMarker) Touch(common + L"QbConfig.exe");
            MakeFolder(local.Path(L"Common\\Quorbalin"));
            // The stored path ends in a backslash, so here the marker decides alone: with it the
            // folder beats program files, without it the folder is taken only as a last guess.
            ASSERT_TRUE(WriteUtf16File(local.CommonSettingsFile(), L"[Globals]\r\nInstallPath=" + common + L"\r\n"));
        }
        if (c.programFilesMarker) {
            MakeFolder(local.ProgramFilesInstall());
            Touch(local.ProgramFilesInstall() + L"QbConfig.exe");
        }
        TestConfigure config(local.Path(L"Module\\"));
        config.Init(nullptr);
        std::string expected = c.expected;
        std::wstring want = expected == "registry" ? registry : expected == "common" ? common : local.ProgramFilesInstall();
        EXPECT_EQ(want, config.GetInstallDir());
        // The info file path follows the chosen folder even where that folder was only a guess and
        // holds no such file.
        EXPECT_EQ(config.GetInstallDir() + L"QuorbalinInfo.ini", config.InfoIniPath);
    }
}

TEST_F(ConfigurePaths, NonAsciiInstallFolderFromRegistry)
{
    // The name mixes Chinese characters with a blank, so it survives only if the path stays in
    // wide characters from the registry to the result.
    std::wstring folder = InstallFolder(L"输入法 安装", true);
    SetRegistryInstallPath(folder);
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_EQ(folder, config.GetInstallDir());
}

TEST_F(ConfigurePaths, OverlongRegistryInstallPathIsRefused)
{
    // The value has 3 + 300 + 1 = 304 characters, more than the 260 of MAX_PATH. It must be
    // dropped as a whole; a shortened path would name some other folder.
    SetRegistryInstallPath(L"C:\\" + std::wstring(300, L'x') + L"\\");
    MakeFolder(machine.ProgramFilesInstall());
    Touch(machine.ProgramFilesInstall() + L"QbConfig.exe");
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_EQ(machine.ProgramFilesInstall(), config.GetInstallDir());
}

// Which source names the configuration root and the user folder.
TEST_F(ConfigurePaths, ConfigurationRootSources)
{
    struct Case {
        const char* name;
        // The sources are tried in this order. In the first four rows each source after the winner
        // is present as well, so the result shows precedence and not merely that the winner can be
        // read.
        bool common, module, install, store;  // sources that name an existing folder
        bool commonMissingFolder;             // the common file names a folder that does not exist
        const char* expected;                 // source that wins, or "default"
    } cases[] = {
        {"common settings file first", true, true, true, true, false, "common"},
        {"missing folder is skipped", false, true, true, true, true, "module"},
        {"installation info file", false, false, true, true, false, "install"},
        {"registry store last", false, false, false, true, false, "store"},
        {"per-user default", false, false, false, false, true, "default"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::SandboxedMachine local;
        std::wstring n = std::to_wstring(index++);
        std::wstring install = local.Path(L"Install\\");
        MakeFolder(install);
        Touch(install + L"QbConfig.exe");
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kSuiteKey, L"InstallPath", install));
        std::wstring module = local.Path(L"Module\\");
        MakeFolder(module);

        // Creates a root and a user folder named after the source, for example Root-module and
        // User-module, so the resulting path tells which source was used. Both must exist, since a
        // source naming a missing folder is passed over.
        auto folderFor = [&](const wchar_t* source) {
            std::wstring root = local.Path(std::wstring(L"Root-") + source + L"\\");
            std::wstring user = local.Path(std::wstring(L"User-") + source + L"\\");
            MakeFolder(root);
            MakeFolder(user);
            return std::make_pair(root, user);
        };
        // The keys are the same in each file but the section differs: Globals in the common
        // settings file, AppInfo in the two QuorbalinInfo.ini files.
        auto infoBody = [](const std::pair<std::wstring, std::wstring>& f, const wchar_t* section) {
            return std::wstring(L"[") + section + L"]\r\nCfgRootPath=" + f.first + L"\r\nCfgUserPath=" + f.second +
                   L"\r\n";
        };
        if (c.common || c.commonMissingFolder) {
            // The Gone folders are deliberately not created; the file is readable and names them,
            // and the search still has to move on to the next source.
            auto f = c.common ? folderFor(L"common")
                              : std::make_pair(local.Path(L"Gone\\"), local.Path(L"GoneUser\\"));
            MakeFolder(local.Path(L"Common\\Quorbalin"));
            ASSERT_TRUE(WriteUtf16File(local.CommonSettingsFile(), infoBody(f, L"Globals")));
        }
        if (c.module) { ASSERT_TRUE(WriteUtf16File(module + L"QuorbalinInfo.ini", infoBody(folderFor(L"module"), L"AppInfo"))); }
        if (c.install) {
            ASSERT_TRUE(WriteUtf16File(install + L"QuorbalinInfo.ini", infoBody(folderFor(L"install"), L"AppInfo")));
        }
        if (c.store) {
            auto f = folderFor(L"store");
            ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"AppInfo", L"CfgRootPath", f.first));
            ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"AppInfo", L"CfgUserPath", f.second));
        }

        TestConfigure config(module);
        config.Init(nullptr);
        std::string expected = c.expected;
        if (expected == "default") {
            // The flags tell a configured folder from the per-user default, which the paths alone
            // would not reveal.
            EXPECT_FALSE(config.RootPathFound);
            EXPECT_FALSE(config.UserPathFound);
            EXPECT_EQ(local.AppData() + L"QuorbalinIME\\", config.GetCfgRootPath());
            EXPECT_EQ(local.AppData() + L"QuorbalinIME.users\\", config.CfgUserPath);
        } else {
            // Widening character by character is correct because the source names in the table are
            // plain ASCII.
            std::wstring source(expected.begin(), expected.end());
            EXPECT_TRUE(config.RootPathFound);
            EXPECT_TRUE(config.UserPathFound);
            EXPECT_EQ(local.Path(L"Root-" + source + L"\\"), config.GetCfgRootPath());
            EXPECT_EQ(local.Path(L"User-" + source + L"\\"), config.CfgUserPath);
        }
        std::wstring configDir = config.GetCfgRootPath() + L"Config\\";
        // Nothing in the test creates Config, so Init must have done it. In the default row even
        // the root above it did not exist before.
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(configDir.c_str())) << "Config folder is created";
        EXPECT_EQ(configDir + L"UseVestige.ini", config.GetUseVestigeIniPath());
        EXPECT_EQ(configDir + L"Cache.ini", config.CacheIniPath);
        // This cache lies under the application data folder whichever source supplied the root,
        // unlike the Cache.ini in the root's Config folder.
        EXPECT_EQ(local.AppData() + L"ShxlPath\\Cache.ini", config.ShxlCacheIniPath);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((local.AppData() + L"ShxlPath").c_str()));
    }
}

TEST_F(ConfigurePaths, RootWithoutTrailingBackslashIsUsedAsStored)
{
    // The input method glues names onto the stored value as it stands; we
    // must reach the same files, so C:\Root gives C:\RootConfig\.
    std::wstring root = machine.Path(L"Root");
    // The folder exists under its name without a backslash, so the value is accepted; only the
    // names appended to it come out differently.
    MakeFolder(root);
    WriteCommonSettings(L"CfgRootPath=" + root + L"\r\n");
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_EQ(root, config.GetCfgRootPath());
    EXPECT_EQ(root + L"Config\\UseVestige.ini", config.GetUseVestigeIniPath());
}

TEST_F(ConfigurePaths, OverlongRootValueIsRefusedAndTheNextSourceTried)
{
    // A value that would not fit a MAX_PATH buffer is refused like a missing one.
    std::wstring stored = machine.Path(L"Store\\");
    MakeFolder(stored);
    WriteCommonSettings(L"CfgRootPath=" + machine.Path(std::wstring(300, L'r')) + L"\r\n");
    // The registry store comes last in the search order, so reaching it shows that the refused
    // value did not end the search.
    ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"AppInfo", L"CfgRootPath", stored));
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_EQ(stored, config.GetCfgRootPath());
}

TEST_F(ConfigurePaths, NonAsciiRootFromCommonSettings)
{
    std::wstring root = machine.Path(L"配置 根\\");
    MakeFolder(root);
    WriteCommonSettings(L"CfgRootPath=" + root + L"\r\n");
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_EQ(root, config.GetCfgRootPath());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((root + L"Config").c_str()));
}

TEST_F(ConfigurePaths, SystemProfileRootIsReplacedByUserDefault)
{
    // The folder is really created, so it is turned down for the system profile part of its path
    // and not for being absent. The differing letter case of Config and SystemProfile must not
    // matter.
    std::wstring root = machine.Path(L"Windows\\System32\\Config\\SystemProfile\\Root\\");
    std::wstring user = machine.Path(L"UserFolder\\");
    MakeFolder(root);
    MakeFolder(user);
    WriteCommonSettings(L"CfgRootPath=" + root + L"\r\nCfgUserPath=" + user + L"\r\n");
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_FALSE(config.RootPathFound);
    EXPECT_EQ(machine.AppData() + L"QuorbalinIME\\", config.GetCfgRootPath());
    // Root and user folder are judged separately: the user folder from the same settings file is
    // kept although the root beside it was rejected.
    EXPECT_TRUE(config.UserPathFound);
    EXPECT_EQ(user, config.CfgUserPath);
}

TEST_F(ConfigurePaths, SecondInitChangesNothing)
{
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    std::wstring root = config.GetCfgRootPath();
    // This folder exists and is named by the source with the highest precedence, so a second
    // search would be bound to pick it.
    std::wstring otherRoot = machine.Path(L"Later\\");
    MakeFolder(otherRoot);
    WriteCommonSettings(L"CfgRootPath=" + otherRoot + L"\r\n");
    ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"AppInfo", L"Spreader", L"changed"));
    // A repeated Init reports 1 and leaves the state alone.
    EXPECT_EQ(1, config.Init(nullptr));
    EXPECT_EQ(root, config.GetCfgRootPath());
    // GetSpreader is called here for the first time, after the store was changed, so the default
    // must have been settled by the first Init and not on first use.
    EXPECT_EQ(L"guanf", config.GetSpreader());
}

TEST_F(ConfigurePaths, ModuleFolderFromHandle)
{
    // ModuleDir is left empty here, so Init has to fill it from the module handle; the null handle
    // stands for the running executable, as it does for GetModuleFileNameW below.
    CBaseConfigure config;
    config.Init(nullptr);
    ASSERT_FALSE(config.ModuleDir.empty());
    EXPECT_EQ(L'\\', config.ModuleDir.back());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // Position 0 means that the executable's full path begins with the module folder.
    EXPECT_EQ(0u, std::wstring(exe).find(config.ModuleDir));
}

TEST_F(ConfigurePaths, ChannelSources)
{
    // The channel is looked up in the order store, installation info file, module info file,
    // vestige file, then the built-in default. Here the installation file comes before the module
    // file, the reverse of the order used for the configuration root.
    struct Case {
        const char* name;
        const wchar_t* store;        // null: not set
        const wchar_t* installInfo;  // null: not set
        const wchar_t* moduleInfo;
        const wchar_t* vestige;
        const wchar_t* expected;
        // The channel without its last six characters: abcdefgh has eight and leaves ab,
        // chan-000001 has eleven and leaves chan-. With six characters or fewer, as in 123456 or
        // abcde, the prefix is empty.
        const wchar_t* prefix;
    } cases[] = {
        {"store wins over info file", L"abcdefgh", L"ignored1", nullptr, nullptr, L"abcdefgh", L"ab"},
        {"installation info file", nullptr, L"chan-000001", L"mod", nullptr, L"chan-000001", L"chan-"},
        {"module info file", nullptr, nullptr, L"abcde", nullptr, L"abcde", L""},
        {"vestige file", nullptr, nullptr, nullptr, L"vest12345678", L"vest12345678", L"vest12"},
        {"default", nullptr, nullptr, nullptr, nullptr, L"guanf", L""},
        {"six characters leave an empty prefix", L"123456", nullptr, nullptr, nullptr, L"123456", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::SandboxedMachine local;
        std::wstring install = local.Path(L"Install\\");
        std::wstring module = local.Path(L"Module\\");
        std::wstring root = local.Path(L"Root\\");
        for (auto* f : {&install, &module, &root}) MakeFolder(*f);
        // Made before Init runs, because UseVestige.ini is written into it and must be in place
        // when the channel is looked up.
        MakeFolder(root + L"Config");
        Touch(install + L"QbConfig.exe");
        ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kSuiteKey, L"InstallPath", install));
        // Fixes the root so that the vestige file has a known place. The info files written below
        // carry no CfgRootPath, so the store is the source that supplies it.
        ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"AppInfo", L"CfgRootPath", root));
        if (c.store) { ASSERT_TRUE(WriteStoreValue(L"Quorbalin", L"AppInfo", L"Spreader", c.store)); }
        if (c.installInfo)
            WriteUtf16File(install + L"QuorbalinInfo.ini", std::wstring(L"[AppInfo]\r\nSpreader=") + c.installInfo);
        if (c.moduleInfo)
            WriteUtf16File(module + L"QuorbalinInfo.ini", std::wstring(L"[AppInfo]\r\nSpreader=") + c.moduleInfo);
        if (c.vestige)
            WriteUtf16File(root + L"Config\\UseVestige.ini", std::wstring(L"[AppInfo]\r\nSpreader=") + c.vestige);
        TestConfigure config(module);
        config.Init(nullptr);
        EXPECT_EQ(c.expected, config.GetSpreader());
        EXPECT_EQ(c.prefix, config.GetSpreaderPrefix());
    }
}

TEST_F(ConfigurePaths, MachineWideChannelFromInstaller)
{
    // The installer leaves the channel machine-wide; the user has none.
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"SOFTWARE\\Quorbalin\\AppInfo", L"Spreader",
                             L"partner000001"));
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    EXPECT_EQ(L"partner000001", config.GetSpreader());
}

TEST_F(ConfigurePaths, UserInfoPaths)
{
    TestConfigure config(moduleDir);
    config.Init(nullptr);
    // Needs a finished Init, since the user paths are derived from the configuration root; it also
    // creates the portrait folder.
    config.PrepareUserInfoPaths();
    EXPECT_EQ(config.GetCfgRootPath(), config.UserDataDir);
    EXPECT_EQ(config.GetCfgRootPath() + L"UserInfo.ini", config.UserInfoIniPath);
    EXPECT_EQ(config.GetCfgRootPath() + L"UserPortrait\\", config.UserPortraitDir);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(config.UserPortraitDir.c_str()));

    CBaseExConfigure repair;
    // CBaseExConfigure gets its module folder assigned directly, again before Init, as
    // TestConfigure does in its constructor.
    repair.ModuleDir = moduleDir;
    repair.Init(nullptr);
    EXPECT_EQ(repair.GetCfgRootPath() + L"Config\\Config.ini", repair.GetConfigIniPath());
}

// Works on the text of the path alone, so none of these folders has to exist and no sandbox is
// needed. Letter case is ignored, the LocalService profile counts as well, and an empty path does
// not.
TEST(SystemProfilePath, Markers)
{
    struct Case {
        const wchar_t* path;
        bool expected;
    } cases[] = {
        {L"C:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming\\", true},
        {L"C:\\WINDOWS\\SYSTEM32\\CONFIG\\SYSTEMPROFILE\\", true},
        {L"C:\\Documents and Settings\\LocalService\\Application Data\\", true},
        {L"C:\\Users\\me\\AppData\\Roaming\\QuorbalinIME\\", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, qb::IsSystemProfilePath(c.path)) << c.path;
}

} // namespace
