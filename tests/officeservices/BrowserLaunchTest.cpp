/*
 * Checks how a web address gets opened, in the default browser or in one already running. The
 * launch code reaches the system through a set of callbacks; a fake world fills them, answers from
 * preset fields and logs each request, so a test compares the logs with the road it expects. App
 * Paths and Program Files are not among the callbacks, so the default-browser test redirects them
 * to a sandbox and a temporary folder. The last two tests use the system's own callbacks, the
 * final one with its start and document calls replaced by the fake's.
 */
#include "foundation/BaseConfigure.h"
#include "foundation/BrowserLaunch.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Records what the launch asked for; nothing is started.
struct FakeWorld {
    // Preset answers, read at the moment of each call, so a test may change them between two
    // launches.
    std::wstring defaultCommand;
    bool shellOpenWorks = true;
    bool startWorks = true;
    bool openDocumentWorks = true;
    std::vector<RunningProcess> processes;
    std::map<DWORD, std::wstring> images;

    // Requests in the order they came. Nothing clears them, which is why each table case builds a
    // fresh world.
    std::vector<std::wstring> shellOpened;
    std::vector<std::pair<std::wstring, std::wstring>> started;
    std::vector<std::wstring> documents;

    // The callbacks hold a pointer to this world, so it has to outlive them and stay where it is.
    BrowserLaunchOps Ops()
    {
        BrowserLaunchOps ops;
        ops.ShellOpen = [this](const std::wstring& url) {
            // Logged before answering, so a failed attempt shows up as well: with shellOpenWorks
            // false, both this request and the fallback start can be checked.
            shellOpened.push_back(url);
            return shellOpenWorks;
        };
        ops.StartProcess = [this](const std::wstring& path, const std::wstring& args) {
            started.emplace_back(path, args);
            return startWorks;
        };
        ops.OpenDocument = [this](const std::wstring& target) {
            documents.push_back(target);
            return openDocumentWorks;
        };
        ops.DefaultBrowserCommand = [this] { return defaultCommand; };
        ops.ListProcesses = [this] { return processes; };
        // An id without an entry answers with an empty path, which plays a process whose image
        // cannot be read. Checking count first keeps the lookup from inserting an entry.
        ops.ImagePath = [this](DWORD id) { return images.count(id) ? images[id] : std::wstring(); };
        return ops;
    }
};

std::wstring IeOnWindowsDrive()
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows, 3) + L"Program Files\\Internet Explorer\\iexplore.exe";
}

// Program Files (and nothing else) points into a test folder.
class ProgramFilesRedirect {
public:
    explicit ProgramFilesRedirect(const std::wstring& folder)
    {
        // The lambda keeps its own copy of the folder, since it is called long after the
        // constructor's argument may be gone.
        qb::SetSpecialFolderOverride([folder](int csidl, std::wstring& out) {
            if (csidl != 0x26) return false;
            out = folder;
            return true;
        });
    }
    // Clears the override instead of restoring an earlier one, so two redirects must not be
    // nested.
    ~ProgramFilesRedirect() { qb::SetSpecialFolderOverride(nullptr); }
};

// The ampersand and the %20 show that the address arrives unchanged, neither expanded nor escaped
// again.
const wchar_t kUrl[] = L"https://office.example.com/soft?id=3&x=%20";

TEST(BrowserLaunch, OnlyWebAddressesAreOpened)
{
    // Covers missing hosts, local files, other schemes, and a scheme that merely begins with http.
    // Quotes, spaces and tabs are refused because they could end the address on a command line and
    // turn the rest into separate arguments.
    const wchar_t* refused[] = {L"",
                                L"http://",
                                L"file:///C:/Windows/system32/calc.exe",
                                L"C:\\Windows\\notepad.exe",
                                L"javascript:alert(1)",
                                L"ftp://example.com/",
                                L"http://example.com/\" --disable-web-security",
                                L"http://example.com/ -flag",
                                L"http://example.com/\tx",
                                L"httpx://example.com"};
    for (const wchar_t* url : refused) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(url)));
        FakeWorld world;
        // A readable running browser is on offer and every fake call would succeed, so a false
        // answer can only come from the address check.
        world.processes = {{4, L"chrome.exe"}};
        world.images[4] = L"C:\\Chrome\\chrome.exe";
        EXPECT_FALSE(OpenUrlInDefaultBrowser(url, world.Ops()));
        EXPECT_FALSE(OpenUrlInRunningBrowser(url, world.Ops()));
        EXPECT_TRUE(world.shellOpened.empty() && world.started.empty() && world.documents.empty());
    }
    EXPECT_TRUE(IsWebAddress(L"HTTP://EXAMPLE.COM"));
    EXPECT_TRUE(IsWebAddress(kUrl));
    // 19 characters plus 2100 make 2119, refused for length alone.
    EXPECT_FALSE(IsWebAddress(L"http://example.com/" + std::wstring(2100, L'a')));
}

TEST(BrowserLaunch, BrowserPathFromCommand)
{
    // The path is what stands between the opening quote and the next one, in lower case. Without a
    // leading quote, or without a closing one, the result is empty.
    EXPECT_EQ(L"c:\\program files\\web\\web.exe", BrowserPathFromCommand(L"\"C:\\Program Files\\Web\\WEB.exe\" -- \"%1\""));
    EXPECT_EQ(L"", BrowserPathFromCommand(L"C:\\Web\\web.exe %1"));
    EXPECT_EQ(L"", BrowserPathFromCommand(L"\"C:\\Web\\web.exe %1"));
    EXPECT_EQ(L"", BrowserPathFromCommand(L""));
}

TEST(BrowserLaunch, DefaultBrowserDecisions)
{
    qbtest::TempFolder temp;
    const std::wstring browser = temp / L"Web.exe";
    // The file only has to exist; starts are faked, so its content is never run.
    ASSERT_TRUE(qbtest::WriteTextFile(browser, "MZ"));
    const std::wstring appPathsIe = temp / L"appie.exe";
    const std::wstring programFiles = temp.Path() + L"pf";
    const std::wstring pfIe = programFiles + L"\\Internet Explorer\\iexplore.exe";

    struct Case {
        const char* what;
        std::wstring command;
        bool shellOpenWorks;
        bool appPathsIe;
        bool programFilesIe;
        std::vector<std::wstring> shellOpened;
        std::vector<std::pair<std::wstring, std::wstring>> started;
    };
    // The order of preference: an existing default browser gets the open verb, and if that fails
    // IE on the Windows drive is started, even with the other two IE paths present. Without a
    // usable default, App Paths comes before Program Files, and the open verb is the last resort.
    const Case cases[] = {
        {"default browser present: open verb", L"\"" + browser + L"\" -- \"%1\"", true, true, true, {kUrl}, {}},
        {"open verb fails: IE on the Windows drive", L"\"" + browser + L"\" \"%1\"", false, true, true, {kUrl},
         {{IeOnWindowsDrive(), kUrl}}},
        {"no default browser: IE from App Paths", L"", true, true, true, {}, {{appPathsIe, kUrl}}},
        {"default browser missing: IE under Program Files", L"\"" + temp.Path() + L"gone.exe\" %1", true, false, true,
         {}, {{pfIe, kUrl}}},
        {"no IE anywhere: open verb", L"", true, false, false, {kUrl}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fourth case needs App Paths empty after the third has written it. No line here
        // deletes the key, so each case depends on a sandbox of its own.
        qbtest::RegistrySandbox sandbox;
        ProgramFilesRedirect redirect(programFiles);
        // Files left by the previous case would otherwise decide this one, whatever its flags say.
        DeleteFileW(appPathsIe.c_str());
        DeleteFileW(pfIe.c_str());
        qbtest::DeleteTree(programFiles);
        if (c.appPathsIe) {
            ASSERT_TRUE(qbtest::WriteTextFile(appPathsIe, "MZ"));
            qb::UniqueRegKey key;
            ASSERT_EQ(ERROR_SUCCESS,
                      RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE",
                                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
            // Stored with quotes but expected in the start without them, so the lookup has to
            // strip them.
            std::wstring quoted = L"\"" + appPathsIe + L"\"";
            RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                           static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
        }
        if (c.programFilesIe) {
            ASSERT_TRUE(qb::EnsureFolder(programFiles + L"\\Internet Explorer"));
            ASSERT_TRUE(qbtest::WriteTextFile(pfIe, "MZ"));
        }
        FakeWorld world;
        world.defaultCommand = c.command;
        world.shellOpenWorks = c.shellOpenWorks;
        EXPECT_TRUE(OpenUrlInDefaultBrowser(kUrl, world.Ops()));
        EXPECT_EQ(c.shellOpened, world.shellOpened);
        EXPECT_EQ(c.started, world.started);
        EXPECT_TRUE(world.documents.empty());
    }
}

TEST(BrowserLaunch, RunningBrowserDecisions)
{
    struct Case {
        const char* what;
        std::vector<RunningProcess> processes;
        std::map<DWORD, std::wstring> images;
        std::vector<std::pair<std::wstring, std::wstring>> started;
        bool document;
    };
    // Candidates are tried in process order: iexplore.exe at id 7 beats chrome.exe at id 8. Id 5
    // has no image, so opera.exe at id 6 is used. Names must match whole, which rules out
    // chrome.exe.bak, and mybrowser.exe is rejected by name although its image is readable.
    const Case cases[] = {
        {"bare executable name, any case", {{1, L"explorer.exe"}, {2, L"CHROME.EXE"}}, {{2, L"C:\\Apps\\chrome.exe"}},
         {{L"C:\\Apps\\chrome.exe", kUrl}}, false},
        {"name reported with a path", {{3, L"C:\\Mozilla\\firefox.exe"}}, {{3, L"C:\\Mozilla\\firefox.exe"}},
         {{L"C:\\Mozilla\\firefox.exe", kUrl}}, false},
        {"first running browser wins, not the list order", {{7, L"iexplore.exe"}, {8, L"chrome.exe"}},
         {{7, L"C:\\IE\\iexplore.exe"}, {8, L"C:\\Chrome\\chrome.exe"}}, {{L"C:\\IE\\iexplore.exe", kUrl}}, false},
        {"unreadable browser is passed over", {{5, L"chrome.exe"}, {6, L"opera.exe"}}, {{6, L"D:\\Opera\\opera.exe"}},
         {{L"D:\\Opera\\opera.exe", kUrl}}, false},
        {"unknown program, even a browser-like one", {{9, L"mybrowser.exe"}, {10, L"chrome.exe.bak"}}, {{9, L"C:\\b.exe"}},
         {}, true},
        {"nothing running", {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWorld world;
        world.processes = c.processes;
        world.images = c.images;
        EXPECT_TRUE(OpenUrlInRunningBrowser(kUrl, world.Ops()));
        EXPECT_EQ(c.started, world.started);
        EXPECT_EQ(c.document ? std::vector<std::wstring>{kUrl} : std::vector<std::wstring>{}, world.documents);
        EXPECT_TRUE(world.shellOpened.empty());
    }
    // The answer is that of the start or of the document.
    FakeWorld failing;
    // Opening a document would still succeed here, so the false answer shows that a failed start
    // is not made good by the document road.
    failing.startWorks = false;
    failing.processes = {{2, L"chrome.exe"}};
    failing.images[2] = L"C:\\Apps\\chrome.exe";
    EXPECT_FALSE(OpenUrlInRunningBrowser(kUrl, failing.Ops()));
    // With no process left the start is never reached, and the document's failure alone decides.
    failing.processes.clear();
    failing.openDocumentWorks = false;
    EXPECT_FALSE(OpenUrlInRunningBrowser(kUrl, failing.Ops()));
}

TEST(BrowserLaunch, SystemProcessListGivesBareNamesAndFullPaths)
{
    BrowserLaunchOps ops = SystemBrowserLaunchOps();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring selfPath = self;
    std::wstring selfName = selfPath.substr(selfPath.find_last_of(L'\\') + 1);
    std::wstring listedAs;
    for (const RunningProcess& p : ops.ListProcesses())
        if (p.Id == GetCurrentProcessId()) listedAs = p.ExeFile;
    EXPECT_EQ(0, _wcsicmp(selfName.c_str(), listedAs.c_str())) << "the snapshot names executables without a folder";
    EXPECT_EQ(0, _wcsicmp(self, ops.ImagePath(GetCurrentProcessId()).c_str()));
    // An id no process is expected to have; the empty path is what makes the search pass over a
    // browser.
    EXPECT_EQ(L"", ops.ImagePath(0xFFFFFFF0));
}

TEST(BrowserLaunch, ARealRunningBrowserIsFoundByItsBareName)
{
    std::wstring browser = qbtest::HelperPath(L"chrome.exe");
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to its command line, so it gets a modifiable string.
    std::wstring command = L"\"" + browser + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    qb::UniqueHandle process(pi.hProcess), thread(pi.hThread);

    // The real snapshot and path query; only the start is watched.
    FakeWorld world;
    BrowserLaunchOps ops = SystemBrowserLaunchOps();
    BrowserLaunchOps fake = world.Ops();
    // The log stays in world, which therefore has to live until the launch returns.
    ops.StartProcess = fake.StartProcess;
    ops.OpenDocument = fake.OpenDocument;
    EXPECT_TRUE(OpenUrlInRunningBrowser(kUrl, ops));
    // Closing the handles does not end the helper. It is stopped before the ASSERT below, which
    // would leave the test early and keep it running.
    TerminateProcess(process.get(), 0);
    ASSERT_EQ(1u, world.started.size());
    EXPECT_EQ(0, _wcsicmp(browser.c_str(), world.started[0].first.c_str()));
    EXPECT_EQ(kUrl, world.started[0].second);
    EXPECT_TRUE(world.documents.empty());
}

} // namespace
