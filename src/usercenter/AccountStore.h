#pragma once
// The user center's own record of who is signed in: "Account.ini" in its data
// folder, written whole into a temporary file and moved into place so a
// crash never leaves half an account behind.
#include "usercenter/UserCenterApi.h"

#include <string>

namespace usercenter {

// {application data}\Quorbalin\UserCenter\ (created when missing); empty when
// the application-data folder cannot be found.
std::wstring DefaultDataFolder();

class AccountStore {
public:
    explicit AccountStore(std::wstring folder) : folder_(std::move(folder)) {}

    const std::wstring& Folder() const { return folder_; }
    // Creates the data folder when missing; true when it exists.
    bool PrepareFolder() const;
    std::wstring Path() const { return folder_ + L"Account.ini"; }
    // True and the stored user when someone is signed in. A missing file, an
    // empty identifier or a value that does not fit the record: false.
    bool Load(UserData& user) const;
    // False when a text holds a line break or the file cannot be written.
    bool Save(const UserData& user) const;
    // Signs out: the file goes; true when no file is left.
    bool Clear() const;

private:
    std::wstring folder_;
};

// A fresh record for `account` with `nickName` (the account when empty); false
// when either does not fit the record.
bool MakeUser(const std::wstring& account, const std::wstring& nickName, UserData& user);

} // namespace usercenter
