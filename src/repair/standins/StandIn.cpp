// Stand-in for a program of the input-method suite that the repair tool
// starts; a test aid. It appends its command line to "<own path>.log" and to
// "StandIn.log" beside it (one file for all stand-ins, so the order of the
// starts shows) and exits with the code that "StandIn.ini" beside it gives
// for its file name (section = file name, keys "ExitCode" and "SleepMs"), so
// tests and the demo installation can watch the repair tool's fixes without
// the real suite.
#include <windows.h>

#include <string>

namespace {

std::wstring OwnPath()
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

void AppendLine(const std::wstring& file, const std::wstring& line)
{
    std::wstring text = line + L"\r\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(h);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    const std::wstring self = OwnPath();
    if (self.empty()) return 1;
    const size_t slash = self.find_last_of(L'\\');
    const std::wstring folder = self.substr(0, slash + 1);
    const std::wstring name = self.substr(slash + 1);
    const std::wstring ini = folder + L"StandIn.ini";

    AppendLine(self + L".log", GetCommandLineW());
    AppendLine(folder + L"StandIn.log", GetCommandLineW());
    const UINT sleepMs = GetPrivateProfileIntW(name.c_str(), L"SleepMs", 0, ini.c_str());
    if (sleepMs) Sleep(sleepMs);
    return static_cast<int>(GetPrivateProfileIntW(name.c_str(), L"ExitCode", 0, ini.c_str()));
}
