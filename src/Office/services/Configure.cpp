/*
 * Holds the process-wide configuration object and its copy of the user record, with one lock for
 * the instance pointer and another inside the object for the record.
 */
#include "Office/services/Configure.h"

#include "Office/services/SharemapUserDataManager.h"
#include "foundation/Text.h"

#include <utility>

namespace {
CConfigure* g_configure = nullptr;
std::mutex g_configureLock;
} // namespace

CConfigure::CConfigure() : UserCopy(std::make_unique<UserData>()) {}

CConfigure::~CConfigure() { CSharemapUserDataManager::DestroyInstance(); }

CConfigure* CConfigure::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_configureLock);
    if (!g_configure) g_configure = new CConfigure();
    return g_configure;
}

void CConfigure::DeleteInstance()
{
    CConfigure* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_configureLock);
        // The pointer is cleared under the lock but deleted after it is released, so the
        // destructor runs without g_configureLock held. Pointers handed out earlier dangle from
        // then on, and a later GetInstance builds a new object with an empty record.
        instance = std::exchange(g_configure, nullptr);
    }
    delete instance;
}

UserData CConfigure::GetUserCopy() const
{
    std::lock_guard<std::mutex> guard(userLock_);
    return *UserCopy;
}

void CConfigure::SetUserCopy(const UserData& user)
{
    std::lock_guard<std::mutex> guard(userLock_);
    *UserCopy = user;
}

bool CConfigure::HasSignedInUser() const
{
    std::lock_guard<std::mutex> guard(userLock_);
    return UserCopy->UserId[0] != '\0';
}

std::wstring CConfigure::GetShareConfigPath() const
{
    wchar_t path[MAX_PATH];
    // No separator is added after CfgRootPath, so it must end in a backslash itself.
    if (CfgRootPath.empty() || !qb::FormatBounded(path, MAX_PATH, L"%ls%ls\\%ls", CfgRootPath.c_str(), L"Config", L"Config.ini"))
        return {};
    return path;
}
