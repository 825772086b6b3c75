/*
 * Passes the program's start on to RunOfficeEntry, with a null command line as empty text.
 */
#include "Office/shell/OfficeEntry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    return RunOfficeEntry(instance, commandLine ? commandLine : L"");
}
