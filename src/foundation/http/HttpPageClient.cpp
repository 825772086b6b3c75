/*
 * Runs one request from the client's public fields and gathers the answer in Body. Perform clears
 * the last result, checks the limits, builds a multipart body when there are form fields, and
 * passes the request to a transport it creates on first use. The transport pushes the answer back
 * through a sink that appends straight into Body, so whatever arrived before a failure stays
 * there.
 */
#include "foundation/http/HttpPageClient.h"

#include <windows.h>

#include <random>

#include "foundation/http/HttpTransport.h"

namespace qb::http {
namespace {

class BodyCollector : public ResponseSink {
public:
    BodyCollector(std::vector<char>& body, bool includeHeaders) : body_(body), includeHeaders_(includeHeaders) {}
    bool OnResponse(const Response& response) override
    {
        if (includeHeaders_) body_.insert(body_.end(), response.headers.begin(), response.headers.end());
        return true;
    }
    bool OnData(const char* data, size_t size) override
    {
        body_.insert(body_.end(), data, data + size);
        return true;
    }

private:
    std::vector<char>& body_;
    bool includeHeaders_;
};

std::string RandomBoundary()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device() ^ GetTickCount64());
    std::string boundary = "----QbFormBoundary";
    for (int i = 0; i < 24; ++i) boundary += digits[random() & 15];
    return boundary;
}

} // namespace

bool BuildMultipartForm(const std::vector<std::pair<std::string, std::string>>& fields, std::string& boundary,
                        std::string& body)
{
    // The set is built with its length, 4, because a plain literal would stop before its zero
    // byte.
    for (const auto& [name, value] : fields)
        if (name.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos) return false;
    // A boundary that occurs inside a value would end that part early.
    for (int tries = 0;; ++tries) {
        boundary = RandomBoundary();
        bool clash = false;
        for (const auto& [name, value] : fields) clash = clash || value.find(boundary) != std::string::npos;
        if (!clash) break;
        // Gives up on the tenth clash (tries 0 to 9); body is still untouched then, boundary is
        // not.
        if (tries > 8) return false;
    }
    body.clear();
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return true;
}

} // namespace qb::http

// Defined here, like the destructor, because the unique_ptr member needs the complete Transport,
// which the header only declares.
CHttpPageClient::CHttpPageClient() = default;

CHttpPageClient::~CHttpPageClient() = default;

bool CHttpPageClient::Perform(const std::string& url)
{
    using namespace qb::http;
    Succeeded = false;
    Body.clear();
    // The time limits are the common options: nonsense values end the request.
    if (NumericOption1 < 0 || NumericOption2 < 0 || NumericOption1 > 86400 || NumericOption2 > 86400) return false;

    Request request;
    request.url = url;
    request.headerLines = HeaderLines;
    request.followRedirects = true;
    request.decompress = true;
    // The check above keeps this at 86,400,000 at most, which fits 32 bits. Zero passes too: the
    // transport then allows 60 seconds for connecting, and a zero NumericOption2 means no overall
    // limit.
    request.connectTimeoutMs = static_cast<uint32_t>(NumericOption1) * 1000;
    request.totalTimeoutMs = static_cast<uint32_t>(NumericOption2) * 1000;
    // Declared outside the block below because request.body is only a view of it and is read
    // during Perform.
    std::string form;
    if (!FormFields.empty()) {
        std::string boundary;
        if (!BuildMultipartForm(FormFields, boundary, form)) return false;
        request.method = L"POST";
        request.contentType = "multipart/form-data; boundary=" + boundary;
        request.body = form;
    }

    if (!transport_) transport_ = std::make_unique<Transport>();
    BodyCollector collector(Body, IncludeHeaders);
    Response response;
    TransferError error = transport_->Perform(request, response, &collector);
    // A complete 404 page makes this false, yet stays in Body.
    Succeeded = error == TransferError::None && response.status == 200;
    return Succeeded;
}
