/*
 * Starts real child processes, mostly a small helper program, and compares what the process
 * functions report with what the child did. The helper takes its task from its command line and
 * answers through its exit code, a file in a temporary folder or a named event. Object names
 * shared with a child come from one name maker, so that one test's objects cannot answer for
 * another's. The other tests call the crash policy, path, access list and user token functions
 * directly in this process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <shlobj.h>

#include "foundation/BaseConfigure.h"
#include "foundation/CrashPolicy.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/SecurityAttributesBuilder.h"
#include "foundation/SingleInstanceGuard.h"
#include "support/TestSandbox.h"

namespace {

std::wstring Helper() { return qbtest::HelperPath(L"qb_foundation_helper.exe"); }
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// The process id separates runs that overlap, the tick count covers an id used again later, and
// the counter separates names made within one tick: process 812 at tick 5000 gives the prefix
// followed by 812-5000-0, then 812-5000-1. The added part holds no blanks, so a name can go
// unquoted into a helper command line. The counter is not locked, so names should be made on one
// thread.
std::wstring UniqueName(const wchar_t* prefix)
{
    static int counter = 0;
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L"-" +
           std::to_wstring(counter++);
}

// The helper writes raw UTF-16 units with no byte order mark and no terminator, so the file's size
// alone sets the length: 10 bytes give 5 characters. An odd last byte is dropped by the division.
std::wstring ReadWideFile(const std::wstring& path)
{
    std::string bytes = qbtest::ReadTextFile(path);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

TEST(RunAndGetExitCode, ReportsTheChildsExitCode)
{
    // None of these codes is 250, which the helper returns for its own failures, or 12345, so
    // neither a confused helper nor an untouched output can pass.
    for (DWORD code : {0u, 7u, 100u, 255u}) {
        DWORD exitCode = 12345;
        ASSERT_TRUE(RunAndGetExitCode(Quoted(Helper()) + L" exit " + std::to_wstring(code), exitCode));
        EXPECT_EQ(code, exitCode);
    }
    // The child's 3 does not count as a failure here: the result tells that the program ran, not
    // that it succeeded.
    EXPECT_NE(FALSE, RunAndWait(Quoted(Helper()) + L" exit 3"));
}

TEST(RunAndGetExitCode, FailuresAreReturned)
{
    // The 77 must still be there after the failed calls, which shows that they leave the caller's
    // variable alone.
    DWORD exitCode = 77;
    EXPECT_FALSE(RunAndGetExitCode(L"C:\\no\\such\\program.exe", exitCode));
    EXPECT_FALSE(RunAndGetExitCode(L"", exitCode));
    // A command line that does not fit MAX_PATH is refused rather than cut
    // (cut, it would still start the helper with a different argument).
    std::wstring tooLong = Quoted(Helper()) + L" exit 5 " + std::wstring(MAX_PATH, L'x');
    // The helper reads only the 5 as its code, so a shortened line would run, return true and put
    // 5 in place of the 77.
    EXPECT_FALSE(RunAndGetExitCode(tooLong, exitCode));
    EXPECT_EQ(77u, exitCode);
    EXPECT_EQ(FALSE, RunAndWait(tooLong));
    EXPECT_EQ(FALSE, RunAndWait(L"C:\\no\\such\\program.exe"));
}

TEST(StartProcess, QuotesThePathOnlyWithArguments)
{
    qbtest::TempFolder temp;
    std::wstring out = temp / L"cmdline.bin";
    // The record is read on the next line, so this call must not return before the child has
    // ended. The test relies on true with 0 waiting for that.
    ASSERT_TRUE(StartProcess(Helper(), L"cmdline " + out, true, 0));
    EXPECT_EQ(Quoted(Helper()) + L" cmdline " + out, ReadWideFile(out));

    // Without arguments the path is the whole command line, as given.
    std::wstring whole = Quoted(Helper()) + L" cmdline " + out;
    // Both starts should record the same text, so the first record has to go, or a second child
    // that never ran would pass unnoticed.
    DeleteFileW(out.c_str());
    ASSERT_TRUE(StartProcess(whole, L"", true, 10000));
    EXPECT_EQ(whole, ReadWideFile(out));

    EXPECT_FALSE(StartProcess(L"C:\\no\\such\\program.exe", L"", false, 0));
    EXPECT_FALSE(StartProcess(L"", L"", false, 0));
    // Windows takes at most 32,767 characters in a command line, so 40,000 make the start itself
    // fail.
    EXPECT_FALSE(StartProcess(Helper(), L"exit 1 " + std::wstring(40000, L'x'), false, 0)) << "too long to start";
}

TEST(SingleInstanceGuard, SeenAcrossProcesses)
{
    std::wstring name = UniqueName(L"QbTestGuard-");
    DWORD exitCode = 99;
    {
        SingleInstanceGuard guard(name.c_str());
        EXPECT_FALSE(guard.AlreadyRunning());
        // The child builds its own guard on the name and exits with 1 if the name is taken. The
        // guard here must live until the child has ended. The same command after the block exits
        // with 0.
        ASSERT_TRUE(RunAndGetExitCode(Quoted(Helper()) + L" guard " + name, exitCode));
        EXPECT_EQ(1u, exitCode) << "the second process sees the first";
    }
    ASSERT_TRUE(RunAndGetExitCode(Quoted(Helper()) + L" guard " + name, exitCode));
    EXPECT_EQ(0u, exitCode) << "released on destruction";
}

TEST(SingleInstanceGuard, HeldByAnotherProcess)
{
    std::wstring name = UniqueName(L"QbTestHeld-");
    std::wstring readyName = UniqueName(L"QbTestReady-");
    std::wstring quitName = UniqueName(L"QbTestQuit-");
    // Both events must exist before the child starts, since it only opens them and exits with 250
    // if either is missing. They are manual-reset, so a signal given before the other side waits
    // is not lost.
    qb::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    qb::UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
    ASSERT_TRUE(StartProcess(Helper(), L"hold " + name + L" " + readyName + L" " + quitName, false, 0));
    // The child sets this event after building its guard. Without the wait, the guard below could
    // be first to the name and report false.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.get(), 20000));
    {
        SingleInstanceGuard guard(name.c_str());
        EXPECT_TRUE(guard.AlreadyRunning());
    }
    // Lets the child go. If an assertion above ends the test early, the child still leaves by
    // itself after 30 seconds.
    SetEvent(quit.get());
}

TEST(CrashPolicy, UnhandledExceptionEndsTheProcessSilently)
{
    DWORD exitCode = 0;
    // The helper writes through a null pointer and would return 0 if it got past that, so the
    // exception code as exit code shows that the crash really ended it.
    ASSERT_TRUE(RunAndGetExitCode(Quoted(Helper()) + L" crash", exitCode));
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), exitCode);
}

TEST(CrashPolicy, KeepsTextsWithUnderscoredCommandLine)
{
    // SetErrorMode returns the mode it replaces, so setting 0 both saves the old mode and gives
    // the policy a known start.
    UINT before = SetErrorMode(0);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(nullptr);
    InstallSilentCrashPolicy(L"输入法修复器", L"QbRepair.exe /a b", L"C:\\I\\", L"C:\\R\\", L"QbRepair");
    // One call reads the policy's mode and puts the saved one back. 0x8003 combines
    // SEM_FAILCRITICALERRORS (1), SEM_NOGPFAULTERRORBOX (2) and SEM_NOOPENFILEERRORBOX (0x8000).
    EXPECT_EQ(0x8003u, SetErrorMode(before));
    SetUnhandledExceptionFilter(previous);
    const qb::CrashContext& context = qb::GetCrashContext();
    EXPECT_EQ(L"QbRepair.exe_/a_b", context.CommandLine);
    EXPECT_EQ(L"输入法修复器", context.Title);
    EXPECT_EQ(L"QbRepair", context.InternalName);
}

TEST(FileNames, Parts)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* part;
    } cases[] = {
        {L"C:\\Tools\\a.exe", L"a.exe"}, {L"C:/Tools/b.exe", L"b.exe"}, {L"C:\\x/y\\c.exe", L"c.exe"},
        {L"bare.exe", L""},              {L"C:\\Tools\\", L""},       {L"", L""},
    };
    // The part begins after the last slash of either kind, so C:\x/y\c.exe gives c.exe. A path
    // without a slash gives an empty part, not the whole name.
    for (const Case& c : cases) EXPECT_EQ(c.part, GetFileNamePart(c.path)) << c.path;
    EXPECT_EQ(L"foundation_tests.exe", GetExeFileName());
}

TEST(SystemFacts, VersionAndBitness)
{
    EXPECT_FALSE(IsPreVista());
    EXPECT_TRUE(IsWow64()) << "64-bit Windows";
    EXPECT_TRUE(AllowWindowMessage(0x5223, true));
    EXPECT_TRUE(AllowWindowMessage(0x5223, false));
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

TEST(FindProcessWindows, OneVisibleWindowPerProcess)
{
    std::wstring windowClass = UniqueName(L"QbTestFind");
    qbtest::TempFolder temp;
    std::wstring handles = temp / L"handles.txt";
    std::wstring quitName = UniqueName(L"QbTestFindQuit-");
    qb::UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = windowClass.c_str();
    ASSERT_TRUE(RegisterClassW(&wc));
    // Without WS_VISIBLE and with no ShowWindow call, both windows stay hidden. The helper
    // registers the same class name for itself and shows one of its two.
    HWND mine1 = CreateWindowW(windowClass.c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    HWND mine2 = CreateWindowW(windowClass.c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(mine1 && mine2);

    ASSERT_TRUE(StartProcess(Helper(), L"windows " + windowClass + L" " + handles + L" " + quitName, false, 0));
    unsigned long long hidden = 0, visible = 0;
    // Polls for up to 200 times 50 ms, about 10 seconds, as the helper is started without waiting
    // for it.
    for (int i = 0; i < 200 && !(hidden && visible); ++i) {
        Sleep(50);
        FILE* file = _wfopen(handles.c_str(), L"rb");
        if (!file) continue;
        // The file can exist before both numbers are in it. Clearing both values makes the loop
        // read again instead of using half a result.
        if (fwscanf(file, L"%llu %llu", &hidden, &visible) != 2) hidden = visible = 0;
        fclose(file);
    }
    ASSERT_TRUE(hidden && visible);

    std::vector<HWND> all;
    ASSERT_TRUE(FindProcessWindows(all, windowClass.c_str(), nullptr, false));
    // Two windows of this process and two of the helper; with false as the last argument hidden
    // ones and several per process are all listed.
    EXPECT_EQ(4u, all.size());

    std::vector<HWND> perProcess;
    ASSERT_TRUE(FindProcessWindows(perProcess, windowClass.c_str(), nullptr, true));
    ASSERT_EQ(2u, perProcess.size());
    HWND helperVisible = reinterpret_cast<HWND>(static_cast<UINT_PTR>(visible));
    EXPECT_NE(perProcess.end(), std::find(perProcess.begin(), perProcess.end(), helperVisible));
    // Our windows are both hidden: the last one found stands for this process.
    std::vector<HWND> mine;
    for (HWND w : all)
        if (w == mine1 || w == mine2) mine.push_back(w);
    // The order within the full list decides which window is expected for this process, so the
    // check needs both searches to meet the windows in the same order.
    ASSERT_EQ(2u, mine.size());
    EXPECT_NE(perProcess.end(), std::find(perProcess.begin(), perProcess.end(), mine.back()));
    DWORD pid0 = 0, pid1 = 0;
    GetWindowThreadProcessId(perProcess[0], &pid0);
    GetWindowThreadProcessId(perProcess[1], &pid1);
    // The reduced list is ordered by rising process id, not by the order in which windows were
    // found.
    EXPECT_LT(pid0, pid1);

    SetEvent(quit.get());
    DestroyWindow(mine1);
    DestroyWindow(mine2);
    std::vector<HWND> none;
    EXPECT_FALSE(FindProcessWindows(none, L"QbNoSuchClassAtAll", nullptr, true));
    EXPECT_TRUE(none.empty());
}

TEST(SecurityAttributesBuilder, ReplacesAnAccountsEntry)
{
    SecurityAttributesBuilder builder;
    EXPECT_FALSE(builder.IsValid());
    ASSERT_TRUE(builder.AddAccountAccess(L"Everyone", GENERIC_READ));
    ASSERT_TRUE(builder.AddAccountAccess(L"Everyone", GENERIC_ALL));
    ASSERT_TRUE(builder.AddAccountAccess(L"SYSTEM", GENERIC_ALL));
    EXPECT_TRUE(builder.IsValid());

    SECURITY_ATTRIBUTES* attributes = builder.GetAttributes();
    ASSERT_EQ(sizeof(SECURITY_ATTRIBUTES), attributes->nLength);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ACL_SIZE_INFORMATION info = {};
    ASSERT_TRUE(GetAclInformation(dacl, &info, sizeof(info), AclSizeInformation));
    // Everyone and SYSTEM make two entries. Had the second grant to Everyone been appended, there
    // would be three.
    ASSERT_EQ(2u, info.AceCount) << "the second grant replaced the first";
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* first = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The generic right stays in the entry as given, not mapped to the rights of one kind of
    // object, so the same attributes can serve several kinds.
    EXPECT_EQ(GENERIC_ALL, first->Mask);
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, first->Header.AceFlags);

    std::wstring name = UniqueName(L"QbTestSecured-");
    // Creating a real object shows that Windows accepts the finished descriptor.
    qb::UniqueHandle event(CreateEventW(attributes, TRUE, FALSE, name.c_str()));
    EXPECT_TRUE(event);

    EXPECT_FALSE(builder.AddAccountAccess(L"No Such Account Anywhere", GENERIC_ALL));
    EXPECT_FALSE(builder.AddAccountAccess(L"", GENERIC_ALL));
}

} // namespace

namespace {

TEST(ShellStarts, ElevatedStartsAndDocuments)
{
    EXPECT_TRUE(RunElevatedAndWait(Helper(), L"exit 0", true, INFINITE));
    EXPECT_TRUE(RunElevated(Helper(), L"exit 0"));
    EXPECT_FALSE(RunElevated(L"C:\\no\\such\\program.exe", L""));
    // Without arguments the helper exits at once with 250. Only the start is judged here, not that
    // code.
    EXPECT_TRUE(OpenDocument(Helper()));
    EXPECT_FALSE(OpenDocument(L""));
}

// An installer's file and parameters come from a download and a page: they
// reach the program as given, never expanded from the environment.
TEST(ShellStarts, ElevatedStartExpandsNoVariables)
{
    qbtest::TempFolder folder;
    SetEnvironmentVariableW(L"QB_PH_EXPANDED", L"expanded");
    // The percent signs are part of the real file name. Expanded, the name would become
    // qbexpanded.exe, which also exists, so a wrong start would succeed and show only in the
    // recorded line.
    const std::wstring program = folder / L"qb%QB_PH_EXPANDED%.exe";
    ASSERT_TRUE(CopyFileW(Helper().c_str(), program.c_str(), FALSE));
    // Were the name expanded, this other program would run in its place.
    ASSERT_TRUE(CopyFileW(Helper().c_str(), (folder / L"qbexpanded.exe").c_str(), FALSE));
    const std::wstring record = folder / L"line.txt";
    const std::wstring parameters = L"cmdline \"" + record + L"\" /keep=%QB_PH_EXPANDED% /also=%PATH%";
    ASSERT_TRUE(RunElevatedAndWait(program, parameters, true, 20000));
    // Removed only after the child has ended, so that the variable was there to be expanded during
    // the whole start.
    SetEnvironmentVariableW(L"QB_PH_EXPANDED", nullptr);
    EXPECT_EQ(Quoted(program) + L" " + parameters, ReadWideFile(record));
}

TEST(InteractiveUser, FolderAndTokens)
{
    // Not under the system profile: the ordinary special-folder answer.
    ASSERT_FALSE(IsSystemProfile());
    wchar_t viaHelper[MAX_PATH] = {}, direct[MAX_PATH] = {};
    ASSERT_TRUE(GetFolderAsConsoleUser(nullptr, viaHelper, 0x1A, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, direct, 0x1A, FALSE));
    EXPECT_STREQ(direct, viaHelper);

    HANDLE token = nullptr;
    // Either outcome is accepted, as it depends on the rights of the account running the tests. On
    // success the caller owns the token and closes it; on failure it must still be null.
    if (GetConsoleUserToken(token)) {
        EXPECT_NE(nullptr, token);
        // Ends any impersonation on this thread before the token is examined; with none active it
        // changes nothing.
        RevertToSelf();
        std::wstring sid = qb::GetTokenUserSid(token);
        EXPECT_EQ(0u, sid.find(L"S-1-"));
        CloseHandle(token);
    } else {
        EXPECT_EQ(nullptr, token);
    }
    std::wstring explorerSid = qb::GetExplorerUserSid();
    // An empty answer is allowed, since Explorer need not be running in the session.
    EXPECT_TRUE(explorerSid.empty() || explorerSid.rfind(L"S-1-", 0) == 0);
}

} // namespace
