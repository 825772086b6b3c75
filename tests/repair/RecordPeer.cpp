// A second process for the shared-record tests. Usage:
//   repair_record_peer <version> <folder> [options] [steps]
// options: --refuse-page-file, --fill-delay <ms>
// steps, run in order: init | set <id> <value> | expect <id> <value> |
//   wait <event> | signal <event>
// Exit code: 100 when this process created the record, plus the number of
// failed steps.
#include <windows.h>

#include <cwchar>
#include <string>

#include "repair/model/ShareConfigManager.h"

using namespace qb::repair;

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) return 99;
    SharedRecordOptions options;
    options.version = argv[1];
    options.tempFolder = argv[2];
    int i = 3;
    for (; i < argc; ++i) {
        if (wcscmp(argv[i], L"--refuse-page-file") == 0)
            options.refusePageFile = true;
        else if (wcscmp(argv[i], L"--fill-delay") == 0 && i + 1 < argc)
            options.delayBeforeFillMs = static_cast<DWORD>(_wtoi(argv[++i]));
        else
            break;
    }
    CShareVariableManager variables(options);
    CShareConfigManager manager(&variables);
    int failures = 0;
    for (; i < argc; ++i) {
        const std::wstring step = argv[i];
        if (step == L"init") {
            if (!manager.InitSettings(options.tempFolder, L"") || !variables.IsShared()) ++failures;
        } else if (step == L"set" && i + 2 < argc) {
            if (!manager.SetShareValue(_wtoi(argv[i + 1]), _wtoi(argv[i + 2]))) ++failures;
            i += 2;
        } else if (step == L"expect" && i + 2 < argc) {
            if (manager.GetShareValue(_wtoi(argv[i + 1])) != _wtoi(argv[i + 2])) ++failures;
            i += 2;
        } else if ((step == L"wait" || step == L"signal") && i + 1 < argc) {
            HANDLE event = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, argv[++i]);
            if (!event) {
                ++failures;
                continue;
            }
            if (step == L"signal")
                SetEvent(event);
            else if (WaitForSingleObject(event, 30000) != WAIT_OBJECT_0)
                ++failures;
            CloseHandle(event);
        } else {
            ++failures;
        }
    }
    return (variables.Mapping().Created() ? 100 : 0) + failures;
}
