// Stands in for a running browser: it only waits until the test ends it.
#include <windows.h>

int wmain()
{
    Sleep(60000);
    return 0;
}
