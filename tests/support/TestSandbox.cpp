/*
 * Gives tests folders, registry keys and files of their own, and the paths of the built programs.
 * The two sandbox classes create their place under a unique name in the constructor and remove it
 * in the destructor, so they work by scope. The file functions report failure by their result
 * alone, and DeleteTree() is also what empties a TempFolder.
 */
#include "support/TestSandbox.h"

#include <shlwapi.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qbtest {
namespace {

std::wstring UniqueName(const wchar_t* prefix)
{
    static std::atomic<unsigned> counter{0};
    wchar_t name[96];
    // The process id separates test programs running in parallel, the counter separates names
    // within one process, and the tick count helps when an id is used again.
    swprintf(name, 96, L"%ls%lu-%lu-%u", prefix, GetCurrentProcessId(), GetTickCount(), counter++);
    return name;
}

std::wstring BinFolder()
{
    // The build's output folder (a Unix path), seen through Wine's Z: drive.
    std::wstring path = L"Z:";
    for (const char* p = QB_TEST_BIN; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    return path + L"\\";
}

} // namespace

TempFolder::TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + UniqueName(L"qbtest-") + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { DeleteTree(path_); }

RegistrySandbox::RegistrySandbox()
{
    root_ = L"Software\\QbTestSandbox\\" + UniqueName(L"r");
    // Both keys must be created before the redirection, while HKEY_CURRENT_USER still means the
    // real one; root_ is a path under that.
    RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\HKCU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkcu_, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\HKLM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hklm_, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm_);
    RegOverridePredefKey(HKEY_CURRENT_USER, hkcu_);
}

RegistrySandbox::~RegistrySandbox()
{
    // The real keys come back first, because the deletions below name root_ under the real
    // HKEY_CURRENT_USER.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(hkcu_);
    RegCloseKey(hklm_);
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    // This fails while another sandbox still has a subkey here, so the parent goes with the last
    // of them.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QbTestSandbox");
}

std::wstring HelperPath(const wchar_t* name) { return BinFolder() + L"helpers\\" + name; }
std::wstring ProgramPath(const wchar_t* name) { return BinFolder() + name; }

bool WriteTextFile(const std::wstring& path, const std::string& utf8)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == utf8.size();
}

std::string ReadTextFile(const std::wstring& path)
{
    // Full sharing lets a file be read while another process still has it open for writing, as
    // LocalServer does when it polls. A missing file reads as empty.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

bool DeleteTree(const std::wstring& folder)
{
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = base + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(full);
            } else {
                // DeleteFileW refuses a read-only file.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &data));
        // An open search would keep the folder from being removed.
        FindClose(find);
    }
    // Fails if anything inside could not be deleted, so this one result speaks for the whole tree.
    return RemoveDirectoryW(base.c_str()) != 0;
}

} // namespace qbtest
