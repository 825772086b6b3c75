#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <regex>

#include "RepairTestUtil.h"
#include "support/LocalServer.h"
#include "foundation/SystemInfo.h"
#include "repair/online/OnlineRepairTool.h"
#include "repair/online/RepairConfigDocument.h"

using namespace qb::repair;
using repairtest::FileExists;
using repairtest::IniValue;

namespace {

// When ok is false the loop stops after checking the return value, so the last three fields of
// such a row are mere fillers.
struct ParseCase {
    const char* name;
    const char* xml;
    bool ok;
    // Expected only for the exact text "true" once blanks around it are dropped; "True", "false"
    // and a missing element all give false.
    bool openTrue;
    // Tells a present but empty element from a missing one: <RepairExeUrl/> gives true with an
    // empty url, no element gives false.
    bool hasUrl;
    const wchar_t* url;
};

TEST(RepairConfigDocument, ParsesOnlyAWellFormedTheConfigure)
{
    // The hundred nested elements are well formed, so only a limit on depth can reject them. The
    // string must outlive the table below, which keeps just its c_str() pointer.
    const std::string deep = std::string("<TheConfigure>") + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "<a>";
        for (int i = 0; i < 100; ++i) s += "</a>";
        return s;
    }() + "</TheConfigure>";
    // In the utf-8 row the bytes E4 BF AE carry the bits 4, 3F and 2E, which join to U+4FEE. The
    // dtd row is valid XML too, yet must be refused.
    const ParseCase cases[] = {
        {"full", "<?xml version=\"1.0\" encoding=\"utf-8\"?><TheConfigure><Open>true</Open>"
                 "<RepairExeUrl>http://h/r.exe</RepairExeUrl></TheConfigure>", true, true, true, L"http://h/r.exe"},
        {"blanks around values", "<TheConfigure>\n <Open> true </Open>\n <RepairExeUrl>\n http://h/r.exe \n"
                                 "</RepairExeUrl>\n</TheConfigure>", true, true, true, L"http://h/r.exe"},
        {"cdata url", "<TheConfigure><RepairExeUrl><![CDATA[http://h/r.exe?a=1&b=2]]></RepairExeUrl></TheConfigure>",
         true, false, true, L"http://h/r.exe?a=1&b=2"},
        {"utf-8 url", "<TheConfigure><RepairExeUrl>http://h/\xE4\xBF\xAE.exe</RepairExeUrl></TheConfigure>", true,
         false, true, L"http://h/\u4FEE.exe"},
        {"open false", "<TheConfigure><Open>false</Open></TheConfigure>", true, false, false, L""},
        {"open True", "<TheConfigure><Open>True</Open></TheConfigure>", true, false, false, L""},
        {"empty url", "<TheConfigure><RepairExeUrl/></TheConfigure>", true, false, true, L""},
        {"nested elements of the same name are not ours",
         "<TheConfigure><x><Open>true</Open><RepairExeUrl>u</RepairExeUrl></x></TheConfigure>", true, false, false, L""},
        {"other root", "<Configure><Open>true</Open></Configure>", false, false, false, L""},
        {"no root", "<?xml version=\"1.0\"?>", false, false, false, L""},
        {"truncated", "<TheConfigure><Open>true</Open><RepairExeUrl>http://h", false, false, false, L""},
        {"not xml", "\x01\x02garbage", false, false, false, L""},
        {"empty", "", false, false, false, L""},
        {"two roots", "<TheConfigure/><TheConfigure/>", false, false, false, L""},
        {"dtd", "<!DOCTYPE TheConfigure [<!ENTITY e \"x\">]><TheConfigure><Open>&e;</Open></TheConfigure>", false,
         false, false, L""},
        {"too deep", deep.c_str(), false, false, false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row, so a value left by an earlier document cannot satisfy a
        // later one.
        RepairConfigValues values;
        EXPECT_EQ(c.ok, ParseRepairConfig(c.xml, values));
        if (!c.ok) continue;
        EXPECT_EQ(c.openTrue, values.openTrue);
        EXPECT_EQ(c.hasUrl, values.hasUrl);
        EXPECT_EQ(c.url, values.repairUrl);
    }
}

TEST(OnlineRepairSource, AProgramComesOverTlsOrFromThisMachineOnly)
{
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"https://download.quorbalin.com/r.exe", true},
        {L"HTTPS://Download.Quorbalin.com:8443/r.exe?1", true},
        {L"http://127.0.0.1:8080/r.exe", true},
        {L"http://localhost/r.exe", true},
        {L"http://[::1]:8080/r.exe", true},
        {L"http://download.quorbalin.com/r.exe", false},  // in the clear from elsewhere
        {L"http://127.0.0.1@download.quorbalin.com/r.exe", false},
        {L"http://127.0.0.1.download.quorbalin.com/r.exe", false},
        {L"ftp://127.0.0.1/r.exe", false},
        {L"file:///C:/windows/notepad.exe", false},
        {L"\\\\server\\share\\r.exe", false},
        {L"C:\\r.exe", false},
        {L"", false},
    };
    for (const auto& [url, safe] : cases) EXPECT_EQ(safe, IsSafeProgramSource(url)) << qb::WideToUtf8(url);
    // The built-in address must pass the same rule, so changing kDefaultServer to plain http on
    // another host fails here.
    EXPECT_TRUE(IsSafeProgramSource(std::wstring(kDefaultServer) + kConfigPath));
}

// Zero bytes as input make the key itself visible in the output. It has 32 characters, and 70 = 2
// * 32 + 6, so the text covers two full turns and a third that breaks off after six characters.
TEST(RepairConfigDocument, ScramblingIsTheKeyInTurn)
{
    std::string text(70, '\0');
    ScrambleRepairConfig(text);
    EXPECT_EQ("7d91fa0e6b2c84d5a09e3f17c6b248ea7d91fa0e6b2c84d5a09e3f17c6b248ea7d91fa", text);
    // Scrambling twice gives the input back, so one function serves both directions.
    ScrambleRepairConfig(text);
    EXPECT_EQ(std::string(70, '\0'), text);
}

// A configuration root, an installation with the core program's stand-in, a
// temporary folder and a download server.
class OnlineRepair : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.configRoot = root.Path();
        env.installDir = install.Path();
        env.tempFolder = temp.Path();
        env.reportDelayMs = 10;
        ASSERT_TRUE(CopyFileW(qbtest::ProgramPath(L"standins\\QbCore.exe").c_str(), (install.Path() + L"QbCore.exe").c_str(), FALSE));
        // The private-profile functions create a missing file but not a missing folder; without
        // this, Repair.ini could not be written.
        ASSERT_TRUE(CreateDirectoryW((root.Path() + L"Repair").c_str(), nullptr));
    }

    // Starts the server with the plain configuration (null: none served).
    void Serve(const char* configXml)
    {
        std::vector<std::string> args = {"--log", qbtest::UnixPath(files.Path() + L"requests.log"), "--program",
                                         qbtest::UnixPath(qbtest::ProgramPath(L"standins\\QbPlugin.exe"))};
        // With null neither the file nor the --config option exists, which is how a test gets a
        // server without a configuration.
        if (configXml) {
            ASSERT_TRUE(qbtest::WriteTextFile(files.Path() + L"repair.xml", configXml));
            args.push_back("--config");
            args.push_back(qbtest::UnixPath(files.Path() + L"repair.xml"));
        }
        server = std::make_unique<qbtest::LocalServer>("repair/repair_server.py", args);
        ASSERT_TRUE(server->Start());
        // Comes last because the address is known only once the server has started.
        SetRepairIni(L"Repair", L"ConfigServer", server->Url(L""));
    }

    // Needs a server, so call it only after Serve. The path goes into the XML as it is and must
    // not contain characters such as & or <.
    std::string ConfigWithUrl(const std::string& open, const std::wstring& path)
    {
        return "<TheConfigure><Open>" + open + "</Open><RepairExeUrl>" + qb::WideToUtf8(server->Url(path)) +
               "</RepairExeUrl></TheConfigure>";
    }

    void SetRepairIni(const wchar_t* section, const wchar_t* key, const std::wstring& value)
    {
        WritePrivateProfileStringW(section, key, value.c_str(), RepairIni().c_str());
    }
    std::wstring RepairIni() const { return root.Path() + L"Repair\\Repair.ini"; }
    // The place where the run puts its download; the tests supply only the folder, the file name
    // is the tool's own.
    std::wstring Program() const { return temp.Path() + L"QuorbalinRepair.exe"; }
    std::string Requests() { return qbtest::ReadTextFile(files.Path() + L"requests.log"); }

    // What a stand-in received, waiting a little for a program started without waiting.
    std::string Received(const std::wstring& exe, DWORD waitMs = 10000)
    {
        // Reads first and checks the time afterwards, so text that arrives during the last pause
        // is still returned. With waitMs = 500 that makes eleven reads with ten pauses between
        // them. An empty result means nothing was logged in that time.
        for (DWORD waited = 0;; waited += 50) {
            std::string text = qbtest::ReadTextFile(exe + L".log");
            if (!text.empty() || waited >= waitMs) return text;
            Sleep(50);
        }
    }

    // Members are destroyed in reverse order, so the server goes before the folder that holds its
    // log and configuration.
    qbtest::TempFolder root, install, temp, files;
    std::unique_ptr<qbtest::LocalServer> server;
    OnlineRepairEnvironment env;
};

TEST_F(OnlineRepair, DownloadsReportsAndStartsTheRepairProgram)
{
    Serve("<TheConfigure/>");  // replaced below once the server's address is known
    // Replacing the file under a running server relies on the server reading it at the time of the
    // request.
    ASSERT_TRUE(qbtest::WriteTextFile(files.Path() + L"repair.xml", ConfigWithUrl("true", L"/repair.exe")));
    // Starts from "0" so that the "1" checked below can only come from the configuration's "true".
    SetRepairIni(L"Repair", L"Open", L"0");

    EXPECT_TRUE(RunOnlineRepairTool(env));

    const std::string started = Received(Program());
    EXPECT_EQ(1, std::count(started.begin(), started.end(), '\n')) << started;  // started once
    EXPECT_NE(std::string::npos, started.find("QuorbalinRepair.exe\" ec")) << started;
    // Read without polling, unlike the repair program's log: the run waits for the core program
    // before it returns. The last argument is 1 for a successful download and 0 for a failed one.
    EXPECT_EQ("\"" + qb::WideToUtf8(install.Path()) + "QbCore.exe\" UpDownRepair 1\r\n",
              qbtest::ReadTextFile(install.Path() + L"QbCore.exe.log"));
    const std::string requests = Requests();
    // The query is a five-digit number without a leading zero, 10000 to 99999. The second pattern
    // starts with a line end, so it cannot match the first request in the log.
    EXPECT_TRUE(std::regex_search(requests, std::regex("^/tessaly/repair/repair\\.dat\\?[1-9][0-9]{4}\n")))
        << requests;
    EXPECT_TRUE(std::regex_search(requests, std::regex("\n/repair\\.exe\\?[1-9][0-9]{4}\n"))) << requests;

    const std::wstring today = std::to_wstring(GetTodayNumber());
    EXPECT_EQ(Program(), IniValue(RepairIni(), L"Repair", L"RepairExePath"));
    EXPECT_EQ(server->Url(L"/repair.exe"), IniValue(RepairIni(), L"Repair", L"RepairExeUrl"));
    EXPECT_EQ(L"1", IniValue(RepairIni(), L"Repair", L"Open"));
    EXPECT_EQ(today, IniValue(RepairIni(), L"Repair", L"updateDate"));
    // The counter goes up by one from the stored value, and a missing key counts as 0.
    EXPECT_EQ(L"1", IniValue(RepairIni(), L"DoRepair", L"DownTimes"));
    EXPECT_EQ(today, IniValue(RepairIni(), L"DoRepair", L"RepairDay"));
    EXPECT_EQ(today, IniValue(RepairIni(), L"DoRepair", L"updateDate"));

    // The downloaded configuration does not stay behind.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((temp.Path() + L"QbRepair*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find);
    // The handle is valid only when a leftover was found, that is, when the check above has
    // already failed.
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// When RepairExePath names an existing file, the run starts that file and skips the download, and
// with it the report to the core program and the attempt counter.
TEST_F(OnlineRepair, AKnownRepairProgramIsStartedWithoutADownload)
{
    Serve("<TheConfigure><Open>true</Open></TheConfigure>");
    const std::wstring kept = files.Path() + L"KeptRepair.exe";
    ASSERT_TRUE(CopyFileW(qbtest::ProgramPath(L"standins\\QbPlugin.exe").c_str(), kept.c_str(), FALSE));
    SetRepairIni(L"Repair", L"RepairExePath", kept);

    EXPECT_TRUE(RunOnlineRepairTool(env));

    // Waiting for the log first also makes sure that the program has run before the absence of
    // other traces is checked.
    EXPECT_NE(std::string::npos, Received(kept).find("ec"));
    EXPECT_EQ(std::string::npos, Requests().find("/repair.exe"));
    EXPECT_FALSE(FileExists(install.Path() + L"QbCore.exe.log"));
    EXPECT_EQ(L"<absent>", IniValue(RepairIni(), L"DoRepair", L"DownTimes"));
}

TEST_F(OnlineRepair, WithoutARepairUrlTheDownloadFailsAndIsReported)
{
    // "Open" other than "true" leaves the flag as "Repair.ini" had it, and writes it back.
    Serve("<TheConfigure><Open>false</Open></TheConfigure>");
    SetRepairIni(L"Repair", L"Open", L"0");
    // Seeded with 4 so that the 5 below shows that failed attempts are counted too, on top of
    // earlier ones.
    SetRepairIni(L"DoRepair", L"DownTimes", L"4");

    EXPECT_FALSE(RunOnlineRepairTool(env));

    EXPECT_EQ(L"0", IniValue(RepairIni(), L"Repair", L"Open"));
    // An empty string instead of "<absent>" means the key was written, with no value.
    EXPECT_EQ(L"", IniValue(RepairIni(), L"Repair", L"RepairExeUrl"));
    EXPECT_EQ(L"5", IniValue(RepairIni(), L"DoRepair", L"DownTimes"));
    EXPECT_EQ("\"" + qb::WideToUtf8(install.Path()) + "QbCore.exe\" UpDownRepair 0\r\n",
              qbtest::ReadTextFile(install.Path() + L"QbCore.exe.log"));
    // RepairDay is written only when the download succeeds; compare the successful run above.
    EXPECT_EQ(L"<absent>", IniValue(RepairIni(), L"DoRepair", L"RepairDay"));
}

// The three passes share one set of folders and one Repair.ini, so the attempt counter grows from
// pass to pass and ends at 3.
TEST_F(OnlineRepair, ADownloadThatIsNoProgramIsDeletedAndNeverStarted)
{
    for (const wchar_t* path : {L"/empty.exe", L"/page.exe", L"file"}) {
        SCOPED_TRACE(qb::WideToUtf8(path));
        Serve("<TheConfigure/>");
        std::string config = ConfigWithUrl("true", path);
        if (std::wstring(path) == L"file") {
            // A local program named by the configuration is neither copied nor started.
            config = "<TheConfigure><RepairExeUrl>file:///" +
                     qb::WideToUtf8(qbtest::ProgramPath(L"standins\\QbPlugin.exe")) + "</RepairExeUrl></TheConfigure>";
        }
        ASSERT_TRUE(qbtest::WriteTextFile(files.Path() + L"repair.xml", config));
        // Removes the previous pass's report, so the "UpDownRepair 0" found below belongs to this
        // one.
        DeleteFileW((install.Path() + L"QbCore.exe.log").c_str());

        EXPECT_FALSE(RunOnlineRepairTool(env));

        if (path[0] == L'/') {
            EXPECT_NE(std::string::npos, Requests().find(qb::WideToUtf8(path) + "?"));
        }
        EXPECT_FALSE(FileExists(Program()));
        // With "null" as the fallback the check accepts both a missing key and one that holds the
        // word null.
        EXPECT_EQ(L"null", IniValue(RepairIni(), L"Repair", L"RepairExePath", L"null"));
        EXPECT_NE(std::string::npos, qbtest::ReadTextFile(install.Path() + L"QbCore.exe.log").find("UpDownRepair 0"));
        // The assignment in Serve builds the new server before it destroys the old one; resetting
        // here keeps two from running on the same log.
        server.reset();
    }
    EXPECT_EQ(L"3", IniValue(RepairIni(), L"DoRepair", L"DownTimes"));
}

// Such a run stops before it records anything: no date, no counted attempt and no report to the
// core program. This differs from a readable configuration without a URL, which counts as a failed
// download.
TEST_F(OnlineRepair, AnUnreadableConfigurationEndsTheRun)
{
    struct Case {
        const char* name;
        const char* xml;  // null: the server has none
    };
    const Case cases[] = {
        {"not served", nullptr},
        {"broken", "<TheConfigure><Open>true</Open><RepairExeUrl>http://x/r.exe"},
        {"no TheConfigure", "<Configure><Open>true</Open><RepairExeUrl>http://x/r.exe</RepairExeUrl></Configure>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.xml);
        EXPECT_FALSE(RunOnlineRepairTool(env));
        EXPECT_NE(std::string::npos, Requests().find("/tessaly/repair/repair.dat?"));
        EXPECT_EQ(std::string::npos, Requests().find("/r.exe"));
        EXPECT_EQ(L"<absent>", IniValue(RepairIni(), L"Repair", L"updateDate"));
        EXPECT_EQ(L"<absent>", IniValue(RepairIni(), L"DoRepair", L"DownTimes"));
        EXPECT_FALSE(FileExists(install.Path() + L"QbCore.exe.log"));
        server.reset();
    }
}

// The core program takes too long with the report: the window's thread is not
// held for it (its window goes on being served meanwhile), and the run counts
// as failed, so nothing is started.
TEST_F(OnlineRepair, ACoreProgramThatDoesNotEndIsAFailureAndTheWindowIsServed)
{
    Serve("<TheConfigure/>");
    ASSERT_TRUE(qbtest::WriteTextFile(files.Path() + L"repair.xml", ConfigWithUrl("true", L"/repair.exe")));
    ASSERT_TRUE(WritePrivateProfileStringW(L"QbCore.exe", L"SleepMs", L"6000", (install.Path() + L"StandIn.ini").c_str()));
    env.coreWaitMs = 1000;

    // Another thread asks the window every 50 ms (as the system and other
    // programs do); each question must be answered within 500 ms.
    WNDCLASSW wc = {};
    // Answers with 7 because DefWindowProcW returns 0 for WM_USER, which would look like an unset
    // result.
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return msg == WM_USER ? 7 : DefWindowProcW(hwnd, msg, wParam, lParam);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QbOnlineRepairServed";
    RegisterClassW(&wc);
    // The window belongs to this thread, so a message sent from another thread is handled only
    // while this one processes messages. Questions are therefore answered during the run only if
    // the tool does so while it waits.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    std::atomic<bool> done{false}, askerEnded{false};
    std::atomic<int> answered{0};
    std::thread asker([&] {
        while (!done) {
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, 500, &result) && result == 7) ++answered;
            Sleep(50);
        }
        askerEnded = true;
    });

    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(RunOnlineRepairTool(env));
    ULONGLONG waited = GetTickCount64() - start;
    done = true;
    // The last question may be waiting for this thread.
    while (!askerEnded) {
        // Messages sent from another thread are delivered inside PeekMessageW even when it finds
        // nothing in the queue, so calling it is enough to release the asker.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    asker.join();
    // Only the thread that created a window can destroy it, and by now the asker no longer uses
    // it.
    DestroyWindow(window);

    // 5000 lies between the 1000 ms wait and the 6000 ms sleep, which leaves room for a slow
    // machine and still shows that the run did not wait for the end.
    EXPECT_LT(waited, 5000u) << "not held until the core program ends";
    EXPECT_GE(answered.load(), 5) << "the window was served while the core program ran";
    // The download itself succeeded, hence the 1; the run fails only because the core program did
    // not finish in time.
    EXPECT_NE(std::string::npos, qbtest::ReadTextFile(install.Path() + L"QbCore.exe.log").find("UpDownRepair 1"));
    EXPECT_EQ("", Received(Program(), 500)) << "nothing started after the failure";
    // The stand-in still sleeps; its folder goes once it has ended.
    for (int i = 0; i < 200 && !DeleteFileW((install.Path() + L"QbCore.exe").c_str()); ++i) Sleep(50);
}

} // namespace
