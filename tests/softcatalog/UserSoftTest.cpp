/*
 * Exercises the software catalogue from parsing a list to a finished install, with fake pages that
 * record the scripts run in them. A page's list becomes its catalogue and is reported at once as
 * setSoftState scripts; a click then starts the installed program or a worker that downloads and
 * runs an installer. Worker reports travel as messages to a window, so tests that wait for them
 * make a ReportWindow first and pump messages. Registrations go to a sandboxed registry, except in
 * the fixture with the local server, whose fake installer writes to the user's real key.
 */
#include "Office/services/UserSoft.h"
#include "foundation/Text.h"
#include "foundation/http/HttpPageClient.h"
#include "foundation/Win32Handles.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A page view that records the scripts run in it.
class FakePage : public ISoftPageView {
public:
    // Kept as UTF-8 so that the recorded scripts compare directly with the std::string texts that
    // Script builds.
    void RunScript(const std::wstring& script) override { scripts.push_back(qb::WideToUtf8(script)); }
    std::wstring PageAddress() const override { return address; }
    std::vector<std::string> scripts;
    std::wstring address;
};

// Catalogues are keyed by page identity and live as long as the process, so
// every test takes a page of its own that is never freed.
FakePage& NewPage(const std::wstring& address = L"")
{
    FakePage* page = new FakePage();
    page->address = address;
    return *page;
}

// Stands in for the main window: message 1424 runs the report in its page.
LRESULT CALLBACK ReportWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kSoftStateMessage) return HandleSoftStateMessage(lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Holds the window that worker reports are sent to for as long as a test needs it. Reports are
// handled on the thread that made the window, so that thread has to pump messages for them to
// arrive.
class ReportWindow {
public:
    ReportWindow()
    {
        // The static initializer registers the window class once per process, though many tests
        // make a ReportWindow; registering the same class name again would fail.
        static ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = ReportWndProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QbSoftReportTestWindow";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        // A message-only window: it is never shown and gets no broadcasts, but messages sent to
        // its handle reach the window procedure.
        hwnd = CreateWindowExW(0, L"QbSoftReportTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        CUserSoft::Instance().SetReportWindow(hwnd);
    }
    ~ReportWindow() { Destroy(); }
    // May be called before the destructor runs: the handle is cleared at the end, so the second
    // call returns at once.
    void Destroy()
    {
        if (!hwnd) return;
        // The catalogue object must let go of the handle before the window is destroyed, or a
        // worker could still send a report to a dead handle.
        CUserSoft::Instance().SetReportWindow(nullptr);
        DestroyWindow(hwnd);
        hwnd = nullptr;
    }
    HWND hwnd = nullptr;
};

// Pumps messages (the workers' sent reports) until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    // The condition is tested before the clock, so a condition that came true during the last
    // round counts even if the time has run out by then.
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 milliseconds.
        if (GetTickCount() - start > milliseconds) return false;
        // Waits on no handles, only for messages, and for 20 ms at most. Conditions that no
        // message announces, such as a marker file appearing, are therefore still looked at again
        // soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
}

// Registers a program for the user with nothing but a display name, which is enough for the
// installed state. A failed assertion in here ends only this helper, not the test that called it.
void WriteUninstallEntry(const std::wstring& subkey, const std::wstring& displayName)
{
    qb::UniqueRegKey key;
    std::wstring path = std::wstring(kUninstall) + L"\\" + subkey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.put(), nullptr));
    RegSetValueExW(key.get(), L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                   static_cast<DWORD>((displayName.size() + 1) * sizeof(wchar_t)));
}

// Builds one list element by joining texts, with no JSON escaping. Callers must pass registry
// names and addresses that need none, and extra must start with its own comma, as in
// ,"file_name":"a.exe". Tests with awkward texts escape them beforehand or build the element with
// the JSON library.
std::string Entry(int id, const std::string& registryName, const std::string& file, const std::string& extra = "")
{
    return "{\"soft_id\":" + std::to_string(id) + ",\"name\":\"n" + std::to_string(id) + "\",\"registry_name\":\"" +
           registryName + "\",\"start_program_name\":\"run.exe\",\"file\":\"" + file + "\"" + extra + "}";
}

// The exact script text a page is expected to run: Script(1, "on", 0) gives setSoftState(1, "on",
// 0); with the blanks and the semicolon included.
std::string Script(int id, const std::string& state, int progress)
{
    return "setSoftState(" + std::to_string(id) + ", \"" + state + "\", " + std::to_string(progress) + ");";
}

TEST(SoftList, ReportsEveryEntryWithItsInstalledState)
{
    qbtest::RegistrySandbox sandbox;
    // The registry name is looked for as a part of this text, and letter case counts: "Alpha
    // Suite" is found in it, "Beta" and "alpha suite" are not. Hence only entry 1 is reported as
    // on.
    WriteUninstallEntry(L"alpha", L"QbCat Alpha Suite 3.1");
    FakePage& page = NewPage();
    CUserSoft::Instance().SetSoftList(
        &page, "[" + Entry(1, "Alpha Suite", "http://x/a.exe") + "," + Entry(2, "Beta", "http://x/b.exe") + "," +
                   Entry(3, "alpha suite", "http://x/c.exe") + "]");
    EXPECT_EQ((std::vector<std::string>{Script(1, "on", 0), Script(2, "", 0), Script(3, "", 0)}), page.scripts);

    // A later list resets the flags, keeps entries it does not name, and
    // takes the values of the later of two elements with one id.
    page.scripts.clear();
    // Entry 1 loses its state because its new registry name "Gone" matches nothing. Entries 2 and
    // 3 are not in this list but are reported again, and id 4 takes "Alpha" from its second
    // element, which the registration matches.
    CUserSoft::Instance().SetSoftList(
        &page, "[" + Entry(1, "Gone", "http://x/a.exe") + "," + Entry(4, "Beta", "http://x/d.exe") + "," +
                   Entry(4, "Alpha", "http://x/e.exe") + "]");
    EXPECT_EQ((std::vector<std::string>{Script(1, "", 0), Script(2, "", 0), Script(3, "", 0), Script(4, "on", 0)}),
              page.scripts);
    std::vector<SoftEntry> catalogue = CUserSoft::Instance().Catalogue(&page);
    // Fatal on purpose, since the next line reads the element at position 3. Id 4 stands there
    // because it arrived last.
    ASSERT_EQ(4u, catalogue.size());
    EXPECT_EQ("http://x/e.exe", catalogue[3].DownloadAddress);
}

// An empty registry name is part of every display name.
TEST(SoftList, EmptyRegistryNameIsInstalledOnceAnyRegistrationHasADisplayName)
{
    struct Case {
        const char* what;
        const wchar_t* displayName;  // null: no registration at all
        const char* state;
    };
    const Case cases[] = {
        {"nothing registered", nullptr, ""},
        {"a registration without a display name", L"", ""},
        {"any display name", L"Something Else 1.0", "on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sandbox for each case, so that a registration written for one case cannot decide the
        // result of another.
        qbtest::RegistrySandbox sandbox;
        // The three values of displayName lead three ways: text writes a full registration, the
        // empty string makes a key that has no DisplayName value at all, and null writes nothing.
        if (c.displayName && *c.displayName) {
            WriteUninstallEntry(L"other", c.displayName);
        } else if (c.displayName) {
            qb::UniqueRegKey key;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kUninstall) + L"\\bare").c_str(), 0,
                                                     nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
        }
        FakePage& page = NewPage();
        CUserSoft::Instance().SetSoftList(&page, "[" + Entry(5, "", "http://x/a.exe") + "]");
        EXPECT_EQ((std::vector<std::string>{Script(5, c.state, 0)}), page.scripts);
    }
}

// Separates lists that fail as a whole from elements that fail alone. Broken JSON or a root that
// is not an array yields no entry, while unusable elements inside an array are skipped and a good
// one beside them is kept.
TEST(SoftList, BadListsChangeNothingAndReportTheKnownEntries)
{
    qbtest::RegistrySandbox sandbox;
    struct Case {
        const char* what;
        std::string list;
        std::vector<int> keptIds;  // entries that a fresh page keeps
    };
    const std::string ok = Entry(7, "R", "http://x/a.exe");
    // An id has to be written as an integer within 32 bits: 12.0 and 1e3 are refused although
    // their values are whole, and 4000000000 is above 2147483647. Negative ids are accepted. A
    // missing or wrongly typed required field drops the element, but a wrongly typed file_name is
    // merely ignored.
    const Case cases[] = {
        {"not JSON", "[{\"soft_id\":1", {}},
        {"empty text", "", {}},
        {"root object", ok, {}},
        {"root null", "null", {}},
        {"id as string", "[{\"soft_id\":\"12\",\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
        {"id with fraction", "[{\"soft_id\":12.5,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
        {"id 12.0", "[{\"soft_id\":12.0,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
        {"id with exponent", "[{\"soft_id\":1e3,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
        {"id beyond 32 bits", "[{\"soft_id\":4000000000,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
        {"negative id", "[{\"soft_id\":-5,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {-5}},
        {"name missing", "[{\"soft_id\":1,\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
        {"file a number", "[{\"soft_id\":1,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":3}]", {}},
        {"optional of wrong type ignored", "[{\"soft_id\":1,\"name\":\"a\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\",\"file_name\":5}]", {1}},
        {"elements not objects", "[1, \"x\", null, [], " + ok + "]", {7}},
        {"duplicates", "[" + ok + "," + ok + "]", {7}},
        {"invalid UTF-8", "[{\"soft_id\":1,\"name\":\"\xff\",\"registry_name\":\"r\",\"start_program_name\":\"s\",\"file\":\"f\"}]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePage& page = NewPage();
        CUserSoft::Instance().SetSoftList(&page, c.list);
        std::vector<SoftEntry> catalogue = CUserSoft::Instance().Catalogue(&page);
        std::vector<int> ids;
        for (const SoftEntry& e : catalogue) ids.push_back(e.Id);
        EXPECT_EQ(c.keptIds, ids);
        // One report for each entry kept, so the duplicates case must give one script and not two.
        EXPECT_EQ(c.keptIds.size(), page.scripts.size());

        // On a page that already holds an entry, a bad list reports it again.
        FakePage& known = NewPage();
        // No registration exists in the sandbox, so "R" is not found and entry 99 has the empty
        // state before and after the second list.
        CUserSoft::Instance().SetSoftList(&known, "[" + Entry(99, "R", "http://x/k.exe") + "]");
        known.scripts.clear();
        CUserSoft::Instance().SetSoftList(&known, c.list);
        ASSERT_FALSE(known.scripts.empty());
        // Entry 99 comes first even where the list adds -5, 1 or 7: reports follow the order in
        // which entries arrived, not the order of their ids.
        EXPECT_EQ(Script(99, "", 0), known.scripts[0]);
    }
}

// Message 1424 can come from anywhere with any number in lParam: only the
// records the workers handed over are run and freed.
TEST(SoftReport, RecordsNotHandedOverByAWorkerAreIgnored)
{
    FakePage& page = NewPage();
    CUserSoft::Instance().SetSoftList(&page, "[]");  // the page has a catalogue, so an id
    page.scripts.clear();
    // A well-formed record at a valid address. It must be ignored all the same, because what
    // counts is whether a worker handed the record over, not whether it can be read.
    SoftStateMessage forged{1, L"1", L"on", 100};
    // The other numbers are not addresses of any record, so a handler that read through lParam
    // before checking it would probably crash here instead of failing an expectation.
    const LPARAM numbers[] = {reinterpret_cast<LPARAM>(&forged), 1, 0x12345678, static_cast<LPARAM>(-1)};
    for (LPARAM number : numbers) EXPECT_EQ(1, HandleSoftStateMessage(number));
    EXPECT_EQ(1, HandleSoftStateMessage(0));
    EXPECT_TRUE(page.scripts.empty());
}

TEST(SoftDownloadFolder, EachDownloadGetsANewEmptyFolderOfItsOwn)
{
    qbtest::TempFolder temp;
    // Both calls get the same base folder, so the difference between the results has to come from
    // the function itself.
    std::wstring a = MakeDownloadRunFolder(temp.Path()), b = MakeDownloadRunFolder(temp.Path());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::wstring& folder : {a, b}) {
        // A search backwards that may start only at position 0 is a test for a prefix: the new
        // folder must lie below Quorbalin in the given base. The closing backslash checked next
        // lets callers append a file name directly.
        EXPECT_EQ(0u, folder.rfind(temp / L"Quorbalin\\", 0)) << qb::WideToUtf8(folder);
        EXPECT_EQ(L'\\', folder.back());
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
        int entries = 0;
        if (search != INVALID_HANDLE_VALUE) {
            // Each comparison adds 0 or 1. The entries "." and ".." are listed even for an empty
            // folder and so are not counted.
            do entries += wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(0, entries);
        // Windows removes only empty folders this way, so success confirms the count above and
        // also cleans up.
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
    }
    // With no base folder there is nowhere to create one; the empty result is how the function
    // tells of failure.
    EXPECT_TRUE(MakeDownloadRunFolder(L"").empty());
}

TEST(SoftDownloadPlan, RefusesNamesThatLeaveTheFolderAndTextsThatDoNotFit)
{
    struct Case {
        const char* fileName;
        const char* address;
        bool ok;
    };
    const std::string longName(300, 'a');
    // With an empty file name the name comes from the last part of the address, without query or
    // fragment: b.exe?x=1#frag gives b.exe, and an address ending in a slash gives none. Device
    // names are refused with an extension too, as in nul.exe, but console.exe passes because only
    // its beginning matches CON. Names ending in a dot or blank are refused, since Windows drops
    // these characters and would use another name on disk.
    const Case cases[] = {
        {"setup.exe", "http://h/x/y.exe", true},
        {"", "http://h/dir/derived.exe", true},
        {"", "http://h/dir/", false},
        {"", "http://h/dir/..", false},
        {"", "http://h/dir/b.exe?x=1#frag", true},
        {"", "http://h/dir/a%2f..%2fb.exe", false},
        {"..\\evil.exe", "http://h/a", false},
        {"../evil.exe", "http://h/a", false},
        {"..", "http://h/a", false},
        {"sub\\evil.exe", "http://h/a", false},
        {"C:evil.exe", "http://h/a", false},
        {"C:\\Windows\\evil.exe", "http://h/a", false},
        {"\\\\server\\share\\evil.exe", "http://h/a", false},
        {"CON", "http://h/a", false},
        {"nul.exe", "http://h/a", false},
        {"com1.txt", "http://h/a", false},
        {"LPT9", "http://h/a", false},
        {"console.exe", "http://h/a", true},
        {"a<b.exe", "http://h/a", false},
        {"a|b.exe", "http://h/a", false},
        {"a*.exe", "http://h/a", false},
        {"a?.exe", "http://h/a", false},
        {"a\"b.exe", "http://h/a", false},
        {"tab\t.exe", "http://h/a", false},
        {"trailing.", "http://h/a", false},
        {"trailing ", "http://h/a", false},
        {"安装程序.exe", "http://h/a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " | " + c.address);
        SoftEntry entry;
        entry.FileName = c.fileName;
        entry.DownloadAddress = c.address;
        SoftDownloadPlan plan;
        bool ok = PrepareSoftDownload(entry, L"C:\\Temp\\Quorbalin\\r1\\", 12345, plan);
        EXPECT_EQ(c.ok, ok);
        if (ok) {
            // Whatever name was accepted, the file has to lie in the run folder; together with the
            // check for ".." below, this covers names taken from the address as well as those
            // given.
            EXPECT_EQ(0u, plan.LocalPath.rfind(L"C:\\Temp\\Quorbalin\\r1\\", 0));
            EXPECT_EQ(std::string(c.address) + "?12345", plan.RequestAddress);
            EXPECT_EQ(std::wstring::npos, plan.LocalPath.find(L"..")) << qb::WideToUtf8(plan.LocalPath);
        }
    }

    SoftEntry entry;
    entry.FileName = "setup.exe";
    SoftDownloadPlan plan;
    // Length 509 passes here and 512 is refused below, so the limit lies between them. The
    // appended number counts towards it: the address alone would have 506 bytes in the second
    // case.
    entry.DownloadAddress = "http://h/" + std::string(494, 'a');  // 503 bytes + "?12345" = 509: fits
    EXPECT_TRUE(PrepareSoftDownload(entry, L"C:\\Temp\\Quorbalin\\r1\\", 12345, plan));
    entry.DownloadAddress += "aaa";  // 512 with the number: refused, not cut
    EXPECT_FALSE(PrepareSoftDownload(entry, L"C:\\Temp\\Quorbalin\\r1\\", 12345, plan));
    entry.DownloadAddress = "http://h/a.exe";
    entry.FileName.clear();
    for (int i = 0; i < 80; ++i) entry.FileName += "\xe5\xae\x89";  // 98 wide characters, 258 bytes
    EXPECT_FALSE(PrepareSoftDownload(entry, L"C:\\Temp\\Quorbalin\\r1\\", 12345, plan));
    // The folder's 21 bytes with 80, 12 and 40 make 153 bytes in 145 wide characters, which fits.
    // The refused name above gives a path of fewer characters but more bytes, so it is the UTF-8
    // bytes that are limited.
    entry.FileName = std::string(80, 'b') + "\xe5\xae\x89\xe5\xae\x89\xe5\xae\x89\xe5\xae\x89" + std::string(40, 'c');
    EXPECT_TRUE(PrepareSoftDownload(entry, L"C:\\Temp\\Quorbalin\\r1\\", 12345, plan));
    entry.FileName = longName;
    EXPECT_FALSE(PrepareSoftDownload(entry, L"C:\\Temp\\Quorbalin\\r1\\", 12345, plan));
}

// Writes one named value of a registration. Creating a key that exists just opens it, so repeated
// calls with one subkey build up a single registration value by value.
void WriteUninstallValue(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& value)
{
    qb::UniqueRegKey key;
    std::wstring path = std::wstring(kUninstall) + L"\\" + subkey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void Touch(const std::wstring& path) { ASSERT_TRUE(qbtest::WriteTextFile(path, "x")) << qb::WideToUtf8(path); }

TEST(FindProgramPath, FollowsTheUninstallerOrTheIconToAnExistingProgram)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    // The blank in the folder name matters: an unquoted uninstall command must not be cut at its
    // first blank. Both folder texts end in a backslash so that file names can be appended.
    const std::wstring app = folder / L"App Folder\\";
    const std::wstring other = folder / L"Other\\";
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((app + L"bin").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
    // A folder with the name of a program, to show that a path that merely exists is not enough.
    ASSERT_TRUE(CreateDirectoryW((app + L"dir.exe").c_str(), nullptr));
    Touch(app + L"run.exe");
    Touch(app + L"bin\\tool.EXE");
    Touch(app + L"notes.txt");
    Touch(other + L"app.exe");
    Touch(other + L"app.ico");

    struct Case {
        const char* what;
        std::wstring uninstallString;  // kNone: no such value
        std::wstring displayIcon;
        std::string startProgram;
        std::wstring expected;  // empty: nothing found
        bool machine = false;   // registered for the machine instead of the user
    };
    // This file is never created. Only the folder part of the uninstall command is used, and the
    // start program is looked for there.
    const std::wstring uninst = app + L"uninst.exe";
    // Marks a value that is not written at all, which differs from the cases where the value
    // exists but is empty.
    const std::wstring kNone = L"<none>";
    // The start program is first tried in the uninstaller's folder, and the icon is used when that
    // finds nothing. For the command with /log=C:\x\y.log, a cut at the last backslash of the
    // whole text would give the wrong folder. The cases that leave the folder or give an absolute
    // path name an app.exe that does exist, so they are refused for the path itself. An icon may
    // carry an index such as ,0 or ,-101, but not ,x.
    const Case cases[] = {
        {"plain uninstaller", uninst, kNone, "run.exe", app + L"run.exe"},
        {"quoted uninstaller", (L"\"" + uninst + L"\""), kNone, "run.exe", app + L"run.exe"},
        {"quoted, with arguments holding separators", (L"\"" + uninst + L"\" /S /log=C:\\x\\y.log"), kNone, "run.exe", app + L"run.exe"},
        {"unquoted, with arguments", (uninst + L" /S"), kNone, "run.exe", app + L"run.exe"},
        {"unquoted, arguments with a path", (uninst + L" /log=C:\\x\\y.log"), kNone, "run.exe", app + L"run.exe"},
        {"start program in a subfolder", uninst, kNone, "bin\\tool.EXE", app + L"bin\\tool.EXE"},
        {"machine registration", uninst, kNone, "run.exe", app + L"run.exe", true},
        {"start program missing, no icon", uninst, kNone, "missing.exe", L""},
        {"start program missing, icon names one", uninst, (other + L"app.exe"), "missing.exe", other + L"app.exe"},
        {"start program not an .exe", uninst, kNone, "notes.txt", L""},
        {"start program a folder", uninst, kNone, "dir.exe", L""},
        {"start program leaves the folder", uninst, kNone, "..\\Other\\app.exe", L""},
        {"start program leaves the folder (slash)", uninst, kNone, "bin/../../Other/app.exe", L""},
        {"start program absolute", uninst, kNone, qb::WideToUtf8(other + L"app.exe"), L""},
        {"start program rooted", uninst, kNone, "\\Windows\\notepad.exe", L""},
        {"installer service command", L"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}", kNone, "run.exe", L""},
        {"empty uninstall string", L"", kNone, "run.exe", L""},
        {"empty start program, icon", uninst, (other + L"app.exe"), "", other + L"app.exe"},
        {"quoted icon", kNone, (L"\"" + other + L"app.exe\""), "", other + L"app.exe"},
        {"icon with index 0", kNone, (other + L"app.exe,0"), "", other + L"app.exe"},
        {"quoted icon with negative index", kNone, (L"\"" + other + L"app.exe\",-101"), "", other + L"app.exe"},
        {"icon index not a number", kNone, (other + L"app.exe,x"), "", L""},
        {"icon file", kNone, (other + L"app.ico"), "", L""},
        {"icon index on a missing program", kNone, (other + L"gone.exe,0"), "", L""},
        {"empty icon", kNone, L"", "", L""},
        {"bad icon", kNone, L",,\"\",", "", L""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases stay registered in the one sandbox, and names match as parts of display names.
        // The closing bracket keeps them apart: "QbProg 1" would also be found in "QbProg 12", but
        // "QbProg [1]" is not found in "QbProg [12]".
        std::wstring displayName = L"QbProg [" + std::to_wstring(++n) + L"]";
        std::wstring subkey = L"case" + std::to_wstring(n);
        HKEY root = c.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        WriteUninstallValue(root, subkey, L"DisplayName", displayName);
        if (c.uninstallString != kNone) WriteUninstallValue(root, subkey, L"UninstallString", c.uninstallString);
        if (c.displayIcon != kNone) WriteUninstallValue(root, subkey, L"DisplayIcon", c.displayIcon);
        SoftEntry entry;
        entry.RegistryName = qb::WideToUtf8(displayName);
        entry.StartProgram = c.startProgram;
        std::wstring path;
        EXPECT_EQ(!c.expected.empty(), FindProgramPath(entry, path));
        // Checked for failures too: the path must still be empty when nothing was found.
        EXPECT_EQ(qb::WideToUtf8(c.expected), qb::WideToUtf8(path));
    }

    // A value of another type is not read: the icon is tried instead.
    qb::UniqueRegKey key;
    std::wstring path = std::wstring(kUninstall) + L"\\typed";
    // The handle stays open so that a DWORD can be written through it; the helper opens the same
    // key again for its text values.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    WriteUninstallValue(HKEY_CURRENT_USER, L"typed", L"DisplayName", L"QbProg typed");
    DWORD number = 7;
    RegSetValueExW(key.get(), L"UninstallString", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    SoftEntry entry;
    entry.RegistryName = "QbProg typed";
    entry.StartProgram = "run.exe";
    std::wstring found;
    // The uninstall command has the wrong type and there is no icon yet, so nothing is left to
    // try. Adding the icon afterwards turns the same query into a success.
    EXPECT_FALSE(FindProgramPath(entry, found));
    WriteUninstallValue(HKEY_CURRENT_USER, L"typed", L"DisplayIcon", other + L"app.exe");
    EXPECT_TRUE(FindProgramPath(entry, found));
    entry.RegistryName = "qbprog typed";  // the registry name keeps its letter case
    EXPECT_FALSE(FindProgramPath(entry, found));
}

// A click on an installed entry starts its program, with no arguments, even
// from a folder whose name has blanks; the page hears nothing of it.
TEST(SoftClick, InstalledEntryStartsItsProgram)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    const std::wstring app = folder / L"Installed App\\";
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    // The marker program takes the name run.exe, the start program that Entry gives to its
    // elements. It derives the marker's name from its own path, so the marker shows which copy was
    // started.
    ASSERT_TRUE(CopyFileW(qbtest::HelperPath(L"marker_program.exe").c_str(), (app + L"run.exe").c_str(), FALSE));
    WriteUninstallValue(HKEY_CURRENT_USER, L"installed", L"DisplayName", L"QbCat Installed App 2.0");
    WriteUninstallValue(HKEY_CURRENT_USER, L"installed", L"UninstallString", L"\"" + app + L"uninst.exe\" /S");

    FakePage& page = NewPage();
    // Installed App is part of the display name written above, so the entry is already on and the
    // click must lead to the program instead of this download address.
    CUserSoft::Instance().SetSoftList(&page, "[" + Entry(31, "Installed App", "http://127.0.0.1:9/never.exe") + "]");
    ASSERT_EQ((std::vector<std::string>{Script(31, "on", 0)}), page.scripts);
    page.scripts.clear();
    CUserSoft::Instance().OnUserClickSoft(&page, L"31");
    const std::wstring marker = app + L"run.exe.started";
    ASSERT_TRUE(PumpUntil([&] { return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000));
    EXPECT_TRUE(page.scripts.empty());
    // Starting an installed program takes no worker; workers belong to downloads.
    EXPECT_FALSE(CUserSoft::Instance().IsWorkerRunning(&page, 31));
    // Started as one quoted path and nothing else.
    std::string text = qbtest::ReadTextFile(marker);
    // The marker holds the raw UTF-16 command line without a terminator, so its length in
    // characters is the byte count divided by the size of wchar_t.
    std::wstring line(reinterpret_cast<const wchar_t*>(text.data()), text.size() / sizeof(wchar_t));
    EXPECT_EQ(qb::WideToUtf8(L"\"" + app + L"run.exe\""), qb::WideToUtf8(line));
}

// Installs and the registrations they leave in the user's real key.
class SoftInstall : public testing::Test {
protected:
    // Starts a local server that hands out the fake installer and has an https side as well. The
    // test framework makes a new fixture object for each test, so every test has a server and a
    // request log of its own.
    void SetUp() override
    {
        server_ = std::make_unique<qbtest::LocalServer>(
            "softcatalog/server.py",
            std::vector<std::string>{"--installer", qbtest::UnixPath(qbtest::HelperPath(L"fake_installer.exe")),
                                     "--tls"});
        ASSERT_TRUE(server_->Start());
        wchar_t name[64];
        // The process id and tick count keep runs apart, since registrations go to the real user
        // key. The same text serves as the registry name in the list and as the installer's /name=
        // parameter, which is how an install becomes visible to the lookup.
        swprintf(name, 64, L"QbCatTest%lu_%lu", GetCurrentProcessId(), GetTickCount());
        softName_ = name;
        DeleteRegistration();
    }
    void TearDown() override { DeleteRegistration(); }
    void DeleteRegistration() { RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kUninstall) + L"\\" + softName_).c_str()); }

    std::string Url(const std::wstring& path) { return qb::WideToUtf8(server_->Url(path)); }
    std::string SoftName() { return qb::WideToUtf8(softName_); }
    // A page of the server's own origin, from which plain http installers may come.
    FakePage& Page() { return NewPage(server_->Url(L"/office/index.html")); }
    // The server's https twin, whose certificate is self-signed.
    std::string TlsUrl(const std::string& path)
    {
        // The https port is not known to the test, so it is asked for over plain http; the
        // answer's body is the port number as text.
        CHttpPageClient client;
        if (!client.Perform(Url(L"/tlsport"))) return "https://127.0.0.1:1" + path;
        return "https://127.0.0.1:" + std::string(client.Body.begin(), client.Body.end()) + path;
    }

    // Returns what the server was asked, one line such as "GET /installer.exe" for each request. A
    // log that cannot be read comes back as one line of explanation and not as an empty list, so a
    // test expecting no requests fails instead of passing by mistake.
    std::vector<std::string> ServerLog()
    {
        CHttpPageClient client;
        if (!client.Perform(Url(L"/log"))) return {"log not read"};
        std::vector<std::string> log;
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // which is not an array and is caught by the next line.
        nlohmann::json list = nlohmann::json::parse(client.Body.begin(), client.Body.end(), nullptr, false);
        if (!list.is_array()) return {"log not JSON"};
        for (const auto& line : list) log.push_back(line.get<std::string>());
        return log;
    }

    // A worker's run has ended: a report follows its "install" report.
    static bool Ended(const FakePage& page)
    {
        // Looks for an install report that has a successor: download, install is still running,
        // while download, install, on has ended. Writing i + 1 on the left avoids subtracting from
        // the size of an empty list, which would wrap to a huge number.
        for (size_t i = 0; i + 1 < page.scripts.size(); ++i)
            if (page.scripts[i].find("\"install\"") != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<qbtest::LocalServer> server_;
    std::wstring softName_;
};

// The states after the "download" reports, which vary in number.
std::vector<std::string> WithoutDownloads(const std::vector<std::string>& scripts, int* downloads)
{
    std::vector<std::string> rest;
    *downloads = 0;
    for (const std::string& s : scripts) {
        // Only the leading download reports are counted. One that came after another state is kept
        // in the rest, so reports in the wrong order make the caller's comparison fail, and the
        // last leading one stands at the count minus 1.
        if (s.find("\"download\"") != std::string::npos && rest.empty())
            ++*downloads;
        else
            rest.push_back(s);
    }
    return rest;
}

TEST_F(SoftInstall, ClickDownloadsRunsTheInstallerAndReportsOn)
{
    ReportWindow window;
    FakePage& page = Page();
    // The code field becomes the installer's command line. With /name= in it the fake installer
    // registers that name, the lookup after the run finds it, and the entry turns on.
    CUserSoft::Instance().SetSoftList(
        &page, "[" + Entry(21, SoftName(), Url(L"/installer.exe"), ",\"file_name\":\"qbcat_setup.exe\",\"code\":\"/name=" + SoftName() + "\"") + "]");
    ASSERT_EQ((std::vector<std::string>{Script(21, "", 0)}), page.scripts);
    page.scripts.clear();

    CUserSoft::Instance().OnUserClickSoft(&page, L"21");
    ASSERT_TRUE(PumpUntil([&] { return Ended(page); }, 60000));
    int downloads = 0;
    std::vector<std::string> rest = WithoutDownloads(page.scripts, &downloads);
    // The page must see progress and not just the end: at least two download reports, the last of
    // them at 100.
    EXPECT_GE(downloads, 2);
    EXPECT_EQ(Script(21, "download", 100), page.scripts[downloads - 1]);
    EXPECT_EQ((std::vector<std::string>{Script(21, "install", 100), Script(21, "on", 100)}), rest);
    EXPECT_EQ(1, CUserSoft::Instance().Catalogue(&page)[0].Installed);
    // The last report can arrive before its worker has quite ended. Waiting here keeps the worker
    // from running on into the next test.
    ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(10000));
}

// What the page gives as parameters and file name reaches the installer as
// it stands: nothing on the way expands environment variables in them (a
// shell does so in the file even unasked, and would start another program).
TEST_F(SoftInstall, ParametersReachTheInstallerUnexpanded)
{
    // Set in the test's own process, because programs it starts inherit its environment. If
    // something on the way expanded the variable, the word would show up in the recorded command
    // line.
    SetEnvironmentVariableW(L"QB_CAT_EXPANDED", L"expanded");
    ReportWindow window;
    FakePage& page = Page();
    const std::string code = "/name=" + SoftName() + " /keep=%QB_CAT_EXPANDED% /also=%PATH%";
    // The parameter text goes through the JSON library to be quoted, while the file name is
    // written directly. Both hold the variable, since each could be expanded at a different point.
    CUserSoft::Instance().SetSoftList(
        &page, "[" + Entry(26, SoftName(), Url(L"/installer.exe"),
                           ",\"file_name\":\"qbcat_%QB_CAT_EXPANDED%.exe\",\"code\":" + nlohmann::json(code).dump()) +
                   "]");
    CUserSoft::Instance().OnUserClickSoft(&page, L"26");
    ASSERT_TRUE(PumpUntil([&] { return Ended(page); }, 60000));
    // The variable has to stay set until the worker is done; removing it earlier could hide an
    // expansion.
    ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(10000));
    SetEnvironmentVariableW(L"QB_CAT_EXPANDED", nullptr);

    wchar_t line[2048] = {};
    DWORD size = sizeof(line);
    // The fake installer stored its command line in this value as it arrived. If it never ran, or
    // got no /name=, the value is missing and the test stops here.
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, (std::wstring(kUninstall) + L"\\" + softName_).c_str(),
                                          L"QbCommandLine", RRF_RT_REG_SZ, nullptr, line, &size))
        << "the installer did not run";
    const std::string received = qb::WideToUtf8(line);
    // The closing quote before /name= shows that the program path was quoted and that its percent
    // signs survived.
    EXPECT_NE(std::string::npos, received.find("qbcat_%QB_CAT_EXPANDED%.exe\" /name=")) << received;
    EXPECT_NE(std::string::npos, received.find(" /keep=%QB_CAT_EXPANDED% /also=%PATH%")) << received;
    // Catches an expanded /keep= parameter, which would read "expanded " with the blank after it.
    // The search respects letter case, so the variable's own name in capitals does not match.
    EXPECT_EQ(std::string::npos, received.find("expanded ")) << received;
}

// An installer comes over https with its certificate checked, or from the
// origin of the page that handed the catalogue over. Anything else is refused
// before the server is asked anything, redirects included, and the page hears
// of it as of any failed download.
TEST_F(SoftInstall, InstallersComeOverHttpsOrFromTheCataloguesOwnOriginOnly)
{
    ReportWindow window;
    const std::string port = std::to_string(server_->Port());
    // The same server under another host name. An origin is scheme, host and port, so this address
    // counts as foreign to a page served from 127.0.0.1.
    const std::string otherHost = "http://localhost:" + port + "/installer.exe";
    struct Case {
        const char* what;
        std::string file;
        std::wstring pageAddress;  // empty: the server's own page
    };
    // Each row breaks a different part of the rule: host, port, scheme, form of the address,
    // target of a redirect, certificate, or the origin of the page. In the last two the file
    // address is the one that works elsewhere, and only the page differs.
    const Case cases[] = {
        {"http of another host", otherHost, L""},
        {"another port", "http://127.0.0.1:" + std::to_string(server_->Port() + 1) + "/installer.exe", L""},
        {"ftp", "ftp://127.0.0.1:" + port + "/installer.exe", L""},
        {"file", "file:///C:/windows/system32/notepad.exe", L""},
        {"UNC path", "\\\\127.0.0.1\\share\\installer.exe", L""},
        {"relative address", "/installer.exe", L""},
        {"malformed address", "http://", L""},
        {"a redirect to another host", Url(L"/redirect?to=http%3A%2F%2Flocalhost%3A" + qb::Utf8ToWide(port) +
                                           L"%2Finstaller.exe"), L""},
        {"https with a self-signed certificate", TlsUrl("/installer.exe"), L""},
        {"the page's own server, from a page without a web origin", Url(L"/installer.exe"), L"about:blank"},
        {"the page's own server, from a page of another host", Url(L"/installer.exe"),
         L"http://localhost:" + qb::Utf8ToWide(port) + L"/office/index.html"},
    };
    int id = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePage& page = c.pageAddress.empty() ? Page() : NewPage(c.pageAddress);
        // Built with the JSON library because the UNC address holds backslashes, which Entry would
        // pass on unescaped.
        const nlohmann::json element = {{"soft_id", id},          {"name", "refused"},
                                        {"registry_name", SoftName()}, {"start_program_name", "run.exe"},
                                        {"file", c.file},         {"file_name", "qbcat_refused.exe"}};
        CUserSoft::Instance().SetSoftList(&page, "[" + element.dump() + "]");
        // The element itself is accepted; the address is judged when the download is tried, not
        // when the list is read.
        ASSERT_EQ(1u, CUserSoft::Instance().Catalogue(&page).size());
        page.scripts.clear();
        CUserSoft::Instance().OnUserClickSoft(&page, std::to_wstring(id));
        ASSERT_TRUE(PumpUntil([&] { return Ended(page); }, 60000));
        ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(10000));
        int downloads = 0;
        EXPECT_EQ((std::vector<std::string>{Script(id, "install", 100), Script(id, "", 0)}),
                  WithoutDownloads(page.scripts, &downloads));
        ASSERT_LE(1, downloads);
        // Even with nothing downloaded the page gets a download report at 100, then install, then
        // the empty state at 0.
        EXPECT_EQ(Script(id, "download", 100), page.scripts[downloads - 1]);
        ++id;
    }
    std::vector<std::string> log = ServerLog();
    // The installer is asked for neither by GET nor by HEAD in any of the cases, the redirect
    // included: its target is refused before it is contacted.
    EXPECT_EQ(0, std::count(log.begin(), log.end(), "GET /installer.exe"));
    EXPECT_EQ(0, std::count(log.begin(), log.end(), "HEAD /installer.exe"));
    EXPECT_LE(1, std::count(log.begin(), log.end(), "GET /redirect")) << "the redirect itself was asked for";
    // The other host is the same server: refused by us, not unreachable.
    CHttpPageClient control;
    EXPECT_TRUE(control.Perform(otherHost));
    log = ServerLog();
    // Exactly one request, the control's own. It proves that the log does record this address, so
    // the zero counts above mean something.
    EXPECT_EQ(1, std::count(log.begin(), log.end(), "GET /installer.exe"));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((std::wstring(temp) + L"qbcat_refused.exe").c_str()));
}

// Without /name= the fake installer exits with 0 and registers nothing. The entry still ends with
// the empty state, so the result comes from the registrations and not from the exit code.
TEST_F(SoftInstall, InstallerThatInstallsNothingEndsWithTheEmptyState)
{
    ReportWindow window;
    FakePage& page = Page();
    CUserSoft::Instance().SetSoftList(&page, "[" + Entry(22, SoftName(), Url(L"/installer.exe"), ",\"file_name\":\"qbcat_noop.exe\"") + "]");
    page.scripts.clear();
    CUserSoft::Instance().OnUserClickSoft(&page, L"22");
    ASSERT_TRUE(PumpUntil([&] { return Ended(page); }, 60000));
    int downloads = 0;
    EXPECT_EQ((std::vector<std::string>{Script(22, "install", 100), Script(22, "", 0)}),
              WithoutDownloads(page.scripts, &downloads));
    EXPECT_EQ(0, CUserSoft::Instance().Catalogue(&page)[0].Installed);
    ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(10000));
}

TEST_F(SoftInstall, DownloadNotAcceptedEndsWithTheEmptyState)
{
    ReportWindow window;
    FakePage& page = Page();
    CUserSoft::Instance().SetSoftList(&page, "[" + Entry(23, SoftName(), Url(L"/missing.exe")) + "]");
    page.scripts.clear();
    CUserSoft::Instance().OnUserClickSoft(&page, L"23");
    ASSERT_TRUE(PumpUntil([&] { return Ended(page); }, 90000));
    int downloads = 0;
    // The same closing pair as after an installer that installed nothing; the page cannot tell the
    // two apart from the reports.
    EXPECT_EQ((std::vector<std::string>{Script(23, "install", 100), Script(23, "", 0)}),
              WithoutDownloads(page.scripts, &downloads));
    ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(10000));
}

TEST_F(SoftInstall, SecondClickDuringADownloadStartsNothing)
{
    ReportWindow window;
    FakePage& page = Page();
    CUserSoft::Instance().SetSoftList(&page, "[" + Entry(24, SoftName(), Url(L"/slow/qbcat_slow.exe")) + "]");
    page.scripts.clear();
    CUserSoft::Instance().OnUserClickSoft(&page, L"24");
    // The first report proves that the worker is under way, so what follows really happens during
    // its download.
    ASSERT_TRUE(PumpUntil([&] { return !page.scripts.empty(); }, 20000));
    // A later list must not change what the running worker downloads.
    CUserSoft::Instance().SetSoftList(&page, "[" + Entry(24, SoftName(), Url(L"/installer.exe")) + "]");
    EXPECT_TRUE(CUserSoft::Instance().IsWorkerRunning(&page, 24));
    CUserSoft::Instance().OnUserClickSoft(&page, L"24");
    // A leading blank in the id must not get round the check for a running worker either.
    CUserSoft::Instance().OnUserClickSoft(&page, L" 24");
    ASSERT_TRUE(PumpUntil([&] { return Ended(page); }, 60000));
    ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(10000));

    std::vector<std::string> log = ServerLog();
    EXPECT_LE(1, std::count(log.begin(), log.end(), "GET /slow/qbcat_slow.exe"));
    // The second list put this address into the catalogue while the worker ran. No request for it
    // means that the worker kept the address it started with and that neither extra click began a
    // download.
    EXPECT_EQ(0, std::count(log.begin(), log.end(), "GET /installer.exe"));
    // Exactly one worker reported: one "install" report.
    int installs = 0;
    for (const std::string& s : page.scripts) installs += s.find("\"install\"") != std::string::npos;
    EXPECT_EQ(1, installs);
}

TEST_F(SoftInstall, HostileFileNamesDownloadNothing)
{
    ReportWindow window;
    // Escaped twice, for C++ and for JSON, because Entry copies its extra text as it stands: four
    // backslashes here are one in the file name that the catalogue holds.
    const char* names[] = {"..\\\\qbcat_evil.exe", "../qbcat_evil.exe", "C:\\\\qbcat_evil.exe", "CON", "a:b.exe", "x\\\\y.exe"};
    int id = 40;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        FakePage& page = Page();
        CUserSoft::Instance().SetSoftList(&page, "[" + Entry(id, SoftName(), Url(L"/installer.exe"),
                                                             std::string(",\"file_name\":\"") + name + "\"") + "]");
        page.scripts.clear();
        CUserSoft::Instance().OnUserClickSoft(&page, std::to_wstring(id));
        // Checked straight after the click without pumping messages: the name is refused within
        // the click itself, before a worker starts, and the page gets the empty state alone, with
        // no download or install report.
        EXPECT_EQ((std::vector<std::string>{Script(id, "", 0)}), page.scripts);
        EXPECT_FALSE(CUserSoft::Instance().IsWorkerRunning(&page, id));
        ++id;
    }
    // No request of any kind was made. The request for the log itself does not appear in the list.
    EXPECT_EQ(std::vector<std::string>(), ServerLog());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((std::wstring(temp) + L"qbcat_evil.exe").c_str()));
}

// A page view's catalogue goes with it: a page view made later at the same
// address starts with none, and the reports of the old page's worker reach nobody.
TEST_F(SoftInstall, ACatalogueGoesWithItsPageViewAndIsNotInheritedAtTheSameAddress)
{
    // Fixed, aligned storage lets both pages be built at one address, which two allocations could
    // not promise. Static storage also still exists for a worker that outlives the first page.
    alignas(FakePage) static unsigned char storage[sizeof(FakePage)];
    ReportWindow window;
    FakePage* first = new (storage) FakePage();
    first->address = server_->Url(L"/office/index.html");
    CUserSoft::Instance().SetSoftList(first, "[" + Entry(51, SoftName(), Url(L"/slow/qbcat_dropped.exe")) + "]");
    ASSERT_EQ(1u, CUserSoft::Instance().Catalogue(first).size());
    CUserSoft::Instance().OnUserClickSoft(first, L"51");
    ASSERT_TRUE(PumpUntil([&] { return !first->scripts.empty(); }, 20000));
    // The tab closes while its worker downloads.
    CUserSoft::Instance().DropPageView(first);
    // Objects built in given storage need their destructor called by hand. The page is dropped
    // from the catalogue object first, because after this line the pointer no longer leads to a
    // page.
    first->~FakePage();

    FakePage* second = new (storage) FakePage();
    // Pins down what the test depends on: with different addresses the checks below would pass
    // without showing anything.
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    EXPECT_TRUE(CUserSoft::Instance().Catalogue(second).empty());
    EXPECT_FALSE(CUserSoft::Instance().IsWorkerRunning(second, 51));
    CUserSoft::Instance().OnUserClickSoft(second, L"51");  // no such entry here
    // Asks with a zero wait while messages are pumped. The report window still exists, and reports
    // sent to it wait for this thread to handle them, so one long blocking wait could hold the
    // worker up.
    ASSERT_TRUE(PumpUntil([] { return CUserSoft::Instance().WaitForWorkers(0); }, 60000));
    EXPECT_EQ(std::vector<std::string>(), second->scripts);
    CUserSoft::Instance().SetSoftList(second, "[]");
    EXPECT_EQ(std::vector<std::string>(), second->scripts) << "an empty catalogue reports nothing";
    // Dropped like the first one, since setting even an empty list ties the catalogue object to
    // this address.
    CUserSoft::Instance().DropPageView(second);
    second->~FakePage();
}

TEST_F(SoftInstall, WorkersOutlivingTheWindowDoNotReachIt)
{
    // Declared outside the inner block, so the page outlives the window and can show whether a
    // late report still reached it.
    FakePage& page = Page();
    {
        ReportWindow window;
        CUserSoft::Instance().SetSoftList(&page, "[" + Entry(25, SoftName(), Url(L"/slow/qbcat_slow2.exe")) + "]");
        page.scripts.clear();
        CUserSoft::Instance().OnUserClickSoft(&page, L"25");
        ASSERT_TRUE(PumpUntil([&] { return !page.scripts.empty(); }, 20000));
    }  // the window goes while the download runs
    size_t seen = page.scripts.size();
    // A plain wait without pumping is enough here: the window has been withdrawn and destroyed, so
    // no report needs this thread any more.
    ASSERT_TRUE(CUserSoft::Instance().WaitForWorkers(60000));
    // The count was taken after the window went; an unchanged count means that the rest of the
    // worker's run left the page alone.
    EXPECT_EQ(seen, page.scripts.size());
}

} // namespace
