#include "Office/services/UserAccount.h"

#include "Office/services/Configure.h"
#include "Office/services/OfficeSettings.h"
#include "foundation/HandedRecords.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/ShareConfig.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct UiJob {
    int Code = 0;
    UserData User = {};
};

// The record's texts are read only within their fields.
void ApplyUserData(const UserData& user)
{
    if (CShareConfig* settings = CShareConfig::GetInstance()) {
        std::wstring id = UserTextToWide(user.UserId);
        settings->SetString(kSettingUserId, id);
        settings->SetString(kSettingMainId, id);
        settings->SetString(kSettingUserNickName, UserTextToWide(user.NickName));
    }
    std::wstring avatar = UserTextToWide(user.AvatarPath);
    if (avatar.empty()) return;
    DWORD attributes = GetFileAttributesW(avatar.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    const std::wstring& vestige = CConfigure::GetInstance()->GetUseVestigeIniPath();
    if (!vestige.empty()) WritePrivateProfileStringW(L"UserLogin", L"UserFace", avatar.c_str(), vestige.c_str());
}

void TellStatusWindows()
{
    std::vector<HWND> windows;
    FindProcessWindows(windows, L"QuorbalinStatus", nullptr, true);
    for (HWND window : windows) PostMessageW(window, kStatusUserMessage, kStatusUserWParam, 0);
}

bool NeedsRecord(int code)
{
    return code == kUserCenterSignedIn || code == kUserCenterUserChanged || code == kUserCenterVipChanged ||
           code == kUserCenterSessionRenewed;
}

// With no window to hand a notification to: the settings are the input
// method's and follow the user regardless, and the status windows still hear
// of a sign-in.
void ApplyWithoutWindow(int code, const UserData& user)
{
    if (NeedsRecord(code)) ApplyUserData(user);
    if (code == kUserCenterSignedIn) TellStatusWindows();
}

// Jobs on their way to the UI thread. Never destroyed: the library's thread
// may still notify while the process ends.
HandedRecords<UiJob>& Jobs()
{
    static auto* jobs = new HandedRecords<UiJob>();
    return *jobs;
}

} // namespace

CUserAccount& CUserAccount::Instance()
{
    // Kept until the process ends: the library holds a callback into it.
    static CUserAccount* instance = new CUserAccount();
    return *instance;
}

CUserAccount::CUserAccount()
{
    AllowWindowMessage(0x5223, true);
    AllowWindowMessage(kUserSignedInMessage, true);
}

CUserAccount::~CUserAccount()
{
    closing_ = true;
    if (started_ && loader_.valid())
        while (loader_.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
        }
}

bool CUserAccount::StartUserCenter(HWND window)
{
    if (started_) return false;
    if (window) {
        std::lock_guard<std::mutex> guard(lock_);
        notifyWindow_ = window;
    }
    started_ = true;
    loader_ = std::async(std::launch::async, [this] { Load(); });
    loader_.wait();
    return started_;
}

void CUserAccount::ForgetNotifyWindow(HWND window)
{
    // No notification runs meanwhile: none is handed to the window after the
    // jobs on their way to it are taken, and none is applied before them.
    std::lock_guard<std::mutex> notifying(notifyLock_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (notifyWindow_ != window) return;
        notifyWindow_ = nullptr;
    }
    // Jobs posted to the window but not yet handled would go with it: their
    // settings are applied here instead, in the order they came.
    for (const std::unique_ptr<UiJob>& job : Jobs().TakeAll()) ApplyWithoutWindow(job->Code, job->User);
}

std::wstring CUserAccount::LibraryName() const
{
    if (!LibraryPath.empty()) return LibraryPath;
    CConfigure* configure = CConfigure::GetInstance();
    return configure && configure->ExtraFlag ? L"QbXLogin.dll" : L"QbLogin.dll";
}

void CUserAccount::Load()
{
    library_ = LoadLibraryW(LibraryName().c_str());
    if (!library_) {
        started_ = false;
        return;
    }
    runEntry_ =
        reinterpret_cast<RunUserCenterProc>(reinterpret_cast<void*>(GetProcAddress(library_, kRunUserCenterName)));
    initEntry_ =
        reinterpret_cast<InitUserCenterProc>(reinterpret_cast<void*>(GetProcAddress(library_, kInitUserCenterName)));
    if (initEntry_)
        initEntry_(L"", [this](int code, UserData* record) { return OnUserCenterNotify(code, record); });
}

int CUserAccount::RunUserCenterPage(const wchar_t* page, HWND window, const POINT* position)
{
    if (!page || !*page) return 0;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    wchar_t text[64];
    std::swprintf(text, 64, L"%d", static_cast<int>(reinterpret_cast<INT_PTR>(window)));
    values.emplace_back(L"mainwindow", text);
    if (position) {
        std::swprintf(text, 64, L"%ld,%ld", position->x, position->y);
        values.emplace_back(L"screenpos", text);
    }
    if (!runEntry_) return 0;
    return runEntry_(BuildUserCenterCommand(page, values).c_str());
}

LoginRecord CUserAccount::GetLoginRecord() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return record_;
}

bool CUserAccount::OnUserCenterNotify(int code, UserData* record)
{
    // Held throughout, so that StopNotifications waits for this one.
    std::lock_guard<std::mutex> notifying(notifyLock_);
    if (stopped_) return true;
    if (NeedsRecord(code)) {
        if (!record) return true;
        UserData user = *record;
        {
            std::lock_guard<std::mutex> guard(lock_);
            record_.User = user;
        }
        CConfigure::GetInstance()->SetUserCopy(user);
        RunOnUi(code, user);
    } else if (code == kUserCenterSignedOut) {
        UserData cleared = {};
        {
            std::lock_guard<std::mutex> guard(lock_);
            record_ = LoginRecord{};
        }
        CConfigure::GetInstance()->SetUserCopy(cleared);
        RunOnUi(code, cleared);
    }
    return true;
}

void CUserAccount::StopNotifications()
{
    std::lock_guard<std::mutex> notifying(notifyLock_);
    stopped_ = true;
}

void CUserAccount::RunOnUi(int code, const UserData& user)
{
    HWND window;
    {
        std::lock_guard<std::mutex> guard(lock_);
        window = notifyWindow_;
    }
    if (!window) {
        // No window to hand the job to: it is gone, or there never was one.
        ApplyWithoutWindow(code, user);
        return;
    }
    auto job = std::make_unique<UiJob>();
    job->Code = code;
    job->User = user;
    LPARAM number = Jobs().Hand(std::move(job));
    if (!PostMessageW(window, kUserAccountUiMessage, 0, number) && Jobs().Take(number)) ApplyWithoutWindow(code, user);
}

LRESULT HandleUserAccountMessage(LPARAM lParam)
{
    std::unique_ptr<UiJob> job = Jobs().Take(lParam);
    if (!job) return 1;
    CUserAccount& account = CUserAccount::Instance();
    HWND window;
    {
        std::lock_guard<std::mutex> guard(account.lock_);
        window = account.notifyWindow_;
    }
    // A sign-out holds until a record names a user again. The settings keep
    // the last user either way, so the user area is refreshed on each change.
    const bool wasSignedOut = account.signedOut_;
    if (job->Code == kUserCenterSignedOut)
        account.signedOut_ = true;
    else if (job->User.UserId[0] != '\0')
        account.signedOut_ = false;
    bool refresh = account.signedOut_ != wasSignedOut;

    UINT message = 0;
    switch (job->Code) {
    case kUserCenterSignedIn:
        ApplyUserData(job->User);
        if (account.RefreshUserArea) account.RefreshUserArea();
        refresh = false;
        TellStatusWindows();
        message = kUserSignedInMessage;
        break;
    case kUserCenterVipChanged:
        ApplyUserData(job->User);
        message = kUserVipChangedMessage;
        break;
    case kUserCenterUserChanged:
    case kUserCenterSessionRenewed:
        ApplyUserData(job->User);
        message = kUserChangedMessage;
        break;
    case kUserCenterSignedOut:
        message = kUserChangedMessage;
        break;
    default:
        return 1;
    }
    if (refresh && account.RefreshUserArea) account.RefreshUserArea();
    if (window) PostMessageW(window, message, 0, 0);
    return 1;
}

POINT UserInfoPopupPoint(int left, int top, int width, int height, const RECT& workArea)
{
    POINT at{};
    at.y = (top - 331 > workArea.top) ? top - 316 : top + height + 2;
    at.x = (left + 341 <= workArea.right) ? left - 5 : left + width - 331;
    return at;
}
