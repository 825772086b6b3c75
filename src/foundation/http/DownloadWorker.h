#pragma once
// Downloads a list of files to disk on a background thread; callers poll the
// progress block. What is already on disk is resumed only when the server
// proves it unchanged: the version it named (ETag, else Last-Modified) when the
// file was begun is kept in a record beside the file and sent as If-Range; a
// file without a record, or of another version, is fetched whole again. A file
// is never taken as complete by its size alone: an item counts as done only
// when a transfer of this run reached its end.
//
// Narrow paths are UTF-8; text that is not valid UTF-8 is read in the ANSI
// code page.
#include <windows.h>

#include <atomic>
#include <functional>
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
    long long StartSize;  // bytes kept on disk when the current transfer started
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
    // When set, the only addresses the worker may reach, redirects included:
    // an item whose address fails it is given up before any request.
    std::function<bool(std::string_view url)> AllowedUrl;

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    enum class Attempt { Done, Failed, GiveUp };
    Attempt TransferOnce(qb::http::Transport& transport, const DownloadItem& item, long long total);
    // The resume offset for the file on disk and the version to send with it;
    // 0 when it must be fetched whole.
    long long ResumePoint(const std::wstring& path, long long onDisk, long long total, std::string& version) const;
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

// The record beside a partial download: the version of the remote file its
// bytes came from.
std::wstring ResumeRecordPath(const std::wstring& path);

// Percentage of the current item on disk (kept bytes plus this transfer's),
// 0 to 100; 0 while the size is unknown.
int DownloadPercentage(const DownloadProgress& progress);
