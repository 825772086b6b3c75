/*
 * Runs the broker executable as a child process and inspects what it leaves in the registry and
 * the process list. Cleanup goes through the broker's own unregister switches first and then
 * deletes the remaining keys directly. The helpers keep no state between calls; they report
 * failure through return values and contain no test assertions.
 */
#include "BrokerTestSupport.h"

#include <tlhelp32.h>

#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

namespace brokertest {

// These paths have no root, so RemoveAllRegistration can use the same strings below
// Software\Classes in both hives.
const wchar_t kClsidKey[] = L"CLSID\\{C67F5444-6E4B-4252-8CFD-2945957564D1}";
const wchar_t kAppIdKey[] = L"AppID\\{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}";
const wchar_t kAppIdExeKey[] = L"AppID\\VantrelImeBroker.EXE";
const wchar_t kTypeLibKey[] = L"TypeLib\\{72F66A8C-3BB6-43D2-83AC-52420AA9EECC}";
const wchar_t kInterfaceKey[] = L"Interface\\{6332DBA3-3CC4-4D86-8B67-625F1E5FEC2D}";

std::wstring BrokerPath() { return qbtest::ProgramPath(L"VtImeBroker.exe"); }

DWORD RunBroker(const std::wstring& arguments, DWORD timeoutMs)
{
    // The quotes keep a path with spaces in one piece. CreateProcessW may write to the command
    // line, so it needs this mutable string.
    std::wstring commandLine = L"\"" + BrokerPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        // 0xFFFF0001 stands for a failed start and 0xFFFF0002 for a timeout.
        return 0xFFFF0001;
    }
    qb::UniqueHandle process(started.hProcess), thread(started.hThread);
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 0xFFFF0002);
        // Termination completes asynchronously, so wait up to 5 more seconds for the process to be
        // gone.
        WaitForSingleObject(process.get(), 5000);
        return 0xFFFF0002;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

void RemoveAllRegistration()
{
    // The broker goes first, while its keys still exist. Exit codes are ignored, as either
    // registration may be absent.
    RunBroker(L"-UnregServer");
    RunBroker(L"-UnregServerPerUser");
    // The application id keys stay on unregistration by design; the tests
    // take them away.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        qb::UniqueRegKey classes;
        // A hive that cannot be opened with full access is skipped, and the other is still
        // cleaned.
        if (RegOpenKeyExW(root, L"Software\\Classes", 0, KEY_ALL_ACCESS, classes.put()) != ERROR_SUCCESS) continue;
        for (const wchar_t* key : {kAppIdKey, kAppIdExeKey, kClsidKey, kTypeLibKey, kInterfaceKey}) {
            RegDeleteTreeW(classes.get(), key);
        }
    }
}

std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    // The size is in bytes: 2048, room for 1023 characters and the terminator. A longer value, a
    // missing one or a number gives nullopt, while an empty string is still a value.
    DWORD size = sizeof(buffer);
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    qb::UniqueRegKey opened;
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

std::vector<DWORD> BrokerProcesses()
{
    std::vector<DWORD> ids;
    qb::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // Matches the file name without case or folder, so a copy running from elsewhere counts
        // too.
        if (_wcsicmp(entry.szExeFile, L"VtImeBroker.exe") == 0) ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

bool WaitForNoBroker(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!BrokerProcesses().empty()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

std::wstring RpcSsProblem()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return L"cannot open the service control manager";
    SC_HANDLE service = OpenServiceW(manager, L"RpcSs", SERVICE_QUERY_STATUS);
    std::wstring problem;
    SERVICE_STATUS status{};
    if (!service) {
        problem = L"RpcSs is not installed";
    } else if (!QueryServiceStatus(service, &status)) {
        problem = L"cannot query RpcSs";
    } else if (status.dwCurrentState != SERVICE_RUNNING) {
        problem = L"RpcSs is not running (state " + std::to_wstring(status.dwCurrentState) +
                  L"): COM cannot start local servers; restart the test run's wineserver after the prefix is ready";
    }
    // The service handle is null when RpcSs could not be opened; the manager handle is open on
    // every path that gets here.
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return problem;
}

} // namespace brokertest
