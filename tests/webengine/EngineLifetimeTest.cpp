// The engine never outlives the program that started it, and under Wine the
// Linux engine answers on its private channel and listens on no port.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "ChannelClient.h"
#include "LinuxProcesses.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"
#include "webengine/BrowserLocator.h"
#include "webengine/BrowserProcess.h"

using nlohmann::json;
using namespace wketest;

namespace {

// Both halves are needed: Wine can also run a Windows browser, and the tests that ask this look
// for the engine among Linux processes.
bool LinuxEngineHere()
{
    return qbwke::RunningUnderWine() && qbwke::FindBrowser().kind == qbwke::BrowserKind::Linux;
}

// A program that started an engine and waits to be killed.
class EngineHost {
public:
    EngineHost() = default;
    // A failed ASSERT leaves a test before it reaches Kill, and the host would then sleep for
    // ever. After Kill the handle is empty and nothing is done here.
    ~EngineHost()
    {
        if (process_) TerminateProcess(process_.get(), 9);
    }

    // `browser` becomes the host's QB_WKE_BROWSER; empty leaves the choice to it.
    bool Start(const std::wstring& browser, bool standInLingers = false)
    {
        report_ = folder_ / L"report.json";
        // CreateProcessW is given no environment block, so the host inherits a copy of ours; both
        // variables must be set before that call. A null value removes the variable, so one set
        // outside the test cannot choose the engine.
        SetEnvironmentVariableW(L"QB_WKE_BROWSER", browser.empty() ? nullptr : browser.c_str());
        SetEnvironmentVariableW(L"QB_STANDIN_LINGER", standInLingers ? L"1" : nullptr);
        std::wstring line = L"\"" + qbtest::HelperPath(L"QbEngineHost.exe") + L"\" \"" + report_ + L"\"";
        // CreateProcessW may write to its command line, so it gets a buffer of its own with a
        // closing zero, not the string's constant data.
        std::vector<wchar_t> mutableLine(line.begin(), line.end());
        mutableLine.push_back(0);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        BOOL started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &si, &pi);
        // Both are removed before the result is looked at, so a failed start does not leave them
        // to the next test.
        SetEnvironmentVariableW(L"QB_WKE_BROWSER", nullptr);
        SetEnvironmentVariableW(L"QB_STANDIN_LINGER", nullptr);
        if (!started) return false;
        CloseHandle(pi.hThread);
        // The process handle is kept for waiting on the host and ending it; the thread's handle
        // has no use.
        process_.reset(pi.hProcess);
        return true;
    }
    // What the host wrote once its engine answered (or did not).
    json Report()
    {
        // 900 rounds of 50 ms make 45 s, more than the 30 s and 2 s the host itself waits for its
        // two answers. The host renames a finished file to this name, so a report that exists is
        // complete.
        for (int i = 0; i < 900; ++i) {
            if (GetFileAttributesW(report_.c_str()) != INVALID_FILE_ATTRIBUTES)
                return json::parse(qbtest::ReadTextFile(report_), nullptr, false);
            // This wait is also the pause between looks, and it ends the loop early when the host
            // has exited without a report.
            if (WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0) break;
        }
        // Null here, or a discarded value for text that does not parse: neither is an object, so
        // the callers' is_object() check catches both.
        return nullptr;
    }
    // As a crash or the task manager ends it.
    void Kill()
    {
        TerminateProcess(process_.get(), 9);
        // TerminateProcess only begins the end. Waiting for it means the time the tests measure
        // afterwards starts with the host gone.
        WaitForSingleObject(process_.get(), 5000);
        process_.reset();
    }

private:
    qbtest::TempFolder folder_;
    std::wstring report_;
    qb::UniqueHandle process_;
};

// Milliseconds until no process of `marker`'s groups is left, or -1 after `limitMs`.
long MillisecondsUntilGone(const std::string& marker, const std::set<unsigned long>& pids, DWORD limitMs)
{
    ULONGLONG start = GetTickCount64();
    for (;;) {
        bool alive = false;
        for (const auto& process : ListLinuxProcesses())
            if (process.state != 'Z' &&
                (pids.count(process.pid) || process.commandLine.find(marker) != std::string::npos))
                alive = true;
        long elapsed = static_cast<long>(GetTickCount64() - start);
        // Looked at before the limit, so the last poll can still succeed: with a limit of 5000,
        // alive at 4950 and gone at 5050 gives 5050, not -1.
        if (!alive) return elapsed;
        if (elapsed > static_cast<long>(limitMs)) return -1;
        Sleep(100);
    }
}

std::set<unsigned long> PidsOf(const std::vector<LinuxProcess>& processes)
{
    std::set<unsigned long> pids;
    for (const auto& process : processes) pids.insert(process.pid);
    return pids;
}

// Socket inodes with their state ("0A" listens, "01" is connected), and
// whether both ends are on 127.0.0.1, from /proc/net/tcp and tcp6.
struct SocketState {
    std::string state;
    bool loopback = false;
};
// Keyed by inode because a descriptor's link in /proc names its socket that way. Drive Z: is
// Wine's usual name for the Linux root.
std::map<std::string, SocketState> TcpSockets()
{
    std::map<std::string, SocketState> out;
    for (const wchar_t* table : {L"Z:\\proc\\net\\tcp", L"Z:\\proc\\net\\tcp6"}) {
        std::istringstream lines(qbtest::ReadTextFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The inode is the tenth column. Pairs joined by a colon, such as address and port or
            // the two queue sizes, read as one field each.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            out[inode] = {state, local.rfind("0100007F:", 0) == 0 && remote.rfind("0100007F:", 0) == 0};
        }
    }
    return out;
}

} // namespace

TEST(EngineLifetime, AnEngineThatIgnoresItsClosedPipeStillEndsWithItsKilledProgram)
{
    // The stand-in stays after its input ends; only the program's job ends it.
    EngineHost host;
    ASSERT_TRUE(host.Start(qbtest::HelperPath(L"QbStandInEngine.exe"), true));
    json report = host.Report();
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ("QbStandInEngine", report.value("product", ""));
    // Opened while the engine still runs: the handle keeps the process object, so its end can be
    // waited for after the kill without its pid passing to another process. A report without a pid
    // gives 0, which cannot be opened.
    qb::UniqueHandle engine(OpenProcess(SYNCHRONIZE, FALSE, report.value("pid", 0u)));
    ASSERT_TRUE(engine);
    // The engine must still be running here, or its end after the kill would prove nothing.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(engine.get(), 300));
    host.Kill();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(engine.get(), 5000));
}

TEST(EngineLifetime, TheLinuxEngineAnswersOnItsOwnChannelAndListensNowhere)
{
    if (!LinuxEngineHere()) GTEST_SKIP() << "no Linux engine under Wine here";
    qbwke::BrowserProcess browser;
    std::wstring error;
    ASSERT_TRUE(browser.Start(qbwke::FindBrowser(), error)) << qb::WideToUtf8(error);
    ChannelClient client(browser.Transport());
    json version = client.Call(1, "Browser.getVersion", json::object(), 30000);
    ASSERT_TRUE(version.is_object());
    EXPECT_NE(std::string::npos, version["result"].value("product", "").find("Chrome"));

    const std::string profile = qbwke::UnixPathOf(browser.Profile());
    std::vector<LinuxProcess> engine = ProcessesAndGroupsNaming(profile);
    ASSERT_FALSE(engine.empty());
    std::string script;
    for (const auto& process : engine) {
        // The list also holds members of the same process groups that do not name the profile; the
        // switches are expected only of those that do.
        if (process.commandLine.find(profile) == std::string::npos) continue;
        EXPECT_NE(std::string::npos, process.commandLine.find("--remote-debugging-pipe")) << process.commandLine;
        EXPECT_EQ(std::string::npos, process.commandLine.find("--remote-debugging-port")) << process.commandLine;
    }
    // One line for each open descriptor: pid, descriptor number and link target. `-mindepth 1`
    // leaves out the fd folder itself, and errors are dropped because a process may have ended
    // since it was listed.
    for (const auto& process : engine)
        script += "find /proc/" + std::to_string(process.pid) + "/fd -mindepth 1 -printf '" +
                  std::to_string(process.pid) + " %f %l\\n' 2>/dev/null\n";
    script += "stat -c 'mode %a' '" + profile + "'\n";
    std::string output;
    ASSERT_TRUE(RunLinuxShell(script, output));
    std::map<std::string, SocketState> sockets = TcpSockets();
    std::istringstream lines(output);
    std::string line;
    int channelEnds = 0;
    bool privateFolder = false;
    while (std::getline(lines, line)) {
        if (line == "mode 700") privateFolder = true;
        std::istringstream fields(line);
        std::string pid, fd, target;
        // The "mode" line has two fields, so it fails the read and is passed over here, as are
        // files and pipes.
        if (!(fields >> pid >> fd >> target) || target.rfind("socket:[", 0) != 0) continue;
        // Cuts the number out of "socket:[12345]": 8 characters go before it and one after, so 14
        // - 9 leaves 5.
        std::string inode = target.substr(8, target.size() - 9);
        auto found = sockets.find(inode);
        if (found == sockets.end()) continue;  // not a TCP socket
        EXPECT_NE("0A", found->second.state) << "process " << pid << " listens on descriptor " << fd;
        // With --remote-debugging-pipe the browser reads its commands from descriptor 3 and writes
        // its answers to 4.
        if (fd == "3" || fd == "4") {
            // The channel: connected, on loopback, to this test alone.
            EXPECT_EQ("01", found->second.state);
            EXPECT_TRUE(found->second.loopback);
            ++channelEnds;
        }
    }
    // A lower bound, since other processes that inherited the two descriptors are counted as well.
    EXPECT_GE(channelEnds, 2);
    EXPECT_TRUE(privateFolder) << output;
}

TEST(EngineLifetime, TheLinuxEngineEndsWithinFiveSecondsOfItsProgramBeingKilled)
{
    if (!LinuxEngineHere()) GTEST_SKIP() << "no Linux engine under Wine here";
    EngineHost host;
    ASSERT_TRUE(host.Start(L""));
    json report = host.Report();
    ASSERT_TRUE(report.is_object());
    ASSERT_NE(std::string::npos, report.value("product", "").find("Chrome"));
    const std::string profile = report.value("unixProfile", "");
    // Listed before the kill: once the processes that name the profile have gone, helpers that do
    // not name it could no longer be traced to this engine.
    std::vector<LinuxProcess> engine = ProcessesAndGroupsNaming(profile);
    ASSERT_GE(engine.size(), 2u);  // the engine starts helpers of its own

    host.Kill();
    long gone = MillisecondsUntilGone(profile, PidsOf(engine), 5000);
    EXPECT_GE(gone, 0) << "engine processes are still running 5 s after their program was killed";
    // Its folder is left for the next start to remove (under a parallel test
    // run, another test's engine may be that start already).
    const std::wstring folder = qb::Utf8ToWide(report.value("profile", ""));
    std::vector<std::wstring> leftovers = qbwke::BrowserProcess::FindLeftovers(L"");
    const bool listed = std::find(leftovers.begin(), leftovers.end(), folder) != leftovers.end();
    EXPECT_TRUE(listed || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        << "a killed run's folder is neither a leftover nor removed";
    // Nothing else in this test removes the killed host's profile, so it is done here once the
    // check is over.
    qbwke::BrowserProcess::RemoveFolder(folder);
}

TEST(EngineLifetime, TheWatchdogEndsALinuxEngineThatIgnoresItsClosedChannel)
{
    if (!LinuxEngineHere()) GTEST_SKIP() << "no Linux engine under Wine here";
    // An engine that answers once, then neither reads nor ends, and ignores
    // being asked to end: only the launching shell's watchdog can end it.
    qbtest::TempFolder folder;
    const std::string engine = qbwke::UnixPathOf(folder / L"stubborn-engine");
    // The ignored TERM is inherited by the sleep, so neither process ends on it. The answer goes
    // to descriptor 4 and closes with a zero byte, which ends each message on the pipe. The host's
    // second request gets no answer, so its report comes about 2 s later, with pid 0.
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"stubborn-engine",
                                      "#!/bin/sh\ntrap '' TERM\n"
                                      "printf '{\"id\":1,\"result\":{\"product\":\"Stubborn\"}}\\000' >&4\n"
                                      "sleep 600 &\nwait\n"));
    std::string ignored;
    // The script is started as a program, so it needs its execute permission.
    ASSERT_TRUE(RunLinuxShell("chmod 755 '" + engine + "'", ignored));
    EngineHost host;
    ASSERT_TRUE(host.Start(qb::Utf8ToWide(engine)));
    json report = host.Report();
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ("Stubborn", report.value("product", ""));
    const std::string profile = report.value("unixProfile", "");
    std::vector<LinuxProcess> processes = ProcessesAndGroupsNaming(profile);
    ASSERT_GE(processes.size(), 2u);  // the script and its sleep

    host.Kill();
    // The sleep's own command line does not hold the profile, so it is followed by its pid alone.
    long gone = MillisecondsUntilGone(profile, PidsOf(processes), 5000);
    EXPECT_GE(gone, 0) << "the stubborn engine is still running 5 s after its program was killed";
    qbwke::BrowserProcess::RemoveFolder(qb::Utf8ToWide(report.value("profile", "")));
}
