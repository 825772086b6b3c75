#pragma once
// Downloads a list of files to disk on a background thread, resuming what is
// already on disk; callers poll the progress block.
//
// Narrow paths are UTF-8; text that is not valid UTF-8 is read in the ANSI
// code page.
#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Win32Handles.h"

namespace qb::http {
class Transport;
}

struct DownloadItem {
    char Url[512];        // zero-terminated
    char LocalPath[256];  // zero-terminated
};

// Copied as one block by GetProgress.
struct DownloadProgress {
    char Url[512];
    char LocalPath[256];
    long long StartSize;  // bytes already on disk when the current transfer started
    double TotalSize;     // size of the remote file; -1 when unknown
    double Received;      // bytes received by the current transfer
    int FailedItems;      // items of this run given up after their last attempt
};

class DownloadWorker {
public:
    static constexpr int kMaxItems = 200;
    // Fixed size assumed when the server answers the size question with a bare 302.
    static constexpr long long kAssumedRedirectSize = 104857600;

    DownloadWorker();
    // Stops a running transfer and waits for the thread.
    ~DownloadWorker();
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    // False (and nothing added) when the list is full, a text is empty or not
    // zero-terminated within its field, or the worker is running.
    bool AddItem(DownloadItem item);
    // Same, from texts: a URL of 512 bytes or more or a path of 256 or more is refused.
    bool AddItem(std::string_view url, std::string_view localPath);

    // 0 when the thread was started; -1 while a run is in progress.
    int Start();
    // -1 idle or between items, 0 transferring, 1 finished, 2 finished with failed items.
    int GetState() const { return State.load(); }
    bool IsTransferring() const { return State.load() == 0; }
    bool IsFinished() const { return State.load() >= 1; }
    bool HasFailed() const { return State.load() == 2; }
    // Copies the progress block; returns 0.
    int GetProgress(DownloadProgress* out) const;

    // Size of a local file; the cached value during a transfer, 0 when it cannot be read.
    long long GetLocalSize(const char* path);
    // Size of a remote file, -1 when it cannot be learned.
    long long GetRemoteFileSize(const std::string& url);

    // Settings; change them only while the worker is not running.
    int TimeoutSeconds = 0;                    // whole-transfer limit, 0 for none
    std::vector<std::string> RequestHeaders;   // "Name: value", sent with every request
    unsigned RetryPauseUnitMs = 1000;          // first pause between attempts; doubles after each
    int MaxAttempts = 5;                       // per item

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    bool TransferOnce(qb::http::Transport& transport, const DownloadItem& item, long long total);
    bool PauseBeforeAttempt(int attempt) const;
    void SetStartSize(long long size);

    std::atomic<int> State{-1};
    std::atomic<long long> CachedLocalSize{0};
    DownloadItem Items[kMaxItems];
    int ItemCount = 0;
    mutable SRWLOCK progressLock_ = SRWLOCK_INIT;
    DownloadProgress Progress;

    SRWLOCK startLock_ = SRWLOCK_INIT;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    qb::UniqueHandle thread_;
};

// Size of a file, 0 when it does not exist or cannot be opened for reading.
long long GetLocalFileSize(const std::wstring& path);
