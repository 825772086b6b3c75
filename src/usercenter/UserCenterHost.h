#pragma once
// The running user center: the program's callback, the account file and one
// thread of its own. That thread owns the page windows and is the only one
// that calls the program back, so the program always hears from one thread.
#include "foundation/Win32Handles.h"
#include "usercenter/AccountStore.h"
#include "usercenter/UserCenterApi.h"

#include <mutex>
#include <string>

namespace usercenter {

class Host {
public:
    static Host& Instance();

    // Keeps the callback and starts the thread; a signed-in user from the
    // account file is announced with a sign-in notification. 0 for an empty callback.
    int Init(UserCenterCallback callback);
    // Opens the page a command text names; 1 when the page is being shown.
    int Run(const wchar_t* command);
    // Fires `code` with a copy of `record` on the thread and waits for the answer.
    int TestNotify(int code, const UserData* record);
    bool SetDataFolder(const wchar_t* folder);

    AccountStore Store();
    // On the host thread only: calls the program back (false without a callback).
    bool Fire(int code, UserData* record);

private:
    Host() = default;
    // Starts the thread once; true when its window exists (`wait`) or it is on its way.
    bool StartThread(bool wait);
    bool EnsureThread();
    void AnnounceRememberedUser(bool onHostThread);
    static DWORD WINAPI ThreadMain(void* param);
    static LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::mutex lock_;
    UserCenterCallback callback_;
    std::wstring dataFolder_;
    HWND hostWindow_ = nullptr;
    DWORD threadId_ = 0;
    qb::UniqueHandle thread_, ready_;  // kept for the library's life
    bool announce_ = false;  // the thread announces the remembered user when it starts
};

} // namespace usercenter
