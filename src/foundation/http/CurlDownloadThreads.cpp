#include "foundation/http/CurlDownloadThreads.h"

#include <windows.h>

#include "foundation/http/HttpTransport.h"

using qb::http::Request;
using qb::http::Response;
using qb::http::TransferError;
using qb::http::Transport;

CurlDownloadThreads::CurlDownloadThreads()
{
    // WinHTTP needs no global set-up; the shared session stands for the shared cache.
    if (!Share) Share = qb::http::OpenSession();
}

CurlDownloadThreads::~CurlDownloadThreads() = default;

std::unique_ptr<Transport> CurlDownloadThreads::NewEasyHandle()
{
    if (!Share) return nullptr;
    auto handle = std::make_unique<Transport>(Share);
    handle->SetCancelFlag(Cancel);
    return handle;
}

bool CurlDownloadThreads::ConfigureTls(Transport* handle, const std::string& url)
{
    return handle != nullptr && qb::http::IsHttpsUrl(url);
}

int CurlDownloadThreads::HeadRequest(const std::string& url, std::string* redirect, long long* size)
{
    if (!size || !redirect) return kGiveUp;
    auto handle = NewEasyHandle();
    if (!handle) return kGiveUp;

    // A GET, not a HEAD: some download servers answer HEAD differently. Only
    // the headers are read.
    Request request;
    request.url = url;
    request.readBody = false;
    request.totalTimeoutMs = HeadTimeoutSeconds * 1000;
    request.allowUrl = AllowUrl;
    ConfigureTls(handle.get(), url);
    Response response;
    TransferError error = handle->Perform(request, response, nullptr);
    // A server that sends us from https to http, or anywhere not allowed, or
    // whose certificate is refused, will do so again: no retry.
    if (error == TransferError::InsecureRedirect || error == TransferError::RefusedUrl ||
        error == TransferError::Certificate)
        return kGiveUp;
    if (error != TransferError::None) return kTryAgain;

    if (response.status == 301 || response.status == 302) {
        if (response.location.empty()) return kTryAgain;
        *redirect = response.location;
        return kRedirected;
    }
    if (response.status < 200 || response.status > 299) return kGiveUp;
    if (response.contentLength > 0) {
        *size = response.contentLength;
        return kSizeKnown;
    }
    // A server that names no length will not name one a minute later: asking
    // again would only keep the user waiting.
    return kGiveUp;
}

int CurlDownloadThreads::GetRemoteSize(const std::string& url, std::string& finalUrl, long long* size)
{
    constexpr int kAttempts = 8;
    finalUrl.clear();
    std::string current = url;
    int result = kGiveUp;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string redirect;
        result = HeadRequest(current, &redirect, size);
        if (result == kSizeKnown) {
            if (current != url) finalUrl = current;
            break;
        }
        if (result == kGiveUp) break;
        if (result == kRedirected) {
            current = redirect;
            continue;
        }
        if (attempt + 1 < kAttempts && !Pause(RetryPauseUnitMs << attempt)) break;
    }
    return result;
}

bool CurlDownloadThreads::Pause(unsigned ms) const
{
    // In slices, so that an owner shutting down is not kept waiting for a minute.
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        if (Cancel && Cancel->load()) return false;
        ULONGLONG now = GetTickCount64();
        if (now >= end) return true;
        Sleep(static_cast<DWORD>(end - now < 50 ? end - now : 50));
    }
}
