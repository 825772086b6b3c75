/*
 * Creates or opens a named memory block and keeps it mapped until released. Initialize builds the
 * names and the mutex, then Attach opens and maps the block while holding that mutex, so processes
 * starting together take turns. Release undoes this for both Uninitialize and the destructor. A
 * separate in-process lock guards the single instance pointer, not the members of the instance.
 */
#include "Office/services/SharemapUserDataManager.h"

#include "foundation/Text.h"

#include <mutex>
#include <utility>

namespace {

CSharemapUserDataManager* g_instance = nullptr;
std::mutex g_instanceLock;

// Held for the create-or-open-and-map sequence only.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex)
    {
        // An abandoned mutex counts as acquired: its owner died, the block is still usable.
        DWORD wait = WaitForSingleObject(mutex_, INFINITE);
        // Any other wait result leaves held_ false, so the destructor does not release a mutex
        // this thread never acquired.
        held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~MutexHold()
    {
        if (held_) ReleaseMutex(mutex_);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    bool held() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

} // namespace

CSharemapUserDataManager::~CSharemapUserDataManager() { Release(); }

int CSharemapUserDataManager::Initialize()
{
    if (initialized_) return 1;
    wchar_t prefix[MAX_PATH] = {};
    wchar_t mappingName[MAX_PATH] = {};
    wchar_t mutexName[MAX_PATH] = {};
    // "Local\" keeps one block per log-on session.
    if (!qb::FormatBounded(prefix, MAX_PATH, L"Local\\%ls%ls", L"Quorbalin", L"PxSoft") ||
        !qb::FormatBounded(mappingName, MAX_PATH, L"%ls%ls", prefix, L"loginsharemap") ||
        !qb::FormatBounded(mutexName, MAX_PATH, L"%ls%ls", prefix, L"loginsharemutex"))
        return 0;
    // The names come out as "Local\QuorbalinPxSoftloginsharemap" and
    // "Local\QuorbalinPxSoftloginsharemutex"; every process sharing the block must build exactly
    // the same ones.
    mappingName_ = mappingName;
    mutexName_ = mutexName;
    blockSize_ = kBlockSize;
    // The mutex outlives a failed Attach, so a retry reuses it.
    if (!mutex_) mutex_.reset(CreateMutexW(nullptr, FALSE, mutexName_.c_str()));
    initialized_ = Attach();
    return initialized_ ? 1 : 0;
}

bool CSharemapUserDataManager::Attach()
{
    if (!mutex_) return false;
    MutexHold hold(mutex_.get());
    if (!hold.held()) return false;
    mapping_.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mappingName_.c_str()));
    if (!mapping_) {
        // INVALID_HANDLE_VALUE backs the block with the paging file, so it has no disk file and
        // vanishes once its last handle and view are gone.
        mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, blockSize_,
                                          mappingName_.c_str()));
    }
    if (!mapping_) return false;
    // A block of that name made smaller by someone else cannot be mapped whole: fail, never overrun.
    view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, blockSize_));
    if (!view_) {
        mapping_.reset();
        return false;
    }
    // data_ merely aliases view_, which owns the mapping; Release has to clear both.
    data_ = view_.get();
    return true;
}

void CSharemapUserDataManager::Release()
{
    view_.reset();
    data_ = nullptr;
    mapping_.reset();
    mutex_.reset();
}

int CSharemapUserDataManager::Uninitialize()
{
    Release();
    // Without this a later Initialize would report success with nothing mapped.
    initialized_ = false;
    return 1;
}

CSharemapUserDataManager* CSharemapUserDataManager::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance = new CSharemapUserDataManager();
    return g_instance;
}

void CSharemapUserDataManager::DestroyInstance()
{
    CSharemapUserDataManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        // The pointer is detached under the lock but deleted outside it, so unmapping does not
        // hold up other callers. A second call finds null, and deleting null does nothing.
        instance = std::exchange(g_instance, nullptr);
    }
    delete instance;
}

bool CSharemapUserDataManager::HasInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_instance != nullptr;
}
