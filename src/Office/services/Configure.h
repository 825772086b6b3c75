#pragma once
// QbOffice's configuration: the suite's folders and files (from the base),
// plus the signed-in user's record as the user center last reported it.
// The record is written from the user center's thread and read on the UI
// thread, so it is only reached through the locked accessors.
#include "usercenter/UserCenterApi.h"
#include "foundation/BaseConfigure.h"

#include <memory>
#include <mutex>
#include <string>

class CConfigure : public CBaseUserInfoConfigure {
public:
    CConfigure();
    // Takes the shared login block manager with it.
    ~CConfigure() override;

    // The process-wide instance, created on first use.
    static CConfigure* GetInstance();
    static void DeleteInstance();

    // A copy of the signed-in user's record (all empty before any sign-in).
    UserData GetUserCopy() const;
    void SetUserCopy(const UserData& user);
    // The record's user identifier is not empty.
    bool HasSignedInUser() const;

    // {CfgRootPath}Config\Config.ini; empty when it would not fit a path.
    std::wstring GetShareConfigPath() const;

private:
    mutable std::mutex userLock_;
    std::unique_ptr<UserData> UserCopy;
};
