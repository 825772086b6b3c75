// Started by the broker in tests.
//   broker_child <milliseconds> <file>: sleeps, then writes "done" to the file.
//   broker_child (no arguments): writes broker_child.ran beside itself.
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace {

bool WriteDone(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, "done", 4, &written, nullptr);
    CloseHandle(file);
    return ok && written == 4;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3) {
        Sleep(static_cast<DWORD>(wcstoul(argv[1], nullptr, 10)));
        return WriteDone(argv[2]) ? 0 : 2;
    }
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 3;
    std::wstring marker(self, length);
    marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"broker_child.ran";
    return WriteDone(marker) ? 0 : 2;
}
