#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace {

// Once the last test has ended the program has only to exit. Should the exit
// itself stall (seen rarely under Wine, after every test had passed), it is
// said on stderr and the program ends with its result after this long,
// rather than holding the run until the test's time-out.
constexpr DWORD kExitGraceMs = 30000;

DWORD WINAPI EndAfterGrace(void* result)
{
    Sleep(kExitGraceMs);
    std::fprintf(stderr, "[ exit     ] the test program did not end within %lu ms of its last test; ending it\n",
                 static_cast<unsigned long>(kExitGraceMs));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(reinterpret_cast<INT_PTR>(result)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A crash must fail the test, not stop the run on a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    if (HANDLE watch = CreateThread(nullptr, 0, EndAfterGrace, reinterpret_cast<void*>(static_cast<INT_PTR>(result)), 0,
                                    nullptr))
        CloseHandle(watch);
    return result;
}
