#pragma once
// What QbOffice and the user-center library "QbLogin.dll" agree on: the record
// of the signed-in user, the notification codes, the two exported entries and
// the form of the page command text. Both sides include this header, so the
// record's layout is checked in every build of either side.
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The signed-in user as the library hands it over: 1320 bytes, fixed layout,
// the same in 32- and 64-bit builds. Texts are UTF-8, NUL-terminated, and a
// text that does not fit its 260 bytes is never stored cut.
struct alignas(8) UserData {
    static constexpr size_t kTextSize = 260;

    int64_t VipEndTime;              // membership end, ms since 1970-01-01 UTC
    int32_t Reserved1;
    char UserId[kTextSize];          // empty: nobody signed in
    char NickName[kTextSize];
    char AvatarUrl[kTextSize];
    char AvatarPath[kTextSize];      // the avatar image on the local disk
    char VipExpireText[kTextSize];
    int32_t Reserved2;
    char Padding[4];
};

static_assert(sizeof(UserData) == 1320, "UserData is a 1320-byte record");
static_assert(offsetof(UserData, VipEndTime) == 0, "UserData layout");
static_assert(offsetof(UserData, Reserved1) == 8, "UserData layout");
static_assert(offsetof(UserData, UserId) == 12, "UserData layout");
static_assert(offsetof(UserData, NickName) == 272, "UserData layout");
static_assert(offsetof(UserData, AvatarUrl) == 532, "UserData layout");
static_assert(offsetof(UserData, AvatarPath) == 792, "UserData layout");
static_assert(offsetof(UserData, VipExpireText) == 1052, "UserData layout");
static_assert(offsetof(UserData, Reserved2) == 1312, "UserData layout");

// The process-wide login record: four header words, then the user. It has the
// size of the suite's shared login block.
struct alignas(8) LoginRecord {
    uint32_t Header[4];
    UserData User;
};
static_assert(sizeof(LoginRecord) == 1336, "LoginRecord is a 1336-byte record");
static_assert(offsetof(LoginRecord, User) == 16, "LoginRecord layout");

// Notification codes (first argument of the callback).
enum UserCenterEvent : int {
    kUserCenterSignedIn = 100,      // record: the user who signed in
    kUserCenterUserChanged = 101,   // record: the user's changed details
    kUserCenterPageOpened = 102,    // no record; nothing for the program to do
    kUserCenterPageClosed = 103,    // no record; nothing for the program to do
    kUserCenterVipChanged = 106,    // record: the user with the new membership
    kUserCenterSignedOut = 107,     // no record
    kUserCenterSessionRenewed = 109 // record: the user after a session renewal
};

// Page identifiers the program opens.
inline constexpr wchar_t kUserCenterLoginPage[] = L"215e46";
inline constexpr wchar_t kUserCenterUserInfoPage[] = L"1b09cb";

using UserCenterCallback = std::function<bool(int, UserData*)>;

// The library's entries, C calling convention. InitUserCenter's first argument
// is always an empty text; the library keeps a copy of the callable.
using InitUserCenterProc = int(__cdecl*)(const wchar_t*, UserCenterCallback);
using RunUserCenterProc = int(__cdecl*)(const wchar_t*);
// Test entry of our library: fires `code` with a copy of `record` (may be null)
// from the library's thread and waits for the callback. 1 or 0: the callback's
// answer; -1: no callback registered; -2: the library's thread did not answer.
using UserCenterTestNotifyProc = int(__cdecl*)(int, const UserData*);
// Test entry of our library: the folder of its account file (ends with "\").
// 1 when taken, 0 for a null, empty or over-long folder.
using SetUserCenterDataFolderProc = int(__cdecl*)(const wchar_t*);

// Cross-process test trigger of our library, open only when the program was
// started with the environment variable QB_USERCENTER_TEST_PORT set: a test
// finds the library's message window (FindWindowExW(HWND_MESSAGE, nullptr,
// kUserCenterTestPortClass, kUserCenterTestPortTitle)) and sends WM_COPYDATA
// with dwData kUserCenterTestPortMagic and exactly one UserCenterTestRequest.
// The notification is fired on the library's thread; the message's result is
// that of UserCenterTestNotify, or -3 for a malformed request.
inline constexpr wchar_t kUserCenterTestPortClass[] = L"QbLoginHost";
inline constexpr wchar_t kUserCenterTestPortTitle[] = L"QbLoginTestPort";
inline constexpr ULONG_PTR kUserCenterTestPortMagic = 0x51425543;  // "QBUC"
struct alignas(8) UserCenterTestRequest {
    int32_t Code;
    int32_t HasRecord;  // 0: the notification carries no record
    UserData Record;
};
static_assert(sizeof(UserCenterTestRequest) == 1328, "UserCenterTestRequest is the same in 32- and 64-bit builds");

inline constexpr char kInitUserCenterName[] = "InitUserCenter";
inline constexpr char kRunUserCenterName[] = "RunUserCenter";
inline constexpr char kUserCenterTestNotifyName[] = "UserCenterTestNotify";
inline constexpr char kSetUserCenterDataFolderName[] = "SetUserCenterDataFolder";

// Command text: the page identifier, then "?" and "name=value" pairs joined
// with "&" (e.g. "1b09cb?mainwindow=1234&screenpos=10,20"). Names and values
// must not contain "?", "&" or "=": they are numbers and fixed words.
inline std::wstring BuildUserCenterCommand(const std::wstring& page,
                                           const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    std::wstring text = page;
    for (size_t i = 0; i < values.size(); ++i) {
        text += (i == 0) ? L'?' : L'&';
        text += values[i].first + L'=' + values[i].second;
    }
    return text;
}

// Splits a command text; false (and nothing filled) when the page is empty or
// a pair has no "=" or an empty name.
inline bool ParseUserCenterCommand(const std::wstring& text, std::wstring& page,
                                   std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    size_t query = text.find(L'?');
    std::wstring head = text.substr(0, query);
    if (head.empty()) return false;
    if (query != std::wstring::npos) {
        size_t start = query + 1;
        while (true) {
            size_t end = text.find(L'&', start);
            std::wstring pair = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            size_t eq = pair.find(L'=');
            if (eq == std::wstring::npos || eq == 0) return false;
            pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }
    page = std::move(head);
    values = std::move(pairs);
    return true;
}

// A record text as wide text; reads at most the field's 260 bytes.
inline std::wstring UserTextToWide(const char (&field)[UserData::kTextSize])
{
    size_t length = 0;
    while (length < UserData::kTextSize && field[length] != '\0') ++length;
    if (length == 0) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, field, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, field, static_cast<int>(length), out.data(), n);
    return out;
}

// Stores wide text into a record text; false (and an empty field) when its
// UTF-8 form does not fit with the terminating zero.
inline bool WideToUserText(const std::wstring& text, char (&field)[UserData::kTextSize])
{
    field[0] = '\0';
    if (text.empty()) return true;
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0 || static_cast<size_t>(n) >= UserData::kTextSize) return false;
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), field, n, nullptr, nullptr);
    field[n] = '\0';
    return true;
}
