#pragma once
// The one place that talks to the system's HTTP stack (WinHTTP). The client
// classes describe a request and consume the answer through this small
// interface, so none of them holds a WinHTTP handle.
//
// Certificates are always verified for https, and an https answer is never
// followed to a plain http address: there is no switch to turn either off,
// because what we download runs elevated.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qb::http {

enum class TransferError {
    None = 0,
    BadUrl,            // not an http(s) URL
    BadRequest,        // a header line or form field that would break the request
    Session,           // the HTTP stack could not be opened
    Connect,           // name resolution or connection refused
    Certificate,       // the server's certificate did not verify
    Send,
    Receive,           // connection lost, or the body ended before its length
    Timeout,
    TooManyRedirects,
    InsecureRedirect,  // an https answer pointed to a plain http address
    RefusedUrl,        // the address, or a redirect's target, is not one the request allows
    Aborted,           // the sink or the cancel flag stopped the transfer
};

struct Request {
    std::wstring method = L"GET";
    std::string url;
    std::vector<std::string> headerLines;  // "Name: value", without line ends
    std::string contentType;               // sent with a body
    std::string_view body;                 // request body; must outlive Perform
    bool followRedirects = false;
    // When set, every address the request would reach (the first and each
    // redirect's target, followed or not) must pass it; the transport asks
    // before it connects, so a refused address is sent nothing.
    std::function<bool(std::string_view url)> allowUrl;
    bool readBody = true;                  // false: stop after the answer's headers
    bool decompress = false;               // ask for and decode gzip/deflate
    int64_t rangeFrom = 0;                 // > 0: ask for the bytes from this offset on
    // With rangeFrom: the version (validator) of the file the earlier bytes came
    // from; a server whose file is another version answers with the whole of it.
    std::string ifRange;
    uint32_t connectTimeoutMs = 0;         // 0: the stack's default
    uint32_t totalTimeoutMs = 0;           // 0: no limit for the whole request
    // Bytes asked for per read of the body; 0: large reads, the fastest. A read
    // returns only when it is full or the body ends, so a caller that shows
    // progress asks for smaller ones.
    uint32_t readSize = 0;
};

struct Response {
    int status = 0;
    int64_t contentLength = -1;   // -1: the answer gave none
    int64_t rangeStart = -1;      // first byte of a partial (206) answer
    bool decoded = false;         // the stack decoded a compressed body
    std::string etag;             // of the final answer, as sent (quotes included)
    std::string lastModified;     // of the final answer
    std::string location;         // absolute target of a redirect that was not followed
    std::string headers;          // raw header blocks of every answer, in order
    int64_t received = 0;         // body bytes handed to the sink
    unsigned long systemError = 0;
};

class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // The final answer's status and headers are known; false stops the transfer.
    virtual bool OnResponse(const Response&) { return true; }
    // A piece of the body; false stops the transfer.
    virtual bool OnData(const char* data, size_t size) = 0;
};

// A WinHTTP session: its connection pool is shared by every Transport made on it.
class Session;
std::shared_ptr<Session> OpenSession();

// Runs requests one after another; keeps its host's connection between them.
class Transport {
public:
    // A null session opens a private one on first use.
    explicit Transport(std::shared_ptr<Session> session = nullptr);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    TransferError Perform(const Request& request, Response& response, ResponseSink* sink);
    // When set, the flag is polled between reads; true stops the transfer.
    void SetCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

private:
    struct Connection;
    void* Connect(const std::wstring& host, int port);
    TransferError ReadBody(void* request, Response& response, ResponseSink* sink, uint64_t deadline,
                           uint32_t readSize);

    std::shared_ptr<Session> session_;
    std::unique_ptr<Connection> connection_;
    std::vector<char> buffer_;  // allocated once, reused for every read
    const std::atomic<bool>* cancel_ = nullptr;
};

// True when the URL's first five characters are "https", in any case.
bool IsHttpsUrl(std::string_view url);
// A redirect from `from` to `to` may be followed: never from https to anything
// but https (the transport refuses it with InsecureRedirect).
bool IsAllowedRedirect(std::string_view from, std::string_view to);
// A header line that can be sent as it stands: "Name: value", no line breaks.
bool IsValidHeaderLine(std::string_view line);

} // namespace qb::http
