/*
 * Starts a Python script through Wine and learns its port from a file the script writes. Start()
 * builds the command line from Unix paths, launches it without keeping a handle, then polls the
 * port file; the port read there is what Url() and Stop() use. Stop() asks the server over HTTP to
 * end, as no process handle is kept to end it with.
 */
#include "support/LocalServer.h"

#include <windows.h>
#include <winhttp.h>
#include <cstdlib>

#include "foundation/Text.h"
#include "support/TestSandbox.h"

namespace qbtest {
namespace {

std::wstring QuoteArg(const std::string& arg)
{
    std::wstring wide = qb::Utf8ToWide(arg);
    // An empty argument is quoted as well, or it would vanish from the command line; one with a
    // space, such as a b, becomes "a b".
    if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
    std::wstring out = L"\"";
    for (wchar_t c : wide) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

void SendShutdown(int port)
{
    HINTERNET session = WinHttpOpen(L"qbtest", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    if (!session) return;
    WinHttpSetTimeouts(session, 2000, 2000, 2000, 2000);
    HINTERNET connect = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
    HINTERNET request = connect ? WinHttpOpenRequest(connect, L"GET", L"/__shutdown", nullptr, nullptr, nullptr, 0) : nullptr;
    // Waiting for the response keeps the closing of the handles from cutting the request short.
    // Failures are passed over: the caller has nothing left to do about them.
    if (request && WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0)) WinHttpReceiveResponse(request, nullptr);
    if (request) WinHttpCloseHandle(request);
    if (connect) WinHttpCloseHandle(connect);
    WinHttpCloseHandle(session);
}

} // namespace

std::string UnixPath(const std::wstring& windowsPath)
{
    using Fn = char*(__cdecl*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char* unix = fn(windowsPath.c_str());
    if (!unix) return {};
    std::string out = unix;
    // Wine allocates the name on the process heap, so it is freed there.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

std::string TestSourcePath(const std::string& relative)
{
    return std::string(QB_TEST_SRC) + "/" + relative;
}

bool StartUnixProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::wstring command = L"Z:" + qb::Utf8ToWide(program);
    for (auto& c : command) if (c == L'/') c = L'\\';
    command = QuoteArg(qb::WideToUtf8(command));
    for (const auto& arg : args) command += L" " + QuoteArg(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

LocalServer::LocalServer(std::string script, std::vector<std::string> args)
    : script_(std::move(script)), args_(std::move(args))
{
}

LocalServer::~LocalServer() { Stop(); }

bool LocalServer::Start()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[64];
    static LONG counter = 0;
    swprintf(name, 64, L"qbserver-%lu-%ld.port", GetCurrentProcessId(), InterlockedIncrement(&counter));
    portFile_ = std::wstring(temp) + name;
    // A file left under this name would be taken for the new server's port.
    DeleteFileW(portFile_.c_str());

    std::vector<std::string> args{TestSourcePath(script_), "--port-file", UnixPath(portFile_)};
    args.insert(args.end(), args_.begin(), args_.end());
    if (!StartUnixProgram("/usr/bin/python3", args)) return false;

    for (int i = 0; i < 300; ++i) {
        std::string text = ReadTextFile(portFile_);
        // The line end shows that the number is complete; without it, a read in the middle of the
        // write could take 80 for 8080.
        if (!text.empty() && text.back() == '\n') {
            port_ = std::atoi(text.c_str());
            return port_ > 0;
        }
        Sleep(50);
    }
    return false;
}

void LocalServer::Stop()
{
    if (port_ > 0) SendShutdown(port_);
    // With the port at 0 again, the destructor sends no second request after an explicit Stop().
    port_ = 0;
    if (!portFile_.empty()) DeleteFileW(portFile_.c_str());
}

std::wstring LocalServer::Url(const std::wstring& path) const
{
    return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
}

} // namespace qbtest
