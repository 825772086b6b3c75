/*
 * Tests how the login block is shared between processes, using a helper process as the other
 * party. Peer starts that helper in a given mode and keeps step with it through two named events:
 * the test waits for "ready", does its own part, then calls Finish to set "done" and collect the
 * exit code. The named mapping and mutex are common to the session, so a block survives only while
 * some process holds it. That makes the order in which manager and peer start and end part of each
 * test.
 */
#include "Office/services/SharemapUserDataManager.h"
#include "usercenter/UserCenterApi.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A peer process with two events: it signals "ready" when it has done its
// part and waits for "done" before it lets go.
class Peer {
public:
    explicit Peer(const wchar_t* mode)
    {
        // Process id plus a running number keep the event names apart, both between peers of one
        // run and between test processes running side by side.
        static std::atomic<int> counter{0};
        std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
        readyName_ = L"Local\\qbtest-ready-" + tag;
        doneName_ = L"Local\\qbtest-done-" + tag;
        // Both events must exist before the helper starts, because it only opens them and carries
        // on without signalling or waiting if that fails. They are manual-reset, so a signal stays
        // set however late the other side looks.
        ready_.reset(CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str()));
        done_.reset(CreateEventW(nullptr, TRUE, FALSE, doneName_.c_str()));
        std::wstring command = L"\"" + qbtest::HelperPath(L"sharemap_peer.exe") + L"\" " + mode + L" " + readyName_ +
                               L" " + doneName_;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write into the command line, hence the modifiable buffer. If the
        // start fails, process_ stays empty and Started answers false.
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            process_.reset(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    ~Peer()
    {
        // An ASSERT that leaves a test early still releases the helper here. A repeated Finish
        // does no harm: the event is already set and the exit code can be read again.
        Finish();
    }
    bool Started() const { return static_cast<bool>(process_); }
    bool WaitReady() const
    {
        // The process is waited on as well, so a helper that dies early ends the wait at once. If
        // both are signalled the lower index wins, so a helper that reported ready and then ended
        // still counts as ready.
        HANDLE both[] = {ready_.get(), process_.get()};
        return WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
    }
    DWORD Finish()
    {
        SetEvent(done_.get());
        // The helper never returns 999, so this value means that it did not start or did not end
        // within 20 seconds.
        DWORD code = 999;
        if (process_ && WaitForSingleObject(process_.get(), 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    std::wstring readyName_, doneName_;
    qb::UniqueHandle ready_, done_, process_;
};

TEST(SharedLoginBlock, FirstUserCreatesZeroFilledBlockThatOthersOpen)
{
    CSharemapUserDataManager manager;
    ASSERT_EQ(1, manager.Initialize());
    EXPECT_EQ(L"Local\\QuorbalinPxSoftloginsharemap", manager.MappingName());
    EXPECT_EQ(L"Local\\QuorbalinPxSoftloginsharemutex", manager.MutexName());
    EXPECT_EQ(sizeof(LoginRecord), manager.BlockSize());
    ASSERT_NE(nullptr, manager.Data());
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(0u, VirtualQuery(manager.Data(), &info, sizeof(info)));
    // VirtualQuery reports whole pages, so the region is larger than the block, for example 4096
    // bytes for 1336.
    EXPECT_GE(info.RegionSize, 1336u);
    const auto* bytes = static_cast<const unsigned char*>(manager.Data());
    EXPECT_EQ(std::vector<unsigned char>(1336, 0), std::vector<unsigned char>(bytes, bytes + 1336));

    // The manager is still attached while the helper runs; without an open handle or view the
    // named block would be gone. This mode uses neither event, and its exit code 0 means that it
    // found the block and read only zeros.
    Peer peer(L"check-zero");
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(0u, peer.Finish());  // the block outlives nothing: it is still there for the peer
}

TEST(SharedLoginBlock, OpensAnExistingBlockAndLeavesItsContents)
{
    // The helper keeps its mapping until Finish, so the block already exists, filled with 0xA5,
    // when the manager attaches.
    Peer peer(L"create-fill");
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(peer.WaitReady());
    CSharemapUserDataManager manager;
    ASSERT_EQ(1, manager.Initialize());
    const auto* bytes = static_cast<const unsigned char*>(manager.Data());
    EXPECT_EQ(std::vector<unsigned char>(1336, 0xA5), std::vector<unsigned char>(bytes, bytes + 1336));
    EXPECT_EQ(0u, peer.Finish());
}

TEST(SharedLoginBlock, SecondInitializeReturnsAtOnceWithoutNewHandles)
{
    CSharemapUserDataManager manager;
    ASSERT_EQ(1, manager.Initialize());
    HANDLE mapping = manager.MappingHandle();
    void* data = manager.Data();
    DWORD before = 0, after = 0;
    // Equal counts around the second call show that no handle was opened and left behind, which
    // equal pointers alone would not reveal.
    GetProcessHandleCount(GetCurrentProcess(), &before);
    EXPECT_EQ(1, manager.Initialize());
    GetProcessHandleCount(GetCurrentProcess(), &after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(mapping, manager.MappingHandle());
    EXPECT_EQ(data, manager.Data());
}

TEST(SharedLoginBlock, InitializeWaitsWhileAnotherProcessHoldsTheMutex)
{
    Peer peer(L"hold-mutex");
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(peer.WaitReady());
    CSharemapUserDataManager manager;
    // -1 stands for a call that has not returned yet, since the expected result is 1.
    std::atomic<int> result{-1};
    std::thread starter([&] { result = manager.Initialize(); });
    Sleep(300);
    EXPECT_EQ(-1, result.load()) << "attached while the peer held the mutex";
    // The helper must let go of the mutex before the join, because the starter thread is still
    // waiting for it.
    EXPECT_EQ(0u, peer.Finish());
    starter.join();
    EXPECT_EQ(1, result.load());
}

TEST(SharedLoginBlock, AbandonedMutexCountsAsAcquired)
{
    Peer peer(L"abandon");
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(peer.WaitReady());
    EXPECT_EQ(0u, peer.Finish());
    CSharemapUserDataManager manager;
    EXPECT_EQ(1, manager.Initialize());
    // The mutex is free again afterwards.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(manager.MutexHandle(), 0));
    // The successful wait above took ownership, so it has to be given back here.
    ReleaseMutex(manager.MutexHandle());
}

TEST(SharedLoginBlock, UninitializeReleasesAndAFurtherInitializeAttachesAgain)
{
    CSharemapUserDataManager manager;
    ASSERT_EQ(1, manager.Initialize());
    EXPECT_EQ(1, manager.Uninitialize());
    EXPECT_EQ(nullptr, manager.Data());
    EXPECT_EQ(nullptr, manager.MappingHandle());
    EXPECT_EQ(nullptr, manager.MutexHandle());
    // Not a success with nothing mapped: it maps the block again.
    ASSERT_EQ(1, manager.Initialize());
    EXPECT_NE(nullptr, manager.Data());
}

TEST(SharedLoginBlock, ProcessWideInstanceIsDestroyedOnRequest)
{
    CSharemapUserDataManager* first = CSharemapUserDataManager::GetInstance();
    EXPECT_EQ(first, CSharemapUserDataManager::GetInstance());
    // HasInstance must only look: if it created the instance itself, the check after
    // DestroyInstance would fail.
    EXPECT_TRUE(CSharemapUserDataManager::HasInstance());
    CSharemapUserDataManager::DestroyInstance();
    EXPECT_FALSE(CSharemapUserDataManager::HasInstance());
}

} // namespace
