// Holds the test run's Wine session open: while one ordinary program runs,
// Wine keeps its desktop process and services. Without it they end in a gap
// between tests and the next test program starts them again, handing them its
// standard output; ctest then waits for that pipe long after the test ended.
// It waits until the wineserver is stopped.
#include <windows.h>

int wmain()
{
    GetDesktopWindow();  // joins the desktop, as the test programs do
    Sleep(INFINITE);
    return 0;
}
