// The software road through the real program: a page hands over its list, the
// program answers every entry's state through the page's setSoftState, and a
// click downloads and runs an installer or starts an installed program.
#include "RoadSupport.h"

#include "foundation/Text.h"

#include <shlobj.h>

#include <algorithm>

using namespace roadtest;

namespace {

std::string Report(int id, const std::string& state, int progress)
{
    return "setSoftState(" + std::to_string(id) + ", \"" + state + "\", " + std::to_string(progress) + ");";
}

class SoftwareRoad : public OfficeRoad {
protected:
    // The setSoftState calls the program made in the home page, in order;
    // each one must have run the page's own function.
    std::vector<std::string> Reports()
    {
        std::vector<std::string> reports;
        for (const auto& entry : Session().Record()) {
            if (entry.value("kind", "") != "script") continue;
            std::string text = entry.value("text", "");
            if (text.rfind("setSoftState(", 0) != 0) continue;
            EXPECT_TRUE(entry.value("ok", false)) << text << ": " << entry.value("error", "");
            reports.push_back(text);
        }
        return reports;
    }

    // What the page's setSoftState wrote to its console: "soft <id> <state> <progress>".
    std::vector<std::string> PageConsole()
    {
        std::vector<std::string> lines;
        for (const auto& entry : Session().Record())
            if (entry.value("kind", "") == "console") lines.push_back(entry.value("text", ""));
        return lines;
    }

    // The reports of one entry from the `from`-th report on.
    std::vector<std::string> ReportsOf(int id, size_t from = 0)
    {
        std::vector<std::string> all = Reports(), mine;
        std::string head = "setSoftState(" + std::to_string(id) + ",";
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(head, 0) == 0) mine.push_back(all[i]);
        return mine;
    }

    // Waits until the entry's worker has reported its end (the report after "install").
    std::vector<std::string> WaitForEnd(int id, size_t from, DWORD ms = 90000)
    {
        std::vector<std::string> mine;
        officetest::WaitFor(
            [&] {
                mine = ReportsOf(id, from);
                auto install = std::find(mine.begin(), mine.end(), Report(id, "install", 100));
                return install != mine.end() && install + 1 != mine.end();
            },
            ms);
        return mine;
    }

    CallResult HandOver(const std::string& list) { return Session().Call("_userAcList", Args({list, qb::WideToUtf8(Home())})); }
    CallResult Click(const std::string& id) { return Session().Call("_userClickSoft", Args({id, qb::WideToUtf8(Home())})); }
};

// The download reports first (0..100, ending with 100), then the rest.
void ExpectDownloadsThen(const std::vector<std::string>& reports, int id, const std::vector<std::string>& rest)
{
    size_t downloads = 0;
    while (downloads < reports.size() && reports[downloads].find("\"download\"") != std::string::npos) ++downloads;
    ASSERT_GE(downloads, 2u) << "the final percentage, then 100";
    EXPECT_EQ(Report(id, "download", 100), reports[downloads - 1]);
    EXPECT_EQ(rest, std::vector<std::string>(reports.begin() + downloads, reports.end()));
}

} // namespace

TEST_F(SoftwareRoad, ListReportsStatesAndClicksInstallOrStart)
{
    // One entry installed, with its program beside its uninstaller.
    const std::wstring installed = Unique(L"Installed");
    const std::wstring app = folder_ / L"Installed App\\";
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(qbtest::HelperPath(L"marker_program.exe").c_str(), (app + L"run.exe").c_str(), FALSE));
    Register(installed, {{L"DisplayName", installed + L" 1.0"}, {L"UninstallString", L"\"" + app + L"uninst.exe\" /S"}});
    // And one whose program only its icon names.
    const std::wstring iconic = Unique(L"Iconic");
    const std::wstring iconApp = folder_ / L"Iconic App\\";
    ASSERT_TRUE(CreateDirectoryW(iconApp.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(qbtest::HelperPath(L"marker_program.exe").c_str(), (iconApp + L"tool.exe").c_str(), FALSE));
    Register(iconic, {{L"DisplayName", iconic}, {L"DisplayIcon", L"\"" + iconApp + L"tool.exe\",0"}});
    const std::wstring fresh = Unique(L"Fresh");
    RemoveLater(fresh);
    const std::string freshName = qb::WideToUtf8(fresh);
    const std::string noopFile = qb::WideToUtf8(Unique(L"noop.exe"));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::string list = "[" + SoftElement(1, qb::WideToUtf8(installed), SoftUrl(L"/never.exe")) + "," +
                             SoftElement(2, freshName, SoftUrl(L"/installer.exe"),
                                         "\"file_name\":\"" + freshName + ".exe\",\"code\":\"/name=" + freshName + "\"") +
                             "," + SoftElement(3, qb::WideToUtf8(Unique(L"Noop")), SoftUrl(L"/installer.exe"),
                                               "\"file_name\":\"" + noopFile + "\"") +
                             "," + SoftElement(4, qb::WideToUtf8(iconic), SoftUrl(L"/never.exe")) + "]";
    EXPECT_EQ(kUndefined, HandOver(list).code);
    EXPECT_EQ((std::vector<std::string>{Report(1, "on", 0), Report(2, "", 0), Report(3, "", 0), Report(4, "on", 0)}),
              Reports());
    EXPECT_EQ((std::vector<std::string>{"soft 1 on 0", "soft 2  0", "soft 3  0", "soft 4 on 0"}), PageConsole())
        << "the page's own function ran";

    // Not installed: downloaded, installed, and reported as on.
    size_t before = Reports().size();
    EXPECT_EQ(kUndefined, Click("2").code);
    ExpectDownloadsThen(WaitForEnd(2, before), 2, {Report(2, "install", 100), Report(2, "on", 100)});

    // An installer that installs nothing: the entry ends as it was.
    before = Reports().size();
    Click("3");
    ExpectDownloadsThen(WaitForEnd(3, before), 3, {Report(3, "install", 100), Report(3, "", 0)});

    // Installed: its program starts (found beside the uninstaller, or by the
    // icon) and the page hears nothing.
    before = Reports().size();
    Click("1");
    Click("4");
    for (const std::wstring& marker : {app + L"run.exe.started", iconApp + L"tool.exe.started"})
        EXPECT_TRUE(officetest::WaitFor([&] { return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000))
            << qb::WideToUtf8(marker);
    Sleep(500);
    EXPECT_EQ(before, Reports().size());

    // A later list sees the fresh install.
    HandOver(list);
    std::vector<std::string> reports = Reports();
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{Report(1, "on", 0), Report(2, "on", 0), Report(3, "", 0), Report(4, "on", 0)}),
              std::vector<std::string>(reports.end() - 4, reports.end()));

    std::vector<std::string> log = ServerLog();
    // Each download asks at least once; nothing else was asked for.
    EXPECT_LE(2, std::count(log.begin(), log.end(), "GET /installer.exe"));
    for (const std::string& line : log) EXPECT_NE(std::string::npos, line.find(" /installer.exe")) << line;
}

TEST_F(SoftwareRoad, SecondClickDuringADownloadStartsNothing)
{
    const std::string slow = "/slow/" + qb::WideToUtf8(Unique(L"slow.exe"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    HandOver("[" + SoftElement(4, qb::WideToUtf8(Unique(L"Slow")), SoftUrl(qb::Utf8ToWide(slow))) + "]");
    size_t before = Reports().size();
    Click("4");
    ASSERT_TRUE(officetest::WaitFor([&] { return ReportsOf(4, before).size() > 0; }, 30000));
    Click("4");
    Click(" 4");
    Click("+4");
    std::vector<std::string> mine = WaitForEnd(4, before);
    EXPECT_EQ(1, std::count(mine.begin(), mine.end(), Report(4, "install", 100))) << "one worker reported";
    std::vector<std::string> log = ServerLog();
    EXPECT_LE(1, std::count(log.begin(), log.end(), "GET " + slow));
    for (const std::string& line : log) EXPECT_NE(std::string::npos, line.find(" " + slow)) << line;
}

// Another program of the installer's very name and size is already in the
// download folder (left by another program or an older entry): it is never
// taken for the download, let alone run elevated; the real installer is
// downloaded and runs.
TEST_F(SoftwareRoad, AStaleFileOfTheSameNameAndSizeIsNeverRun)
{
    const std::wstring name = Unique(L"Stale");
    RemoveLater(name);
    const std::wstring fileName = Unique(L"stale.exe");
    const std::wstring stale = DownloadFolder() + fileName;
    SHCreateDirectoryExW(nullptr, DownloadFolder().c_str(), nullptr);
    ASSERT_TRUE(qbtest::WriteTextFile(stale, StaleProgram()));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    HandOver("[" + SoftElement(7, qb::WideToUtf8(name), SoftUrl(L"/installer.exe"),
                               "\"file_name\":\"" + qb::WideToUtf8(fileName) + "\",\"code\":\"/name=" +
                                   qb::WideToUtf8(name) + "\"") + "]");
    size_t before = Reports().size();
    Click("7");
    ExpectDownloadsThen(WaitForEnd(7, before), 7, {Report(7, "install", 100), Report(7, "on", 100)});
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((stale + L".started").c_str())) << "the stale program never ran";
    EXPECT_EQ(StaleProgram(), qbtest::ReadTextFile(stale)) << "and was left as it was";
    std::vector<std::string> log = ServerLog();
    EXPECT_LE(2, std::count(log.begin(), log.end(), "GET /installer.exe")) << "the size question and the download";
}

// Two entries name the same installer file and are downloaded at the same
// time: each download has a file of its own, and each entry's installer runs.
TEST_F(SoftwareRoad, TwoEntriesSharingAFileNameEachGetTheirOwnDownload)
{
    const std::wstring slowName = Unique(L"SharedSlow"), fastName = Unique(L"SharedFast");
    RemoveLater(slowName);
    RemoveLater(fastName);
    const std::string shared = qb::WideToUtf8(Unique(L"shared.exe"));
    const std::string slowPath = "/slow/" + qb::WideToUtf8(Unique(L"shared_slow.exe"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    HandOver("[" +
             SoftElement(8, qb::WideToUtf8(slowName), SoftUrl(qb::Utf8ToWide(slowPath)),
                         "\"file_name\":\"" + shared + "\",\"code\":\"/name=" + qb::WideToUtf8(slowName) + "\"") +
             "," +
             SoftElement(9, qb::WideToUtf8(fastName), SoftUrl(L"/installer.exe"),
                         "\"file_name\":\"" + shared + "\",\"code\":\"/name=" + qb::WideToUtf8(fastName) + "\"") +
             "]");
    size_t before = Reports().size();
    Click("8");
    ASSERT_TRUE(officetest::WaitFor([&] { return ReportsOf(8, before).size() > 0; }, 30000));
    Click("9");  // while the first one is still downloading into its file
    ExpectDownloadsThen(WaitForEnd(9, before), 9, {Report(9, "install", 100), Report(9, "on", 100)});
    ExpectDownloadsThen(WaitForEnd(8, before), 8, {Report(8, "install", 100), Report(8, "on", 100)});
    std::vector<std::string> log = ServerLog();
    EXPECT_LE(2, std::count(log.begin(), log.end(), "GET " + slowPath));
    EXPECT_LE(2, std::count(log.begin(), log.end(), "GET /installer.exe")) << "the second entry downloaded its own";
}

// Lists a page should not send: nothing is downloaded that the page did not
// rightly ask for, and the program carries on.
TEST_F(SoftwareRoad, BadListsDownloadNothingAndTheProgramCarriesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::string entry = SoftElement(12, "QbRoad none", SoftUrl(L"/bad-12.exe"));
    auto element = [&](const std::string& id, const std::string& extra) {
        return "{\"soft_id\":" + id + ",\"name\":\"n\",\"registry_name\":\"QbRoad none\",\"start_program_name\":\"run.exe\"," +
               "\"file\":\"" + SoftUrl(L"/bad-" + qb::Utf8ToWide(id) + L".exe") + "\"" + extra + "}";
    };
    struct Case {
        const char* what;
        std::string args;        // the call's arguments as the page writes them
        std::vector<int> known;  // the page's entries reported after it
    };
    const std::string home = qb::WideToUtf8(Home());
    const Case cases[] = {
        {"not JSON", Args({"[" + entry, home}), {}},
        {"root an object", Args({entry, home}), {}},
        {"root a string", Args({"\"[" + entry + "]\"", home}), {}},
        {"id a string", Args({"[" + element("\"12\"", "") + "]", home}), {}},
        {"id with a fraction", Args({"[" + element("12.5", "") + "]", home}), {}},
        {"id with an exponent", Args({"[" + element("1e3", "") + "]", home}), {}},
        {"id beyond 32 bits", Args({"[" + element("4294967308", "") + "]", home}), {}},
        {"list a number", "12.5, " + nlohmann::json(home).dump(), {}},
        {"hostile file names",
         Args({"[" + element("61", ",\"file_name\":\"..\\\\qbroad_evil.exe\"") + "," +
                   element("62", ",\"file_name\":\"../qbroad_evil.exe\"") + "," +
                   element("63", ",\"file_name\":\"C:\\\\qbroad_evil.exe\"") + "," +
                   element("64", ",\"file_name\":\"CON\"") + "," + element("65", ",\"file_name\":\"a:b.exe\"") + "," +
                   element("66", ",\"file_name\":\"x\\\\y.exe\"") + "]",
               home}),
         {61, 62, 63, 64, 65, 66}},
        {"duplicate ids: the later element counts",
         Args({"[" + element("70", "") + "," +
                   "{\"soft_id\":70,\"name\":\"n\",\"registry_name\":\"QbRoad none\",\"start_program_name\":\"r\",\"file\":\"" +
                   SoftUrl(L"/missing.exe") + "\"}]",
               home}),
         {61, 62, 63, 64, 65, 66, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = Reports().size();
        EXPECT_EQ(kUndefined, Session().Call("_userAcList", c.args).code);
        std::vector<std::string> reports = Reports();
        std::vector<std::string> expected;
        for (int id : c.known) expected.push_back(Report(id, "", 0));
        EXPECT_EQ(expected, std::vector<std::string>(reports.begin() + before, reports.end()));
        // Clicks on every id the list named start nothing that may not be started.
        for (const char* id : {"12", "1000", "61", "62", "63", "64", "65", "66"}) Click(id);
    }
    // Hostile names: each click answered with the empty state, nothing run.
    for (int id = 61; id <= 66; ++id) EXPECT_LE(2u, ReportsOf(id).size()) << id;
    size_t before = Reports().size();
    Click("70");
    WaitForEnd(70, before);

    // Only the later duplicate's address was asked for (a size query comes
    // first, and a refused download is tried again).
    std::vector<std::string> log = ServerLog();
    EXPECT_LE(1, std::count(log.begin(), log.end(), "GET /missing.exe"));
    for (const std::string& line : log) EXPECT_NE(std::string::npos, line.find(" /missing.exe")) << line;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((std::wstring(temp) + L"qbroad_evil.exe").c_str()));
    EXPECT_EQ(-1, Session().Process().WaitForExit(0)) << "still running";
    EXPECT_EQ(kString, Session().Call("getSoftData", "\"params\"").code) << "and answering";
}

// The main window's record messages carry a pointer that only this program's
// own workers may hand over; the same messages from another process, with
// numbers of their choosing, are ignored.
TEST_F(SoftwareRoad, RecordMessagesFromOtherProcessesAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    HWND window = Session().Process().MainWindow();
    ASSERT_NE(nullptr, window);
    const LPARAM numbers[] = {1, 0x10, 0x12345678, static_cast<LPARAM>(-1), reinterpret_cast<LPARAM>(window)};
    for (LPARAM number : numbers) {
        DWORD_PTR answer = 0;
        EXPECT_TRUE(SendMessageTimeoutW(window, 0x590, 0, number, SMTO_BLOCK, 10000, &answer)) << number;
        EXPECT_EQ(1u, answer) << number;
        PostMessageW(window, WM_APP + 0x152, 0, number);
    }
    Sleep(1000);
    EXPECT_EQ(-1, Session().Process().WaitForExit(0)) << "still running";
    EXPECT_EQ(kString, Session().Call("getSoftData", "\"params\"").code) << "and answering";
    EXPECT_TRUE(Reports().empty());
}
