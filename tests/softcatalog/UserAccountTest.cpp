#include "Office/services/Configure.h"
#include "Office/services/OfficeSettings.h"
#include "Office/services/UserAccount.h"
#include "foundation/ShareConfig.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
};
std::vector<Seen> notifySeen;
std::vector<Seen> statusSeen;
DWORD refreshThread = 0;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kUserAccountUiMessage) return HandleUserAccountMessage(lParam);
    if (msg >= 0x400) notifySeen.push_back({msg, wParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK StatusProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kStatusUserMessage) statusSeen.push_back({msg, wParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const wchar_t* className, WNDPROC proc)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > milliseconds) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
}

bool HasMessage(const std::vector<Seen>& seen, UINT message)
{
    for (const Seen& s : seen)
        if (s.message == message) return true;
    return false;
}

// One process, one account object: the whole road in one test.
TEST(UserAccount, NotificationsReachSettingsStatusWindowsAndTheUiThread)
{
    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    std::wstring ini = folder / L"Config.ini";
    ASSERT_TRUE(qbtest::WriteTextFile(ini, "[Setting]\r\nUserID=0\r\n"));
    InstallOfficeConfigKeyTable();
    ASSERT_NE(0, CShareConfig::GetInstance()->Open(ini));
    CConfigure::GetInstance()->UseVestigeIniPath = folder / L"UseVestige.ini";
    std::wstring avatar = folder / L"face.png";
    ASSERT_TRUE(qbtest::WriteTextFile(avatar, "png"));

    HWND notify = MakeWindow(L"QbAccountNotifyTest", NotifyProc);
    HWND status = MakeWindow(L"QuorbalinStatus", StatusProc);
    ASSERT_TRUE(notify && status);

    CUserAccount& account = CUserAccount::Instance();
    account.LibraryPath = qbtest::ProgramPath(L"QbLogin.dll");
    account.RefreshUserArea = [] { refreshThread = GetCurrentThreadId(); };
    ASSERT_TRUE(account.StartUserCenter(notify));
    EXPECT_FALSE(account.StartUserCenter(notify));

    HMODULE library = GetModuleHandleW(account.LibraryPath.c_str());
    ASSERT_NE(nullptr, library);
    // Through void*: a FARPROC cast straight to another function type warns.
    auto setFolder = reinterpret_cast<SetUserCenterDataFolderProc>(
        reinterpret_cast<void*>(GetProcAddress(library, kSetUserCenterDataFolderName)));
    auto fire = reinterpret_cast<UserCenterTestNotifyProc>(reinterpret_cast<void*>(GetProcAddress(library, kUserCenterTestNotifyName)));
    ASSERT_TRUE(setFolder && fire);
    setFolder(folder.Path().c_str());

    UserData user = {};
    std::strcpy(user.UserId, "u2024");
    std::strcpy(user.NickName, "\xe5\xb0\x8f\xe6\x98\x8e");  // two Chinese characters
    ASSERT_TRUE(WideToUserText(avatar, user.AvatarPath));
    user.VipEndTime = 1700000000000LL;

    // Codes without effect, and a sign-in without a record, change nothing.
    EXPECT_EQ(1, fire(102, nullptr));
    EXPECT_EQ(1, fire(kUserCenterSignedIn, nullptr));
    EXPECT_EQ(1, fire(kUserCenterSignedIn, &user));
    ASSERT_TRUE(PumpUntil([] { return HasMessage(notifySeen, kUserSignedInMessage); }, 10000));
    ASSERT_TRUE(PumpUntil([] { return !statusSeen.empty(); }, 5000));

    EXPECT_EQ(1u, notifySeen.size() - std::count_if(notifySeen.begin(), notifySeen.end(), [](const Seen& s) {
                      return s.message != kUserSignedInMessage;
                  }));
    EXPECT_EQ(kStatusUserWParam, statusSeen[0].wParam);
    EXPECT_EQ(GetCurrentThreadId(), refreshThread);
    std::wstring text;
    CShareConfig::GetInstance()->GetString(text, kSettingUserId, false);
    EXPECT_EQ(L"u2024", text);
    CShareConfig::GetInstance()->GetString(text, kSettingMainId, false);
    EXPECT_EQ(L"u2024", text);
    CShareConfig::GetInstance()->GetString(text, kSettingUserNickName, false);
    EXPECT_EQ(L"\x5c0f\x660e", text);
    wchar_t face[MAX_PATH] = {};
    GetPrivateProfileStringW(L"UserLogin", L"UserFace", L"", face, MAX_PATH,
                             CConfigure::GetInstance()->UseVestigeIniPath.c_str());
    EXPECT_EQ(avatar, face);
    EXPECT_STREQ("u2024", CConfigure::GetInstance()->GetUserCopy().UserId);
    EXPECT_STREQ("u2024", account.GetLoginRecord().User.UserId);

    // Sign-out clears the record in memory and leaves the settings.
    notifySeen.clear();
    EXPECT_EQ(1, fire(kUserCenterSignedOut, nullptr));
    ASSERT_TRUE(PumpUntil([] { return HasMessage(notifySeen, kUserChangedMessage); }, 10000));
    EXPECT_STREQ("", CConfigure::GetInstance()->GetUserCopy().UserId);
    EXPECT_STREQ("", account.GetLoginRecord().User.UserId);
    CShareConfig::GetInstance()->GetString(text, kSettingUserId, false);
    EXPECT_EQ(L"u2024", text);

    // Page commands reach the library; an empty page opens nothing.
    EXPECT_EQ(0, account.RunUserCenterPage(L"", notify, nullptr));

    // With the window gone, notifications still update the record and post nothing.
    DestroyWindow(notify);
    std::strcpy(user.UserId, "u2025");
    EXPECT_EQ(1, fire(kUserCenterUserChanged, &user));
    EXPECT_STREQ("u2025", CConfigure::GetInstance()->GetUserCopy().UserId);
    DestroyWindow(status);
}

// Settings and the account library of one test: the library is loaded first
// so that it keeps its account file in the test's folder.
struct AccountFixture {
    AccountFixture()
    {
        notifySeen.clear();
        statusSeen.clear();
        ini = folder / L"Config.ini";
        EXPECT_TRUE(qbtest::WriteTextFile(ini, "[Setting]\r\nUserID=0\r\n"));
        InstallOfficeConfigKeyTable();
        CShareConfig::GetInstance()->Open(ini);
        CConfigure::GetInstance()->UseVestigeIniPath = folder / L"UseVestige.ini";
        avatar = folder / L"face.png";
        EXPECT_TRUE(qbtest::WriteTextFile(avatar, "png"));
        library = LoadLibraryW(qbtest::ProgramPath(L"QbLogin.dll").c_str());
        EXPECT_NE(nullptr, library);
        auto setFolder = reinterpret_cast<SetUserCenterDataFolderProc>(
            reinterpret_cast<void*>(GetProcAddress(library, kSetUserCenterDataFolderName)));
        fire = reinterpret_cast<UserCenterTestNotifyProc>(
            reinterpret_cast<void*>(GetProcAddress(library, kUserCenterTestNotifyName)));
        EXPECT_TRUE(setFolder && fire);
        if (setFolder) setFolder(folder.Path().c_str());
        CUserAccount::Instance().LibraryPath = qbtest::ProgramPath(L"QbLogin.dll");
    }

    UserData User(const char* id, const char* nickName) const
    {
        UserData user = {};
        std::strcpy(user.UserId, id);
        std::strcpy(user.NickName, nickName);
        EXPECT_TRUE(WideToUserText(avatar, user.AvatarPath));
        return user;
    }

    static std::wstring Setting(int id)
    {
        std::wstring text;
        CShareConfig::GetInstance()->GetString(text, id, false);
        return text;
    }

    std::wstring Face() const
    {
        wchar_t face[MAX_PATH] = {};
        GetPrivateProfileStringW(L"UserLogin", L"UserFace", L"", face, MAX_PATH,
                                 CConfigure::GetInstance()->UseVestigeIniPath.c_str());
        return face;
    }

    qbtest::RegistrySandbox sandbox;
    qbtest::TempFolder folder;
    // The main window's stand-in and a status window; the user center notifies the first.
    void StartWithWindows()
    {
        notify = MakeWindow(L"QbAccountNotifyTest", NotifyProc);
        status = MakeWindow(L"QuorbalinStatus", StatusProc);
        ASSERT_TRUE(notify && status);
        ASSERT_TRUE(CUserAccount::Instance().StartUserCenter(notify));
    }

    std::wstring ini, avatar;
    HMODULE library = nullptr;
    UserCenterTestNotifyProc fire = nullptr;
    HWND notify = nullptr, status = nullptr;
};

// The input method's settings follow the signed-in user even when the main
// window has already gone; the status windows still hear of a sign-in.
TEST(UserAccount, SettingsFollowTheUserAfterTheWindowIsGone)
{
    AccountFixture f;
    ASSERT_TRUE(f.fire);
    ASSERT_NO_FATAL_FAILURE(f.StartWithWindows());
    // The main window's teardown.
    CUserAccount::Instance().ForgetNotifyWindow(f.notify);
    DestroyWindow(f.notify);

    UserData user = f.User("u3000", "\xe5\xb0\x8f\xe7\xba\xa2");  // two Chinese characters
    EXPECT_EQ(1, f.fire(kUserCenterSignedIn, &user));
    EXPECT_EQ(L"u3000", f.Setting(kSettingUserId));
    EXPECT_EQ(L"u3000", f.Setting(kSettingMainId));
    EXPECT_EQ(L"\x5c0f\x7ea2", f.Setting(kSettingUserNickName));
    EXPECT_EQ(f.avatar, f.Face());
    ASSERT_TRUE(PumpUntil([] { return !statusSeen.empty(); }, 5000));
    EXPECT_EQ(kStatusUserWParam, statusSeen[0].wParam);

    // A later change of the user, and a sign-out, which leaves the settings.
    UserData changed = f.User("u3001", "");
    EXPECT_EQ(1, f.fire(kUserCenterUserChanged, &changed));
    EXPECT_EQ(L"u3001", f.Setting(kSettingUserId));
    EXPECT_EQ(L"", f.Setting(kSettingUserNickName));
    EXPECT_EQ(1, f.fire(kUserCenterSignedOut, nullptr));
    EXPECT_EQ(L"u3001", f.Setting(kSettingUserId));
    EXPECT_STREQ("", CConfigure::GetInstance()->GetUserCopy().UserId);
    EXPECT_TRUE(notifySeen.empty()) << "nothing reached the window after it went";
    DestroyWindow(f.status);
}

// Notifications posted to the main window just before it goes are not lost
// with it: their settings are applied in the order they came.
TEST(UserAccount, JobsStillOnTheirWayWhenTheWindowGoesReachTheSettings)
{
    AccountFixture f;
    ASSERT_TRUE(f.fire);
    ASSERT_NO_FATAL_FAILURE(f.StartWithWindows());

    UserData user = f.User("u5000", "a");
    UserData changed = f.User("u5001", "b");
    EXPECT_EQ(1, f.fire(kUserCenterSignedIn, &user));
    EXPECT_EQ(1, f.fire(kUserCenterUserChanged, &changed));
    EXPECT_NE(L"u5001", f.Setting(kSettingUserId)) << "handed to the window, not yet handled";
    // The main window's teardown, with both jobs still queued for it.
    CUserAccount::Instance().ForgetNotifyWindow(f.notify);
    DestroyWindow(f.notify);
    EXPECT_EQ(L"u5001", f.Setting(kSettingUserId)) << "the later job wins";
    EXPECT_EQ(L"b", f.Setting(kSettingUserNickName));
    ASSERT_TRUE(PumpUntil([] { return !statusSeen.empty(); }, 5000)) << "the sign-in is still told";
    EXPECT_TRUE(notifySeen.empty());
    DestroyWindow(f.status);
}

// The window goes while the user center keeps notifying from its own thread:
// no notification is lost between forgetting the window and taking what is on
// its way to it, and the jobs taken are not applied after later notifications.
TEST(UserAccount, TheWindowGoingWhileNotificationsArriveKeepsTheLastUser)
{
    AccountFixture f;
    ASSERT_TRUE(f.fire);
    ASSERT_NO_FATAL_FAILURE(f.StartWithWindows());

    constexpr int kCount = 400, kForgetAt = 300;
    std::atomic<int> fired{0};
    std::thread notifier([&] {
        for (int i = 1; i <= kCount; ++i) {
            UserData user = f.User(("u" + std::to_string(6000 + i)).c_str(), "n");
            if (f.fire(kUserCenterUserChanged, &user) != 1) ADD_FAILURE() << "notification " << i;
            ++fired;
        }
    });
    while (fired < kForgetAt) Sleep(1);
    // The main window's teardown, with most jobs still queued for it.
    CUserAccount::Instance().ForgetNotifyWindow(f.notify);
    DestroyWindow(f.notify);
    notifier.join();
    EXPECT_EQ(L"u" + std::to_wstring(6000 + kCount), f.Setting(kSettingUserId));
    EXPECT_TRUE(notifySeen.empty());
    DestroyWindow(f.status);
}

// At exit the program stops the notifications before the configuration object
// goes: a notification after that touches nothing.
TEST(UserAccount, NotificationsAfterTheStopChangeNothing)
{
    AccountFixture f;
    ASSERT_TRUE(f.fire);
    CUserAccount& account = CUserAccount::Instance();
    ASSERT_TRUE(account.StartUserCenter(nullptr));
    UserData user = f.User("u4000", "a");
    EXPECT_EQ(1, f.fire(kUserCenterSignedIn, &user));
    ASSERT_STREQ("u4000", CConfigure::GetInstance()->GetUserCopy().UserId);

    account.StopNotifications();
    for (int code : {kUserCenterSignedIn, kUserCenterUserChanged, kUserCenterVipChanged, kUserCenterSessionRenewed}) {
        UserData other = f.User("u4001", "b");
        EXPECT_EQ(1, f.fire(code, &other)) << code;
    }
    EXPECT_EQ(1, f.fire(kUserCenterSignedOut, nullptr));
    EXPECT_STREQ("u4000", CConfigure::GetInstance()->GetUserCopy().UserId);
    EXPECT_STREQ("u4000", account.GetLoginRecord().User.UserId);
    EXPECT_EQ(L"u4000", f.Setting(kSettingUserId));
}

} // namespace

// The account message can come from anywhere with any number in lParam: only
// jobs the account object handed over are run and freed.
TEST(UserAccount, JobsNotHandedOverAreIgnored)
{
    const LPARAM numbers[] = {0, 1, 0x10, 0x12345678, static_cast<LPARAM>(-1)};
    for (LPARAM number : numbers) EXPECT_EQ(1, HandleUserAccountMessage(number)) << number;
}
