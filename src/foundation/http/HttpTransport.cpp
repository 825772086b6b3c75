/*
 * Carries a request through WinHTTP, synchronously and on the caller's thread. Perform validates
 * the header lines, opens a session if it has none, and then loops once per address: it parses the
 * URL, gets a connect handle, sends, and reads the status. A redirect to be followed starts the
 * next round; another answer fills the Response, goes to the sink, and has its body read by
 * ReadBody. One deadline, fixed at the start, spans all rounds and shrinks each timeout. A
 * Transport keeps its connection and read buffer between requests, so it serves one request at a
 * time.
 */
#include "foundation/http/HttpTransport.h"

#include <windows.h>
#include <winhttp.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "foundation/http/UrlOrigin.h"

namespace qb::http {
namespace {

// WinHTTP reports a failed open with a null handle, not INVALID_HANDLE_VALUE, and its handles must
// be closed with WinHttpCloseHandle, not CloseHandle.
struct InternetTraits {
    static HINTERNET Invalid() { return nullptr; }
    static bool IsValid(HINTERNET h) { return h != nullptr; }
    static void Close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueResource<HINTERNET, InternetTraits>;

constexpr uint32_t kReadSize = 1u << 20;  // large reads: the stack is fastest with them
// Under a time limit reads are kept small enough for the limit to be checked often.
constexpr uint32_t kTimedReadSize = 64 * 1024;
// Hops count from 0, so 20 redirects are followed (21 requests) and the next one ends in
// TooManyRedirects.
constexpr int kMaxRedirects = 20;

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Codes that name their own cause win over the stage that failed; for the others the caller's
// fallback tells whether connecting, sending or receiving went wrong.
TransferError FromSystemError(DWORD error, TransferError fallback)
{
    switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // what Wine reports for a refused certificate
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
        return TransferError::Certificate;
    case ERROR_WINHTTP_TIMEOUT:
        return TransferError::Timeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return TransferError::Connect;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
        return TransferError::BadUrl;
    default:
        return fallback;
    }
}

// Asks twice: the first call has no buffer and must fail with ERROR_INSUFFICIENT_BUFFER, which
// yields the size in bytes. Another error, such as a missing header, gives an empty string, so
// callers can't tell missing from unreadable.
std::wstring QueryHeader(HINTERNET request, DWORD level)
{
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    // On success the count leaves out the terminator, so this also cuts off the spare characters.
    value.resize(bytes / sizeof(wchar_t));
    return value;
}

// A non-negative decimal number, or -1.
int64_t ParseLength(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == L' ') ++i;
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return -1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Tested before multiplying: up to 922337203685477579 the next step gives at most
        // 9223372036854775799, which fits. The last few values below INT64_MAX are refused as
        // well, in exchange for a simple test.
        if (value > (INT64_MAX - 9) / 10) return -1;
        value = value * 10 + (text[i] - L'0');
    }
    while (i < text.size() && text[i] == L' ') ++i;
    // Anything left after the digits and spaces makes the whole text invalid: "12 " is 12, but
    // "12, 12" is -1.
    return i == text.size() ? value : -1;
}

// "bytes 100-299/300" -> 100
int64_t ParseRangeStart(const std::wstring& text)
{
    const std::wstring prefix = L"bytes ";
    if (text.compare(0, prefix.size(), prefix) != 0) return -1;
    size_t dash = text.find(L'-', prefix.size());
    if (dash == std::wstring::npos) return -1;
    return ParseLength(text.substr(prefix.size(), dash - prefix.size()));
}

// A redirect target relative to the URL that answered it.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& target)
{
    std::vector<wchar_t> out(base.size() + target.size() + 64);
    DWORD size = static_cast<DWORD>(out.size());
    HRESULT hr = UrlCombineW(base.c_str(), target.c_str(), out.data(), &size, URL_DONT_SIMPLIFY);
    // The first guess was too small; size now holds the needed length in characters, terminator
    // included. After a success it excludes the terminator, which is why the result can be built
    // from it directly.
    if (hr == E_POINTER) {
        out.resize(size + 1);
        size = static_cast<DWORD>(out.size());
        hr = UrlCombineW(base.c_str(), target.c_str(), out.data(), &size, URL_DONT_SIMPLIFY);
    }
    if (FAILED(hr)) return {};
    return std::wstring(out.data(), size);
}

uint64_t Now() { return GetTickCount64(); }

// Milliseconds left before the deadline (at least 1), or `fallback` without one.
DWORD Remaining(uint64_t deadline, DWORD fallback)
{
    if (deadline == 0) return fallback;
    uint64_t now = Now();
    // A passed deadline gives 1 rather than 0, and the cap stays below MAXDWORD, because WinHTTP
    // reads both 0 and MAXDWORD as no limit. With 10 seconds left and a fallback of 30000 the
    // result is 10000; a fallback of 0 means there is no other cap.
    DWORD left = now >= deadline ? 1 : static_cast<DWORD>(std::min<uint64_t>(deadline - now, MAXDWORD - 1));
    return fallback == 0 ? left : std::min(left, fallback);
}

bool Expired(uint64_t deadline) { return deadline != 0 && Now() >= deadline; }

} // namespace

// Shared by pointer, so the WinHTTP session stays open until the last Transport using it is gone.
class Session {
public:
    explicit Session(HINTERNET handle) : handle_(handle) {}
    HINTERNET get() const { return handle_.get(); }

private:
    UniqueInternet handle_;
};

std::shared_ptr<Session> OpenSession()
{
    // The system's proxy settings (configured, script or detected) where the system
    // can apply them itself (8.1 and later); before that the user's configured proxy,
    // else the machine's WinHTTP setting.
    HINTERNET handle = WinHttpOpen(L"QbOffice/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    if (handle) return std::make_shared<Session>(handle);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (WinHttpGetIEProxyConfigForCurrentUser(&ie) && ie.lpszProxy && *ie.lpszProxy) {
        handle = WinHttpOpen(L"QbOffice/1.0", WINHTTP_ACCESS_TYPE_NAMED_PROXY, ie.lpszProxy,
                             ie.lpszProxyBypass ? ie.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
    }
    // The system allocated these strings for the caller. They are freed whether or not they were
    // used, but only after WinHttpOpen has read the proxy names.
    if (ie.lpszAutoConfigUrl) GlobalFree(ie.lpszAutoConfigUrl);
    if (ie.lpszProxy) GlobalFree(ie.lpszProxy);
    if (ie.lpszProxyBypass) GlobalFree(ie.lpszProxyBypass);
    if (!handle)
        handle = WinHttpOpen(L"QbOffice/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (!handle) return nullptr;
    return std::make_shared<Session>(handle);
}

bool IsHttpsUrl(std::string_view url)
{
    // The length is tested first because a string_view need not be zero-terminated.
    return url.size() >= 5 && _strnicmp(url.data(), "https", 5) == 0;
}

bool IsAllowedRedirect(std::string_view from, std::string_view to) { return !IsHttpsUrl(from) || IsHttpsUrl(to); }

bool IsValidHeaderLine(std::string_view line)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= ' ' || c >= 0x7f) return false;
    }
    // A line break would start a header of its own and a zero byte would cut the text short, so
    // both are refused anywhere in the line. The explicit length 3 keeps the zero byte in the set.
    return line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The scheme is not part of the key: whether a request is encrypted is set on the request handle,
// not on the connect handle.
struct Transport::Connection {
    std::wstring host;
    int port = 0;
    UniqueInternet handle;
};

Transport::Transport(std::shared_ptr<Session> session) : session_(std::move(session)) {}

// Defined where Connection is complete. Members go in reverse order of declaration, so the connect
// handle closes before this object lets go of its session.
Transport::~Transport() = default;

// The returned handle is borrowed: connection_ owns it, and a call for another host or port closes
// it. WinHttpConnect itself sends nothing, so an unreachable server shows up only when the request
// is sent.
void* Transport::Connect(const std::wstring& host, int port)
{
    // One connect handle per host; WinHTTP keeps the connection behind it alive
    // between requests, so a second request to the same host skips DNS and TCP set-up.
    if (connection_ && connection_->host == host && connection_->port == port) return connection_->handle.get();
    connection_.reset();
    HINTERNET handle = WinHttpConnect(session_->get(), host.c_str(), static_cast<INTERNET_PORT>(port), 0);
    if (!handle) return nullptr;
    connection_ = std::make_unique<Connection>();
    connection_->host = host;
    connection_->port = port;
    connection_->handle.reset(handle);
    return handle;
}

// The response is reset first and filled as the answers arrive, so after an error it may still
// hold the status and headers of the last answer. A null sink is allowed; the body is then read
// and only counted.
TransferError Transport::Perform(const Request& req, Response& response, ResponseSink* sink)
{
    response = Response{};
    for (const auto& line : req.headerLines)
        if (!IsValidHeaderLine(line)) return TransferError::BadRequest;
    if (!req.contentType.empty() && !IsValidHeaderLine("Content-Type: " + req.contentType))
        return TransferError::BadRequest;
    // WinHTTP takes the body size as a DWORD, so a larger one would be truncated by the cast
    // further down.
    if (req.body.size() > MAXDWORD) return TransferError::BadRequest;
    if (!session_) session_ = OpenSession();
    if (!session_) {
        response.systemError = GetLastError();
        return TransferError::Session;
    }

    // Set once, before the loop, so a chain of redirects shares one limit instead of getting a new
    // one at each hop.
    const uint64_t deadline = req.totalTimeoutMs ? Now() + req.totalTimeoutMs : 0;
    std::wstring url = Utf8ToWide(req.url);
    std::wstring method = req.method;
    bool withBody = !req.body.empty() || req.method == L"POST";

    std::wstring fixedHeaders;
    for (const auto& line : req.headerLines) fixedHeaders += Utf8ToWide(line) + L"\r\n";
    // An offset of 0 sends neither header, which asks for the whole file; ifRange is ignored then.
    if (req.rangeFrom > 0) {
        fixedHeaders += L"Range: bytes=" + std::to_wstring(req.rangeFrom) + L"-\r\n";
        if (!req.ifRange.empty()) {
            if (!IsValidHeaderLine("If-Range: " + req.ifRange)) return TransferError::BadRequest;
            fixedHeaders += L"If-Range: " + Utf8ToWide(req.ifRange) + L"\r\n";
        }
    }

    for (int hop = 0;; ++hop) {
        UrlOrigin parts;
        std::wstring path;
        if (!ParseUrlOrigin(url, parts, &path)) return TransferError::BadUrl;
        if (req.allowUrl && !req.allowUrl(WideToUtf8(url))) return TransferError::RefusedUrl;
        if (Expired(deadline)) return TransferError::Timeout;
        HINTERNET connect = static_cast<HINTERNET>(Connect(parts.host, parts.port));
        if (!connect) {
            response.systemError = GetLastError();
            return FromSystemError(response.systemError, TransferError::Connect);
        }
        // Lives for one round only, so it is closed before the next round's Connect may close the
        // connect handle it was opened on.
        UniqueInternet request(WinHttpOpenRequest(connect, method.c_str(), path.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  parts.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request) {
            response.systemError = GetLastError();
            return FromSystemError(response.systemError, TransferError::Send);
        }
        // Redirects are followed here, not by the stack, to bound them and see every answer.
        DWORD feature = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
        bool decompressing = false;
        if (req.decompress) {
            DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
            // Systems without this option make the call fail. The request goes on without
            // decoding, and the result is kept so that the body isn't reported as decoded later.
            decompressing = WinHttpSetOption(request.get(), WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof(flags));
        }
        // A caller's 0 becomes 60000 here. The value applies to name resolution and to connecting
        // separately, and each is cut to the time left: with 10 seconds to go, all four timeouts
        // below are at most 10000.
        DWORD connectMs = Remaining(deadline, req.connectTimeoutMs ? req.connectTimeoutMs : 60000);
        WinHttpSetTimeouts(request.get(), static_cast<int>(connectMs), static_cast<int>(connectMs),
                           static_cast<int>(Remaining(deadline, 30000)),
                           static_cast<int>(Remaining(deadline, 30000)));
        // The wait for the answer's headers has a limit of its own.
        DWORD answerMs = Remaining(deadline, 90000);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerMs, sizeof(answerMs));

        // Rebuilt for each hop because Content-Type must disappear once a POST has turned into a
        // GET.
        std::wstring headers = fixedHeaders;
        if (withBody && !req.contentType.empty()) headers += L"Content-Type: " + Utf8ToWide(req.contentType) + L"\r\n";
        if (!headers.empty() &&
            !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(-1),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return TransferError::BadRequest;

        DWORD bodySize = withBody ? static_cast<DWORD>(req.body.size()) : 0;
        void* bodyData = bodySize ? const_cast<char*>(req.body.data()) : WINHTTP_NO_REQUEST_DATA;
        if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, bodyData, bodySize, bodySize, 0)) {
            response.systemError = GetLastError();
            return FromSystemError(response.systemError, TransferError::Send);
        }
        if (!WinHttpReceiveResponse(request.get(), nullptr)) {
            response.systemError = GetLastError();
            return FromSystemError(response.systemError, TransferError::Receive);
        }

        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return TransferError::Receive;
        response.status = static_cast<int>(status);
        // Appended, not assigned, so the blocks of earlier redirects stay in front of the final
        // one.
        response.headers += WideToUtf8(QueryHeader(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF));
        response.location.clear();
        if (IsRedirect(response.status)) {
            std::wstring target = QueryHeader(request.get(), WINHTTP_QUERY_LOCATION);
            // A redirect status without a Location has nowhere to go and is treated as the final
            // answer.
            if (!target.empty()) {
                std::wstring next = ResolveUrl(url, target);
                // Neither followed nor handed on: whoever follows would leave the secure channel,
                // or the addresses the request may reach.
                if (!next.empty() && !IsAllowedRedirect(WideToUtf8(url), WideToUtf8(next)))
                    return TransferError::InsecureRedirect;
                if (!next.empty() && req.allowUrl && !req.allowUrl(WideToUtf8(next))) return TransferError::RefusedUrl;
                // The answer then goes on to the sink like any other; location stays empty if the
                // target could not be resolved.
                if (!req.followRedirects) {
                    response.location = WideToUtf8(next);
                } else {
                    if (next.empty()) return TransferError::BadUrl;
                    if (hop >= kMaxRedirects) return TransferError::TooManyRedirects;
                    // Browsers' rule: a POST answered by 301/302/303 is repeated as GET.
                    if (response.status == 303 || (method == L"POST" && response.status <= 302)) {
                        // A 303 turns whatever method was used into GET, while 301 and 302 change
                        // only POST. 307 and 308 repeat the method and body unchanged.
                        method = L"GET";
                        withBody = false;
                    }
                    url = next;
                    continue;
                }
            }
        }
        response.contentLength = ParseLength(QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH));
        // Only a 206 has a start worth reading. For other statuses it stays -1, so a sink can tell
        // a resumed body from a whole one before writing.
        response.rangeStart = response.status == 206
            ? ParseRangeStart(QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_RANGE)) : -1;
        // Both conditions count: decoding must have been switched on and the answer must name an
        // encoding. The length check after the body depends on this.
        response.decoded = decompressing && !QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_ENCODING).empty();
        response.etag = WideToUtf8(QueryHeader(request.get(), WINHTTP_QUERY_ETAG));
        response.lastModified = WideToUtf8(QueryHeader(request.get(), WINHTTP_QUERY_LAST_MODIFIED));
        if (sink && !sink->OnResponse(response)) return TransferError::Aborted;
        if (!req.readBody || method == L"HEAD") return TransferError::None;
        // The caller can lower the 1 MiB read size but not raise it. Under a deadline 64 KiB is
        // the ceiling, so a request for 16 KiB stays at 16 KiB and the default drops to 64 KiB.
        uint32_t readSize = req.readSize > 0 ? std::min<uint32_t>(req.readSize, kReadSize) : kReadSize;
        if (deadline) readSize = std::min(readSize, kTimedReadSize);
        return ReadBody(request.get(), response, sink, deadline, readSize);
    }
}

TransferError Transport::ReadBody(void* handle, Response& response, ResponseSink* sink, uint64_t deadline,
                                  uint32_t readSize)
{
    HINTERNET request = static_cast<HINTERNET>(handle);
    // Grows but never shrinks, so later requests with the same or a smaller read size allocate
    // nothing.
    if (buffer_.size() < readSize) buffer_.resize(readSize);
    for (;;) {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) return TransferError::Aborted;
        if (deadline) {
            if (Expired(deadline)) return TransferError::Timeout;
            // Set again before each read, so a stalled server can hold a read no longer than the
            // time left, not the 30 seconds set at the start.
            DWORD ms = Remaining(deadline, 0);
            WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
        }
        DWORD got = 0;
        if (!WinHttpReadData(request, buffer_.data(), readSize, &got)) {
            response.systemError = GetLastError();
            return FromSystemError(response.systemError, TransferError::Receive);
        }
        if (got == 0) break;
        // Counted before the sink is asked, so a piece the sink rejects is included.
        response.received += got;
        // The sink must use or copy the bytes during the call, because the next read overwrites
        // the buffer.
        if (sink && !sink->OnData(buffer_.data(), got)) return TransferError::Aborted;
    }
    // A body that stops short of its announced length was cut off.
    if (!response.decoded && response.contentLength >= 0 && response.received < response.contentLength)
        return TransferError::Receive;
    // With 1000 bytes announced and 600 received, the check above has already failed. A decoded
    // body can't be compared with its compressed length, and without a length there is nothing to
    // compare, so in those cases a read of 0 bytes alone marks the end.
    return TransferError::None;
}

} // namespace qb::http
