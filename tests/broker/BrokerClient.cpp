// A second client process for the broker tests.
//   broker_client hold <name>: creates the broker object, checks Add, sets the
//   event "<name>-ready", waits for "<name>-release", lets the object go.
// Exit codes: 0 done, 1 usage, 2 activation failed, 3 Add wrong, 4 timed out.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "ImeBroker.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || std::wstring(argv[1]) != L"hold") return 1;
    std::wstring name = argv[2];
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, (name + L"-release").c_str());
    if (!ready || !release) return 1;

    CoInitialize(nullptr);
    int code = 0;
    IImeCmdBroker* broker = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ImeCmdBroker, nullptr, CLSCTX_LOCAL_SERVER, IID_IImeCmdBroker,
                                  reinterpret_cast<void**>(&broker));
    if (FAILED(hr)) {
        code = 2;
    } else {
        LONG sum = 0;
        if (FAILED(broker->Add(2, 3, &sum)) || sum != 5) code = 3;
        SetEvent(ready);
        // Serve incoming COM traffic while holding the object.
        DWORD start = GetTickCount();
        while (true) {
            DWORD left = 60000 - (GetTickCount() - start);
            if (static_cast<int>(left) <= 0) {
                code = 4;
                break;
            }
            DWORD wait = MsgWaitForMultipleObjects(1, &release, FALSE, left, QS_ALLINPUT);
            if (wait == WAIT_OBJECT_0) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        broker->Release();
    }
    CoUninitialize();
    CloseHandle(ready);
    CloseHandle(release);
    return code;
}
