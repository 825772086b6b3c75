// The library's entries. C calling convention, names undecorated (see QbLogin.def).
#include "usercenter/UserCenterHost.h"

extern "C" {

int __cdecl InitUserCenter(const wchar_t* /*reserved: always empty*/, UserCenterCallback callback)
{
    return usercenter::Host::Instance().Init(std::move(callback));
}

int __cdecl RunUserCenter(const wchar_t* command)
{
    return usercenter::Host::Instance().Run(command);
}

int __cdecl UserCenterTestNotify(int code, const UserData* record)
{
    return usercenter::Host::Instance().TestNotify(code, record);
}

int __cdecl SetUserCenterDataFolder(const wchar_t* folder)
{
    return usercenter::Host::Instance().SetDataFolder(folder) ? 1 : 0;
}

} // extern "C"

// Keep the entries' types in step with what the program expects of them.
static_assert(std::is_same_v<decltype(&InitUserCenter), InitUserCenterProc>);
static_assert(std::is_same_v<decltype(&RunUserCenter), RunUserCenterProc>);
static_assert(std::is_same_v<decltype(&UserCenterTestNotify), UserCenterTestNotifyProc>);
static_assert(std::is_same_v<decltype(&SetUserCenterDataFolder), SetUserCenterDataFolderProc>);
