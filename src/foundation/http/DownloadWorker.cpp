#include "foundation/http/DownloadWorker.h"

#include <cstring>

#include "foundation/Text.h"
#include "foundation/http/CurlDownloadThreads.h"
#include "foundation/http/HttpTransport.h"

using qb::http::Request;
using qb::http::Response;
using qb::http::TransferError;
using qb::http::Transport;

namespace {

// Bytes per read of a download: small enough that a file of a few hundred KiB
// shows its progress in steps (a read returns only when full).
constexpr uint32_t kProgressReadSize = 64 * 1024;

std::wstring PathFromNarrow(const char* path)
{
    int length = static_cast<int>(strnlen(path, 4096));
    if (length == 0) return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, nullptr, 0);
    if (n > 0) {
        std::wstring out(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, out.data(), n);
        return out;
    }
    return qb::AnsiToWide(std::string_view(path, static_cast<size_t>(length)));
}

// Cuts the file at `length` and puts the write position there.
bool CutAt(HANDLE file, long long length)
{
    LARGE_INTEGER at{};
    at.QuadPart = length;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

class SrwExclusive {
public:
    explicit SrwExclusive(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~SrwExclusive() { ReleaseSRWLockExclusive(lock_); }
    SrwExclusive(const SrwExclusive&) = delete;
    SrwExclusive& operator=(const SrwExclusive&) = delete;

private:
    SRWLOCK* lock_;
};

// The version a server gives a file, usable in If-Range: a strong ETag, else
// the last-modified date; empty when it gives neither.
std::string VersionOf(const Response& response)
{
    if (!response.etag.empty() && response.etag.rfind("W/", 0) != 0) return response.etag;
    return response.lastModified;
}

std::string ReadRecord(const std::wstring& path)
{
    qb::UniqueFile file(CreateFileW(ResumeRecordPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    char text[512];
    DWORD got = 0;
    if (!ReadFile(file.get(), text, sizeof(text), &got, nullptr) || got == 0 || got == sizeof(text)) return {};
    std::string version(text, got);
    // A record that cannot be sent as it stands proves nothing.
    return qb::http::IsValidHeaderLine("If-Range: " + version) ? version : std::string();
}

bool WriteRecord(const std::wstring& path, const std::string& version)
{
    const std::wstring record = ResumeRecordPath(path);
    if (version.empty()) return DeleteFileW(record.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    qb::UniqueFile file(CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), version.data(), static_cast<DWORD>(version.size()), &written, nullptr) &&
           written == version.size();
}

// Writes the body into the open file and publishes the count. The lock is held
// only for the store, never over the disk write.
class FileWriter : public qb::http::ResponseSink {
public:
    FileWriter(HANDLE file, const std::wstring& path, long long resumeFrom, SRWLOCK* lock, DownloadProgress* progress)
        : file_(file), path_(path), resumeFrom_(resumeFrom), lock_(lock), progress_(progress)
    {
    }

    bool OnResponse(const Response& response) override
    {
        if (response.status == 206 && resumeFrom_ > 0 && response.rangeStart == resumeFrom_)
            return CutAt(file_, resumeFrom_);  // the same version: go on behind the kept bytes
        if (response.status == 200 || (response.status == 206 && response.rangeStart == 0)) {
            // A new file (another version, or the server ignored our range): start
            // it again, and remember which version its bytes come from.
            if (!CutAt(file_, 0)) return false;
            restarted_ = resumeFrom_ > 0;
            return WriteRecord(path_, VersionOf(response));
        }
        if (response.status == 416 || response.status == 206) {
            // What is on disk does not fit the remote file: the next attempt starts afresh.
            CutAt(file_, 0);
            WriteRecord(path_, {});
        }
        return false;
    }

    bool OnData(const char* data, size_t size) override
    {
        DWORD written = 0;
        if (!WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) || written != size) return false;
        received_ += static_cast<double>(size);
        SrwExclusive hold(lock_);
        progress_->Received = received_;
        if (restarted_) progress_->StartSize = 0;
        return true;
    }

private:
    HANDLE file_;
    std::wstring path_;
    long long resumeFrom_;
    SRWLOCK* lock_;
    DownloadProgress* progress_;
    double received_ = 0;
    bool restarted_ = false;
};

} // namespace

long long GetLocalFileSize(const std::wstring& path)
{
    if (path.empty()) return 0;
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return 0;
    return size.QuadPart;
}

std::wstring ResumeRecordPath(const std::wstring& path) { return path + L".resume"; }

int DownloadPercentage(const DownloadProgress& progress)
{
    if (progress.TotalSize <= 0) return 0;
    double percent = (static_cast<double>(progress.StartSize) + progress.Received) / progress.TotalSize * 100.0;
    if (percent < 0) return 0;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

DownloadWorker::DownloadWorker()
{
    std::memset(Items, 0, sizeof(Items));
    std::memset(&Progress, 0, sizeof(Progress));
}

DownloadWorker::~DownloadWorker()
{
    stop_ = true;
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
}

bool DownloadWorker::AddItem(DownloadItem item)
{
    if (running_ || ItemCount >= kMaxItems) return false;
    if (!std::memchr(item.Url, 0, sizeof(item.Url)) || !std::memchr(item.LocalPath, 0, sizeof(item.LocalPath)))
        return false;
    if (item.Url[0] == 0 || item.LocalPath[0] == 0) return false;
    Items[ItemCount++] = item;
    return true;
}

bool DownloadWorker::AddItem(std::string_view url, std::string_view localPath)
{
    if (url.find('\0') != std::string_view::npos || localPath.find('\0') != std::string_view::npos) return false;
    DownloadItem item{};
    if (!qb::CopyBounded(item.Url, sizeof(item.Url), url)) return false;
    if (!qb::CopyBounded(item.LocalPath, sizeof(item.LocalPath), localPath)) return false;
    return AddItem(item);
}

int DownloadWorker::Start()
{
    SrwExclusive hold(&startLock_);
    // Refused for the whole run, not only during a transfer: two threads on
    // one list would write the same files.
    if (running_ || State.load() == 0) return -1;
    if (thread_) {
        WaitForSingleObject(thread_.get(), INFINITE);  // the last run has ended; let its thread go
        thread_.reset();
    }
    stop_ = false;
    running_ = true;
    State = -1;  // a new run: the last one's "finished" must not be seen as this one's
    HANDLE thread = CreateThread(nullptr, 0, &DownloadWorker::ThreadMain, this, 0, nullptr);
    if (!thread) {
        running_ = false;
        return -1;
    }
    thread_.reset(thread);
    return 0;
}

int DownloadWorker::GetProgress(DownloadProgress* out) const
{
    if (!out) return 0;
    AcquireSRWLockShared(&progressLock_);
    *out = Progress;
    ReleaseSRWLockShared(&progressLock_);
    return 0;
}

long long DownloadWorker::GetLocalSize(const char* path)
{
    if (State.load() == 0) return CachedLocalSize.load();
    if (!path) return 0;
    std::wstring wide = PathFromNarrow(path);
    qb::UniqueFile file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (wide.empty() || !file || !GetFileSizeEx(file.get(), &size)) return 0;
    CachedLocalSize = size.QuadPart;
    return size.QuadPart;
}

long long DownloadWorker::GetRemoteFileSize(const std::string& url)
{
    CurlDownloadThreads threads;
    threads.RetryPauseUnitMs = RetryPauseUnitMs;
    threads.Cancel = &stop_;
    threads.AllowUrl = AllowedUrl;
    std::string finalUrl;
    long long size = 0;
    if (threads.GetRemoteSize(url, finalUrl, &size) == CurlDownloadThreads::kSizeKnown) return size;
    if (stop_) return -1;

    // A second, plain question: HEAD without following redirects.
    Transport plain;
    plain.SetCancelFlag(&stop_);
    Request request;
    request.method = L"HEAD";
    request.url = url;
    request.headerLines = RequestHeaders;
    request.readBody = false;
    request.totalTimeoutMs = threads.HeadTimeoutSeconds * 1000;
    request.allowUrl = AllowedUrl;
    Response response;
    if (plain.Perform(request, response, nullptr) != TransferError::None) return -1;
    if (response.status == 200) return response.contentLength;
    if (response.status == 302) return kAssumedRedirectSize;
    return -1;
}

DWORD WINAPI DownloadWorker::ThreadMain(void* self)
{
    static_cast<DownloadWorker*>(self)->Run();
    return 0;
}

void DownloadWorker::Run()
{
    Transport transport;  // one connection for the whole list
    transport.SetCancelFlag(&stop_);
    int failed = 0;
    {
        SrwExclusive hold(&progressLock_);
        Progress.FailedItems = 0;
    }
    for (int index = 0; index < ItemCount && !stop_; ++index) {
        const DownloadItem item = Items[index];
        {
            SrwExclusive hold(&progressLock_);
            std::memcpy(Progress.Url, item.Url, sizeof(Progress.Url));
            std::memcpy(Progress.LocalPath, item.LocalPath, sizeof(Progress.LocalPath));
            Progress.StartSize = 0;
            Progress.TotalSize = -1;
            Progress.Received = 0;
        }
        bool done = false;
        // An address the caller does not allow is never asked anything.
        if (!AllowedUrl || AllowedUrl(item.Url)) {
            // The size is learned once per item: asking again before every retry
            // would repeat the size query's own pauses.
            long long total = GetRemoteFileSize(item.Url);
            {
                SrwExclusive hold(&progressLock_);
                Progress.TotalSize = static_cast<double>(total);
            }
            for (int attempt = 0; attempt < MaxAttempts && !stop_; ++attempt) {
                if (attempt > 0 && !PauseBeforeAttempt(attempt)) break;
                Attempt outcome = TransferOnce(transport, item, total);
                State = -1;
                done = outcome == Attempt::Done;
                if (outcome != Attempt::Failed) break;
            }
        }
        if (!done) {
            ++failed;
            SrwExclusive hold(&progressLock_);
            Progress.FailedItems = failed;
        }
    }
    State = failed > 0 || stop_ ? 2 : 1;
    running_ = false;
}

bool DownloadWorker::PauseBeforeAttempt(int attempt) const
{
    const int doublings = attempt - 1 < 16 ? attempt - 1 : 16;  // however many attempts are allowed
    const ULONGLONG end = GetTickCount64() + (static_cast<ULONGLONG>(RetryPauseUnitMs) << doublings);
    for (;;) {
        if (stop_) return false;
        ULONGLONG now = GetTickCount64();
        if (now >= end) return true;
        Sleep(static_cast<DWORD>(end - now < 50 ? end - now : 50));
    }
}

void DownloadWorker::SetStartSize(long long size)
{
    SrwExclusive hold(&progressLock_);
    Progress.StartSize = size;
    Progress.Received = 0;
}

long long DownloadWorker::ResumePoint(const std::wstring& path, long long onDisk, long long total,
                                      std::string& version) const
{
    version.clear();
    if (onDisk <= 0 || (total > 0 && onDisk > total)) return 0;  // nothing, or not a part of this file
    version = ReadRecord(path);
    if (version.empty()) return 0;  // unknown origin: never continued
    // Even a file of the full length is not taken on trust: its last byte is
    // asked for again, under the same proof.
    return total > 0 && onDisk == total ? onDisk - 1 : onDisk;
}

DownloadWorker::Attempt DownloadWorker::TransferOnce(Transport& transport, const DownloadItem& item, long long total)
{
    std::wstring path = PathFromNarrow(item.LocalPath);
    if (path.empty()) return Attempt::GiveUp;
    SetStartSize(0);

    // What is on disk stays as it is until the server has answered.
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return Attempt::Failed;
    std::string version;
    const long long resumeFrom = ResumePoint(path, size.QuadPart, total, version);
    CachedLocalSize = size.QuadPart;
    SetStartSize(resumeFrom);

    Request request;
    request.url = item.Url;
    request.headerLines = RequestHeaders;
    request.followRedirects = true;
    request.rangeFrom = resumeFrom;
    request.ifRange = version;
    request.totalTimeoutMs = TimeoutSeconds > 0 ? static_cast<uint32_t>(TimeoutSeconds) * 1000 : 0;
    request.readSize = kProgressReadSize;
    request.allowUrl = AllowedUrl;
    FileWriter writer(file.get(), path, resumeFrom, &progressLock_, &Progress);
    Response response;
    State = 0;
    TransferError error = transport.Perform(request, response, &writer);
    // Sent somewhere not allowed, or a certificate refused: so it would be again.
    if (error == TransferError::RefusedUrl || error == TransferError::InsecureRedirect ||
        error == TransferError::Certificate)
        return Attempt::GiveUp;
    if (error != TransferError::None) return Attempt::Failed;
    // Whole: the record has done its work.
    WriteRecord(path, {});
    return Attempt::Done;
}
