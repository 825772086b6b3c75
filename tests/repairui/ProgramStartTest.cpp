// The real program: one window at a time, and no window for a command line
// that names no command.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

namespace {

// The arguments follow the closing quote directly, so callers supply the separating blank
// themselves, as in " repair". The result is the process handle, for waiting and for the exit
// code, or an empty handle when the start fails.
qb::UniqueHandle Start(const std::wstring& arguments)
{
    std::wstring line = L"\"" + qbtest::ProgramPath(L"QbRepair.exe") + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    CloseHandle(pi.hThread);
    return qb::UniqueHandle(pi.hProcess);
}

// Looks for the window class every 50 ms and returns null once the timeout is used up.
HWND WaitForWindow(DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (HWND w = FindWindowW(L"QbRepairMain", nullptr)) return w;
        Sleep(50);
    }
    return nullptr;
}

int CountWindows()
{
    int count = 0;
    // The callback has no captures, so the counter travels through the LPARAM. Returning TRUE
    // keeps the enumeration going over all top-level windows, hidden ones included.
    EnumWindows([](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (wcscmp(cls, L"QbRepairMain") == 0) ++*reinterpret_cast<int*>(p);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&count));
    return count;
}

} // namespace

TEST(RepairProgram, SecondStartShowsNothingAndTheFirstWindowStays)
{
    qb::UniqueHandle first = Start(L"");
    ASSERT_TRUE(first);
    HWND window = WaitForWindow(20000);
    ASSERT_NE(nullptr, window);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(L"Quorbalin输入法 - 修复器", title);

    qb::UniqueHandle second = Start(L"");
    ASSERT_TRUE(second);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second.get(), 15000));
    // Starting from 1 keeps a failed GetExitCodeProcess from passing as a normal end.
    DWORD code = 1;
    GetExitCodeProcess(second.get(), &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(1, CountWindows());
    EXPECT_TRUE(IsWindowVisible(window));

    // Closing the window ends the program normally.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.get(), 15000));
    // A program still running here is ended by force, because its window would disturb later tests
    // that count or look for windows of this class.
    if (WaitForSingleObject(first.get(), 0) != WAIT_OBJECT_0) TerminateProcess(first.get(), 1);
    code = 1;
    GetExitCodeProcess(first.get(), &code);
    EXPECT_EQ(0u, code);
}

TEST(RepairProgram, ACommandWordStartsNothingWhileALeadingBlankStartsTheWindow)
{
    // Each word must let the program end by itself with code 0; the window count is taken after
    // that wait.
    for (const wchar_t* word : {L" repair", L" c0", L" /x"}) {
        qb::UniqueHandle process = Start(word);
        ASSERT_TRUE(process);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 15000)) << word;
        DWORD code = 1;
        GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(0u, code);
        EXPECT_EQ(0, CountWindows()) << word;
    }
    // Two blanks carry no command word, so this start must behave like one without arguments and
    // open the window.
    qb::UniqueHandle blank = Start(L"  ");
    ASSERT_TRUE(blank);
    HWND window = WaitForWindow(20000);
    EXPECT_NE(nullptr, window);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(blank.get(), 15000) != WAIT_OBJECT_0) TerminateProcess(blank.get(), 1);
}
