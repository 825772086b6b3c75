/*
 * Checks the lookups that find installed software through shortcuts, taskbar pins and product
 * folders. Each test builds real .lnk files and folders below a temporary folder, and
 * FolderRedirect makes the special folder lookups answer with those instead of the machine's own.
 * Several tests start from a state with one answer and then add or delete a single file, so the
 * change in the answer shows which place or condition decides. Shortcut targets are read back with
 * ResolveShortcut before they are compared.
 */
#include "foundation/BaseConfigure.h"
#include "foundation/SoftwareLookup.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <map>

namespace {

bool MakeShortcut(const std::wstring& link, const std::wstring& target, const std::wstring& description = L"")
{
    // Declared first so that it is destroyed last: the interface pointers below must be released
    // while COM is still initialised on this thread.
    qb::ScopedCom com;
    qb::ComPtr<IShellLinkW> shell;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell.put_void())))
        return false;
    shell->SetPath(target.c_str());
    if (!description.empty()) shell->SetDescription(description.c_str());
    qb::ComPtr<IPersistFile> file;
    if (FAILED(shell->QueryInterface(IID_IPersistFile, file.put_void()))) return false;
    return SUCCEEDED(file->Save(link.c_str(), TRUE));
}

// Special folders pointing into a test folder for the length of a test.
class FolderRedirect {
public:
    explicit FolderRedirect(std::map<int, std::wstring> folders)
    {
        // The folder map is captured by value because the callback outlives the constructor's
        // parameter. A folder that is not in the map answers false.
        qb::SetSpecialFolderOverride([folders](int csidl, std::wstring& out) {
            auto it = folders.find(csidl);
            if (it == folders.end()) return false;
            out = it->second;
            return true;
        });
    }
    // Without this, later tests would be sent to temporary folders that no longer exist. It clears
    // the override instead of restoring an earlier one, so two redirects must not be nested.
    ~FolderRedirect() { qb::SetSpecialFolderOverride(nullptr); }
};

// The test framework builds a new fixture for each test, so no test sees another's files.
class ShortcutLookup : public testing::Test {
protected:
    std::wstring MakeFolder(const std::wstring& relative)
    {
        // The returned path ends with a backslash, and the tests rely on that when they append
        // file names directly.
        std::wstring folder = temp_.Path() + relative + L"\\";
        EXPECT_TRUE(qb::EnsureFolder(folder));
        return folder;
    }
    std::wstring MakeFile(const std::wstring& path)
    {
        EXPECT_TRUE(qbtest::WriteTextFile(path, "x"));
        return path;
    }
    qbtest::TempFolder temp_;
};

TEST_F(ShortcutLookup, ResolveShortcutReadsTargetAndDescription)
{
    std::wstring target = MakeFile(temp_ / L"app.exe");
    ASSERT_TRUE(MakeShortcut(temp_ / L"App.lnk", target, L"The app"));
    std::wstring resolved, description;
    ASSERT_TRUE(ResolveShortcut(temp_ / L"App.lnk", resolved, &description));
    EXPECT_EQ(0, _wcsicmp(target.c_str(), resolved.c_str()));
    EXPECT_EQ(L"The app", description);

    MakeFile(temp_ / L"NotALink.lnk");
    for (const wchar_t* bad : {L"NotALink.lnk", L"missing.lnk"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(bad)));
        // The old text shows that a failed call empties the output, both for a file that is no
        // shortcut and for one that is missing.
        resolved = L"stale";
        EXPECT_FALSE(ResolveShortcut(temp_ / bad, resolved));
        EXPECT_EQ(L"", resolved);
    }
}

TEST_F(ShortcutLookup, ShortcutInFolderComparesNameAndTarget)
{
    std::wstring desktop = MakeFolder(L"desk");
    std::wstring target = MakeFile(temp_ / L"editor.exe");
    ASSERT_TRUE(MakeShortcut(desktop + L"Editor.lnk", target));
    // A folder named like a shortcut and, below, a link whose name starts with a dot must both be
    // passed over, although their names would match.
    MakeFolder(L"desk\\Folder.lnk");
    ASSERT_TRUE(MakeShortcut(desktop + L".Hidden.lnk", target));

    std::wstring resolved;
    // The target is taken as the shell reports it, so a different spelling of the temporary path
    // cannot cause a false mismatch.
    ASSERT_TRUE(ResolveShortcut(desktop + L"Editor.lnk", resolved));
    struct Case {
        const wchar_t* name;
        std::wstring target;
        int expected;
    } cases[] = {
        {L"Editor", resolved, kShortcutSameTarget},  {L"editor", resolved, kShortcutSameTarget},
        {L"Editor", L"C:\\other.exe", kShortcutOtherTarget}, {L"Edit", resolved, kNoDesktopShortcut},
        {L"Folder", resolved, kNoDesktopShortcut},  {L".Hidden", resolved, kNoDesktopShortcut},
        {L"", resolved, kNoDesktopShortcut},
    };
    // The whole name has to match, ignoring letter case: "editor" finds Editor.lnk but "Edit" does
    // not. A matching name with another target has its own answer, distinct from no shortcut at
    // all.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(c.expected, FindShortcutInFolder(desktop, c.name, c.target));
    }
    EXPECT_EQ(kNoDesktopShortcut, FindShortcutInFolder(temp_ / L"nowhere", L"Editor", resolved));
}

TEST_F(ShortcutLookup, CommonDesktopDecidesBeforeTheUsers)
{
    std::wstring common = MakeFolder(L"common"), user = MakeFolder(L"user");
    std::wstring target = MakeFile(temp_ / L"tool.exe");
    ASSERT_TRUE(MakeShortcut(user + L"Tool.lnk", target));
    std::wstring resolved;
    ASSERT_TRUE(ResolveShortcut(user + L"Tool.lnk", resolved));
    // 0x19 is redirected to the common desktop and 0x10 to the user's own.
    FolderRedirect redirect({{0x19, common}, {0x10, user}});
    EXPECT_EQ(kShortcutSameTarget, FindDesktopShortcut(L"Tool", resolved));
    // The user's link still has the right target, but the common desktop now holds the same name
    // with another one, and that settles the answer. While the common folder was empty, the user's
    // link was found.
    ASSERT_TRUE(MakeShortcut(common + L"Tool.lnk", temp_ / L"elsewhere.exe"));
    EXPECT_EQ(kShortcutOtherTarget, FindDesktopShortcut(L"Tool", resolved));
}

TEST_F(ShortcutLookup, TaskbarPinCountsOnlyWithAnExistingTarget)
{
    std::wstring appData = MakeFolder(L"appdata");
    std::wstring pins = MakeFolder(L"appdata\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
    std::wstring target = MakeFile(temp_ / L"pinned.exe");
    ASSERT_TRUE(MakeShortcut(pins + L"Pinned.lnk", target));
    FolderRedirect redirect({{0x1A, appData}});
    EXPECT_TRUE(IsPinnedToTaskbar(L"Pinned"));
    EXPECT_FALSE(IsPinnedToTaskbar(L"Other"));
    // Only the target goes; the pin's link file stays in place, so the second answer depends on
    // the target alone.
    ASSERT_TRUE(DeleteFileW(target.c_str()));
    EXPECT_FALSE(IsPinnedToTaskbar(L"Pinned"));
}

TEST_F(ShortcutLookup, ProductFolderTriesSettingsFileRegistryThenProgramFiles)
{
    // The sandbox has to exist before the test creates its key under HKEY_LOCAL_MACHINE.
    qbtest::RegistrySandbox sandbox;
    std::wstring common = MakeFolder(L"common");
    std::wstring programFiles = MakeFolder(L"pf");
    std::wstring fromIni = MakeFolder(L"ini-place"), fromRegistry = MakeFolder(L"reg-place");
    MakeFolder(L"ini-place\\bin\\x86");
    MakeFolder(L"pf\\Acme");
    FolderRedirect redirect({{0x2B, common}, {0x26, programFiles}});
    MakeFolder(L"common\\Acme");
    ASSERT_TRUE(qbtest::WriteTextFile(common + L"Acme\\AcmeCfg.ini",
                                      "[Globals]\r\nInstallPath=" + std::string(fromIni.begin(), fromIni.end()) + "\r\n"));
    qb::UniqueRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Acme", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, key.put(), nullptr));
    // The size is in bytes and includes the terminating zero, hence the extra character.
    RegSetValueExW(key.get(), L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(fromRegistry.c_str()),
                   static_cast<DWORD>((fromRegistry.size() + 1) * sizeof(wchar_t)));

    // Nothing holds the files yet.
    EXPECT_EQ(L"", FindProductFolder(L"Acme", L"AcmeCfg", L"acme.exe;acmehelp.exe"));
    // Files are added from the last place tried to the first: Program Files, then the registry's
    // folder, then the one in the settings file. Each new file must override the earlier answer,
    // which shows the order of precedence.
    MakeFile(programFiles + L"Acme\\AcmeHelp.exe");
    EXPECT_EQ(programFiles + L"Acme\\", FindProductFolder(L"Acme", L"AcmeCfg", L"acme.exe;acmehelp.exe"));
    // The upper-case name is found by a lower-case list entry, and one file of the list is enough.
    MakeFile(fromRegistry + L"ACME.EXE");
    EXPECT_EQ(fromRegistry, FindProductFolder(L"Acme", L"AcmeCfg", L"acme.exe;acmehelp.exe"));
    MakeFile(fromIni + L"bin\\x86\\acme.exe");  // deep in the tree
    // The file lies in bin\x86, but the answer is the install folder named in the settings file,
    // not the subfolder.
    EXPECT_EQ(fromIni, FindProductFolder(L"Acme", L"AcmeCfg", L"acme.exe;acmehelp.exe"));
    // An empty file list or product name gives no folder, even though every place now holds a
    // matching file.
    EXPECT_EQ(L"", FindProductFolder(L"Acme", L"AcmeCfg", L""));
    EXPECT_EQ(L"", FindProductFolder(L"", L"AcmeCfg", L"acme.exe"));
}

} // namespace
