#pragma once
// The signed-in user: loads the user-center library, registers for its
// notifications and opens its pages. The library calls back on a thread of
// its own; the record is stored there under a lock, and everything that
// touches settings, files or windows is handed to the UI thread with a posted
// message to the notify window (see HandleUserAccountMessage). Once that
// window is gone, the settings and the status windows are served on the
// library's thread itself.
#include "usercenter/UserCenterApi.h"

#include <windows.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>

// Posted to the notify window with a job record in lParam; the window's
// handler passes lParam to HandleUserAccountMessage on the UI thread.
constexpr UINT kUserAccountUiMessage = WM_APP + 0x152;

// Messages posted to the notify window after a notification.
constexpr UINT kUserSignedInMessage = 0x5221;
constexpr UINT kUserVipChangedMessage = 0x5222;
constexpr UINT kUserChangedMessage = 0x56C;
// Posted to each status window of the input method after a sign-in.
constexpr UINT kStatusUserMessage = 0x52D;
constexpr WPARAM kStatusUserWParam = 0x152;

class CUserAccount {
public:
    static CUserAccount& Instance();
    virtual ~CUserAccount();

    // Loads the library and registers the callback; the calling thread waits
    // for the loader. False when already started or the library is missing.
    bool StartUserCenter(HWND window);
    // The user-center library this run loads.
    std::wstring LibraryName() const;
    // The notify window is going away: later notifications post nothing to it.
    void ForgetNotifyWindow(HWND window);
    // Opens a page of the user center; 0 when it cannot.
    int RunUserCenterPage(const wchar_t* page, HWND window, const POINT* position);
    // The library's callback; any thread.
    bool OnUserCenterNotify(int code, UserData* record);
    // From now on notifications change nothing; returns once none is being
    // handled. The program calls it before the configuration object goes.
    void StopNotifications();

    // A copy of the login record, taken under its lock.
    LoginRecord GetLoginRecord() const;

    // True after a sign-out in this run until a user is announced again. The
    // settings keep the last user (the input method reads them), so the user
    // area asks this as well. UI thread only.
    bool SignedOutThisRun() const { return signedOut_; }

    // Called on the UI thread after a sign-in was applied, and when a sign-out
    // begins or ends (the main window refreshes its user area).
    std::function<void()> RefreshUserArea;
    // The library file; "QbLogin.dll" by name unless set (tests load a path).
    std::wstring LibraryPath;

    CUserAccount();
    CUserAccount(const CUserAccount&) = delete;
    CUserAccount& operator=(const CUserAccount&) = delete;

private:
    friend LRESULT HandleUserAccountMessage(LPARAM lParam);
    void Load();
    void RunOnUi(int code, const UserData& user);

    std::mutex notifyLock_;    // held while a notification is handled or the window is forgotten
    bool stopped_ = false;     // guarded by notifyLock_
    mutable std::mutex lock_;  // guards record_ and notifyWindow_
    LoginRecord record_ = {};
    HWND notifyWindow_ = nullptr;
    bool started_ = false;
    bool closing_ = false;
    bool signedOut_ = false;  // UI thread only
    std::future<void> loader_;
    HMODULE library_ = nullptr;
    RunUserCenterProc runEntry_ = nullptr;
    InitUserCenterProc initEntry_ = nullptr;
};

// Where the user information page opens, from the status window's stored
// geometry and the work area of its monitor: above the status window when
// there is room, below it otherwise; left-aligned unless that runs off the
// right edge.
POINT UserInfoPopupPoint(int left, int top, int width, int height, const RECT& workArea);

// The UI-thread half of a notification: applies the user to the settings and
// the user-trace file, refreshes the user area, tells the status windows,
// posts the notification message, and frees the job. Returns 1.
LRESULT HandleUserAccountMessage(LPARAM lParam);
