/*
 * Fetches one file or web address on a worker thread and passes the result to a callback on that
 * same thread. The worker picks the file or HTTP path by the address's scheme; the HTTP path makes
 * one request per hop and resolves redirects itself. Cancelling sets a flag that the worker polls,
 * and closes the current request to wake a blocking call. That request handle is shared, so
 * whoever closes it does so under the mutex and clears it. Start may be called once, and
 * destruction cancels and then waits for the worker.
 */
#include "webengine/PageLoader.h"

#include <shlwapi.h>
#include <winhttp.h>

#include <vector>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace qbwke {
namespace {

// Closes a WinHTTP handle at the end of its scope; copying is barred because two owners would
// close it twice. The request handle is not kept in one, since Cancel() may close it first.
struct InternetHandle {
    HINTERNET h = nullptr;
    explicit InternetHandle(HINTERNET handle) : h(handle) {}
    ~InternetHandle()
    {
        if (h) WinHttpCloseHandle(h);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

std::wstring ErrorText(const wchar_t* what, DWORD code)
{
    return std::wstring(what) + L" (error " + std::to_wstring(code) + L")";
}

std::string CharsetOf(const std::wstring& contentType)
{
    std::wstring lower = qb::ToLower(contentType);
    size_t at = lower.find(L"charset=");
    if (at == std::wstring::npos) return {};
    std::string out;
    // The 8 skips "charset=". Quotes are dropped and the value ends at a semicolon or space, so
    // text/html; Charset="UTF-8" gives "utf-8".
    for (size_t i = at + 8; i < lower.size() && lower[i] != L';' && lower[i] != L' '; ++i)
        if (lower[i] != L'"' && lower[i] < 0x80) out += static_cast<char>(lower[i]);
    return out;
}

} // namespace

PageLoader::PageLoader(std::wstring url, std::string userAgent, std::function<void(FetchResult)> done)
    : url_(std::move(url)), userAgent_(std::move(userAgent)), done_(std::move(done))
{
}

PageLoader::~PageLoader()
{
    // Cancelling first keeps the join from waiting out a slow transfer. A thread cannot join
    // itself, so the loader must not be destroyed from inside the callback.
    Cancel();
    if (thread_.joinable()) thread_.join();
}

void PageLoader::Start()
{
    // Assigning over a thread that is still joinable ends the program, so a loader is started only
    // once.
    thread_ = std::thread([this] { Run(); });
}

void PageLoader::Cancel()
{
    // The flag is set before the lock is taken and Track() tests it under the lock. So either
    // Track() sees the flag or this function sees the request; a cancel cannot fall between the
    // two.
    cancelled_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (request_) {
        // Closing the handle makes the blocking call in the worker return.
        WinHttpCloseHandle(request_);
        request_ = nullptr;
    }
}

bool PageLoader::Track(void* request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // On false the handle was not taken over, and the caller must close it.
    if (cancelled_) return false;
    request_ = request;
    return true;
}

void PageLoader::Run()
{
    FetchResult result;
    std::wstring lower = qb::ToLower(url_.substr(0, 8));
    if (lower.rfind(L"file:", 0) == 0)
        result = FetchFile();
    else if (lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0)
        result = FetchHttp();
    else
        result.error = L"unsupported address";
    if (cancelled_ && result.error.empty()) result.ok = false;
    // A cancel wins over any other outcome, even when it comes after the transfer has finished.
    if (cancelled_) result.error = L"cancelled";
    done_(std::move(result));
}

FetchResult PageLoader::FetchFile()
{
    FetchResult result;
    result.finalUrl = url_;
    if (url_.size() > 32000) {
        result.error = L"address too long";
        return result;
    }
    std::vector<wchar_t> path(url_.size() + 2 + MAX_PATH);
    DWORD length = static_cast<DWORD>(path.size());
    if (FAILED(PathCreateFromUrlW(url_.c_str(), path.data(), &length, 0))) {
        result.error = L"bad file address";
        return result;
    }
    // Sharing for writing lets a file be read while another program has it open for writing.
    qb::UniqueFile file(CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        result.error = ErrorText(L"file not found", GetLastError());
        return result;
    }
    LARGE_INTEGER size{};
    // The size is checked before the body is allocated to match it.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > kMaxBody) {
        result.error = L"file too large";
        return result;
    }
    result.body.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < result.body.size()) {
        DWORD got = 0;
        // Reading at most 1 MiB at a time lets a cancel be noticed in between: a file of 2.5 MiB
        // takes three reads.
        DWORD want = static_cast<DWORD>(std::min<size_t>(result.body.size() - done, 1 << 20));
        // Zero bytes before the expected end mean the file has shrunk since its size was taken.
        // That counts as a failure, or the body would end in unread zeros.
        if (!ReadFile(file.get(), &result.body[done], want, &got, nullptr) || got == 0) {
            result.error = ErrorText(L"file read failed", GetLastError());
            result.body.clear();
            return result;
        }
        done += got;
        // Run() fills in the cancelled error.
        if (cancelled_) return result;
    }
    result.ok = true;
    return result;
}

FetchResult PageLoader::FetchHttp()
{
    // Redirects are followed here rather than by WinHTTP, so that the final
    // address is known on every system.
    std::wstring url = url_;
    // Hop 0 is the address itself, so up to kMaxRedirects redirects are followed with one request
    // more than that.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::wstring location;
        FetchResult result = FetchHttpOnce(url, location);
        // Success without a location is the final page; a location means one more hop.
        if (!result.ok || location.empty()) return result;
        if (cancelled_) {
            result.ok = false;
            result.error = L"cancelled";
            return result;
        }
        std::vector<wchar_t> combined(url.size() + location.size() + 64);
        DWORD size = static_cast<DWORD>(combined.size());
        // A Location may be relative: "/b" on a page at "/dir/a" leads to "/b" on the same host.
        if (FAILED(UrlCombineW(url.c_str(), location.c_str(), combined.data(), &size, 0))) {
            result.ok = false;
            result.error = L"bad redirect address";
            return result;
        }
        url = combined.data();
        std::wstring lower = qb::ToLower(url.substr(0, 8));
        // Checked on each hop, so a web page cannot redirect the loader to a local file.
        if (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0) {
            result.ok = false;
            result.error = L"redirect to an unsupported address";
            return result;
        }
    }
    FetchResult tooMany;
    tooMany.finalUrl = url;
    tooMany.error = L"too many redirects";
    return tooMany;
}

// Makes a single GET request. A redirect is reported as ok with location set and no body read;
// otherwise location stays empty and the result holds the page or an error.
FetchResult PageLoader::FetchHttpOnce(const std::wstring& url, std::wstring& location)
{
    FetchResult result;
    result.finalUrl = url;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // Non-zero lengths with null pointers make WinHttpCrackUrl return pointers into url itself.
    // Those parts are not zero-terminated, so they are copied below by length.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.size() > 32000 || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        result.error = L"bad address";
        return result;
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // An address without a path asks for "/", and the query is appended to it: "?q=1" becomes
    // "/?q=1".
    std::wstring object = parts.dwUrlPathLength ? std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) : L"/";
    if (parts.dwExtraInfoLength) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    InternetHandle session(WinHttpOpen(qb::Utf8ToWide(userAgent_).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) {
        result.error = ErrorText(L"network unavailable", GetLastError());
        return result;
    }
    // In milliseconds: 10 seconds each to resolve the name and to connect, 30 each to send and to
    // receive.
    WinHttpSetTimeouts(session.h, 10000, 10000, 30000, 30000);
    InternetHandle connect(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connect.h) {
        result.error = ErrorText(L"cannot connect", GetLastError());
        return result;
    }
    HINTERNET request = WinHttpOpenRequest(connect.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request) {
        result.error = ErrorText(L"cannot open request", GetLastError());
        return result;
    }
    if (!Track(request)) {
        WinHttpCloseHandle(request);
        result.error = L"cancelled";
        return result;
    }
    // From here Cancel() may close the request; every call on it fails then.
    auto finish = [&]() {
        // Closes the request unless Cancel() already has, so it is closed exactly once. Each way
        // out from here on must call this.
        std::lock_guard<std::mutex> lock(mutex_);
        if (request_) {
            WinHttpCloseHandle(request_);
            request_ = nullptr;
        }
    };
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    // The result is not checked: where the system lacks this option, the request goes on without
    // it.
    WinHttpSetOption(request, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
        DWORD code = GetLastError();
        result.error = code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR
                           ? ErrorText(L"certificate refused", code)
                           : ErrorText(L"cannot connect", code);
        finish();
        return result;
    }
    DWORD status = 0, size = sizeof(status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    // An error status such as 404 is no failure here: its body is read like a page, and the caller
    // can tell by the status.
    result.status = status;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        DWORD bytes = 0;
        // The call without a buffer fails on purpose and only reports the size needed, in bytes;
        // hence the division by the character size below.
        WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                            WINHTTP_NO_HEADER_INDEX);
        if (bytes > 0 && bytes < 64 * 1024) {
            std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1);
            if (WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(),
                                    &bytes, WINHTTP_NO_HEADER_INDEX))
                location = value.data();
        }
        // A redirect status without a usable Location falls through, and its body is read as the
        // page.
        if (!location.empty()) {
            finish();
            result.ok = true;
            return result;
        }
    }
    wchar_t contentType[512] = {};
    // One character is held back so that the zeroed array stays terminated.
    size = sizeof(contentType) - sizeof(wchar_t);
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, contentType, &size,
                            WINHTTP_NO_HEADER_INDEX))
        result.charset = CharsetOf(contentType);
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            result.error = ErrorText(L"transfer failed", GetLastError());
            result.body.clear();
            finish();
            return result;
        }
        // A successful read of zero bytes marks the end of the body.
        if (got == 0) break;
        // Tested before appending, so the body never grows past the limit. With decompression on,
        // the limit applies to the unpacked bytes.
        if (result.body.size() + got > kMaxBody) {
            result.error = L"page too large";
            result.body.clear();
            finish();
            return result;
        }
        result.body.append(buffer.data(), got);
    }
    finish();
    result.ok = !cancelled_;
    return result;
}

} // namespace qbwke
