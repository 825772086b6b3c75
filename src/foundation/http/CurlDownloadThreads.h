#pragma once
// Asks a server for the size of a file before it is downloaded: follows
// redirects itself and retries failed transfers with growing pauses. The
// requests of one object share one connection pool.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/http/HttpTransport.h"

// Listener of online installations; no operation is needed yet.
class IOnlineInstallEvent {
public:
    virtual ~IOnlineInstallEvent() = default;
};

// A registry of listeners, which it owns and deletes with itself.
template <typename T>
class VectorRegister {
public:
    VectorRegister() = default;
    virtual ~VectorRegister()
    {
        for (T* listener : Listeners) delete listener;
    }
    VectorRegister(const VectorRegister&) = delete;
    VectorRegister& operator=(const VectorRegister&) = delete;

    std::vector<T*> Listeners;
};

class CurlDownloadThreads : public VectorRegister<IOnlineInstallEvent> {
public:
    // Results of HeadRequest and GetRemoteSize.
    enum { kSizeKnown = 0, kGiveUp = 1, kTryAgain = 2, kRedirected = 3 };

    CurlDownloadThreads();
    ~CurlDownloadThreads() override;

    // A request handle on the shared pool; null when the HTTP stack cannot be opened.
    std::unique_ptr<qb::http::Transport> NewEasyHandle();
    // True for an https URL (first five characters, any case). Certificates of
    // such requests are verified by the transport; there is nothing to switch off.
    static bool ConfigureTls(qb::http::Transport* handle, const std::string& url);
    // One GET that stops after the headers: 0 with `size` set, 3 with the
    // absolute `redirect` target (301/302), 2 when worth trying again (transfer
    // failure, redirect without target), 1 when not (no output, non-2xx, no
    // length, a refused certificate or address).
    int HeadRequest(const std::string& url, std::string* redirect, long long* size);
    // Up to eight HeadRequests, following redirects and pausing 1, 2, 4 ... units
    // after failed transfers. `finalUrl` is set when a redirect led to the size.
    int GetRemoteSize(const std::string& url, std::string& finalUrl, long long* size);

    std::shared_ptr<qb::http::Session> Share;
    unsigned RetryPauseUnitMs = 1000;          // the first pause; tests shorten it
    unsigned HeadTimeoutSeconds = 60;          // for one HeadRequest
    const std::atomic<bool>* Cancel = nullptr; // when it turns true, pauses and transfers stop
    // When set, the addresses the questions may reach, redirects included.
    std::function<bool(std::string_view url)> AllowUrl;

private:
    bool Pause(unsigned ms) const;
};
