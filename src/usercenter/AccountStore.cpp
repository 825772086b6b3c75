#include "usercenter/AccountStore.h"

#include "foundation/Win32Handles.h"

#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace usercenter {
namespace {

constexpr wchar_t kSection[] = L"Account";

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

// One value of the file; false when it is longer than any record text can be.
bool ReadValue(const std::wstring& path, const wchar_t* key, std::wstring& out)
{
    wchar_t buffer[1024];
    DWORD n = GetPrivateProfileStringW(kSection, key, L"", buffer, 1024, path.c_str());
    if (n >= 1024 - 1) return false;
    out.assign(buffer, n);
    return true;
}

bool ReadText(const std::wstring& path, const wchar_t* key, char (&field)[UserData::kTextSize])
{
    std::wstring value;
    return ReadValue(path, key, value) && WideToUserText(value, field);
}

uint32_t Fnv1a(const std::wstring& text)
{
    uint32_t hash = 2166136261u;
    for (wchar_t c : text) {
        hash ^= static_cast<uint32_t>(towlower(c));
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

std::wstring DefaultDataFolder()
{
    wchar_t appData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    std::wstring folder = std::wstring(appData) + L"\\Quorbalin\\UserCenter\\";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

bool AccountStore::Load(UserData& user) const
{
    UserData loaded{};
    std::wstring path = Path();
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    std::wstring vip;
    if (!ReadText(path, L"UserId", loaded.UserId) || loaded.UserId[0] == '\0') return false;
    if (!ReadText(path, L"NickName", loaded.NickName) || !ReadText(path, L"AvatarUrl", loaded.AvatarUrl) ||
        !ReadText(path, L"AvatarPath", loaded.AvatarPath) || !ReadText(path, L"VipExpire", loaded.VipExpireText) ||
        !ReadValue(path, L"VipEndTime", vip))
        return false;
    wchar_t* end = nullptr;
    long long value = wcstoll(vip.c_str(), &end, 10);
    loaded.VipEndTime = (!vip.empty() && end && *end == L'\0' && value >= 0) ? value : 0;
    user = loaded;
    return true;
}

bool AccountStore::Save(const UserData& user) const
{
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"UserId", UserTextToWide(user.UserId)},         {L"NickName", UserTextToWide(user.NickName)},
        {L"AvatarUrl", UserTextToWide(user.AvatarUrl)},   {L"AvatarPath", UserTextToWide(user.AvatarPath)},
        {L"VipExpire", UserTextToWide(user.VipExpireText)}, {L"VipEndTime", std::to_wstring(user.VipEndTime)},
    };
    std::wstring text = L"\xFEFF[Account]\r\n";
    for (const auto& [key, value] : values) {
        if (HasLineBreak(value)) return false;
        text += std::wstring(key) + L'=' + value + L"\r\n";
    }
    if (!PrepareFolder()) return false;
    std::wstring temp = Path() + L".new";
    qb::UniqueFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t)), written = 0;
    bool ok = WriteFile(file.get(), text.data(), bytes, &written, nullptr) && written == bytes;
    file.reset();
    if (!ok || !MoveFileExW(temp.c_str(), Path().c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool AccountStore::PrepareFolder() const
{
    if (folder_.empty()) return false;
    SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
    DWORD attributes = GetFileAttributesW(folder_.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool AccountStore::Clear() const
{
    std::wstring path = Path();
    DeleteFileW(path.c_str());
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool MakeUser(const std::wstring& account, const std::wstring& nickName, UserData& user)
{
    UserData made{};
    if (account.empty()) return false;
    std::wstring id = std::to_wstring(100000000u + Fnv1a(account) % 900000000u);
    if (!WideToUserText(id, made.UserId) || !WideToUserText(nickName.empty() ? account : nickName, made.NickName))
        return false;
    // A year's membership from now.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart += 365ULL * 24 * 3600 * 10000000ULL;
    made.VipEndTime = static_cast<int64_t>((ticks.QuadPart - 116444736000000000ULL) / 10000);
    FILETIME end{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME parts{};
    FileTimeToSystemTime(&end, &parts);
    snprintf(made.VipExpireText, sizeof(made.VipExpireText), "%04u-%02u-%02u", parts.wYear, parts.wMonth, parts.wDay);
    user = made;
    return true;
}

} // namespace usercenter
