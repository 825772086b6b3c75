#pragma once
// Fetches one page on a worker thread: http and https through WinHTTP (with
// the system's certificate checks), file URLs from disk. The result is handed
// to a completion function on the worker; the engine carries it to the UI
// thread.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qbwke {

struct FetchResult {
    bool ok = false;
    std::wstring finalUrl;   // after redirects
    std::string body;
    std::string charset;     // from the response's Content-Type, if any
    DWORD status = 0;        // HTTP status; 0 for files
    std::wstring error;      // why it failed, for the failure reason
};

class PageLoader {
public:
    // Pages larger than this fail instead of showing a part of them.
    static constexpr size_t kMaxBody = 32u * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;

    PageLoader(std::wstring url, std::string userAgent, std::function<void(FetchResult)> done);
    ~PageLoader();  // cancels and joins
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    void Start();
    // Stops a transfer in progress; the completion still runs, with an error.
    void Cancel();

private:
    void Run();
    FetchResult FetchFile();
    FetchResult FetchHttp();
    // One request; `location` gets the target of a redirect answer.
    FetchResult FetchHttpOnce(const std::wstring& url, std::wstring& location);
    bool Track(void* request);  // false when already cancelled

    std::wstring url_;
    std::string userAgent_;
    std::function<void(FetchResult)> done_;
    std::thread thread_;
    std::mutex mutex_;
    void* request_ = nullptr;  // the open WinHTTP request, closed by Cancel
    std::atomic<bool> cancelled_{false};
};

} // namespace qbwke
