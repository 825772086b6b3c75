#pragma once
// A one-shot HTTP(S) request whose answer is collected in memory; for small
// service calls. Redirects are followed; certificates are verified.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qb::http {
class Transport;
}

class CHttpPageClient {
public:
    CHttpPageClient();
    virtual ~CHttpPageClient();
    CHttpPageClient(const CHttpPageClient&) = delete;
    CHttpPageClient& operator=(const CHttpPageClient&) = delete;

    // Runs one request synchronously: a multipart form POST when FormFields is
    // non-empty, else a GET. True only for a complete transfer answered with 200.
    bool Perform(const std::string& url);
    const std::vector<char>& GetBody() const { return Body; }

    std::vector<std::pair<std::string, std::string>> FormFields;
    std::vector<std::string> HeaderLines;  // "Name: value"
    int NumericOption1 = 60;               // seconds allowed for connecting
    int NumericOption2 = 600;              // seconds allowed for the whole request
    bool IncludeHeaders = false;           // put the answers' header blocks before the body
    bool Succeeded = false;
    std::vector<char> Body;

private:
    // Kept between requests so that a second request reuses the connection.
    std::unique_ptr<qb::http::Transport> transport_;
};

namespace qb::http {
// The body of a multipart/form-data request and its boundary; false when a
// field name cannot be sent (quote, line break or zero byte in it).
bool BuildMultipartForm(const std::vector<std::pair<std::string, std::string>>& fields, std::string& boundary,
                        std::string& body);
} // namespace qb::http
