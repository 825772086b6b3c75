/*
 * Reduces web addresses to one spelling of their origin, so that trust is decided by plain string
 * comparison. WebOriginOf takes off scheme, host and port in turn and returns an empty string at
 * the first part it does not accept. Set passes each entry through it, while Contains compares its
 * argument as it stands, so callers must bring that to the same form first.
 */
#include "webengine/TrustedOrigins.h"

#include <algorithm>

namespace qbwke {
namespace {

// Works on ASCII only, so the result does not depend on the locale and bytes above 127 pass
// through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHostChar(char c)
{
    // Capitals are refused here, so the authority must be lowered before this check. Bytes outside
    // ASCII fail too: an international name has to come in its "xn--" form.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Char(char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.'; }

} // namespace

std::string WebOriginOf(const std::string& address)
{
    std::string scheme;
    size_t rest = 0;
    for (const char* candidate : {"http://", "https://"}) {
        size_t n = std::char_traits<char>::length(candidate);
        if (address.size() < n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = Lower(address[i]) == candidate[i];
        if (same) {
            scheme.assign(candidate, n - 3);
            rest = n;
        }
    }
    if (scheme.empty()) return {};
    size_t end = address.find_first_of("/?#", rest);
    std::string authority = address.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
    // Names in the address are no part of an origin, and a page never has them in one.
    if (authority.empty() || authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos)
        return {};
    std::transform(authority.begin(), authority.end(), authority.begin(), Lower);

    std::string host, port;
    if (authority[0] == '[') {
        size_t close = authority.find(']');
        // In "[]" the bracket closes at index 1, so a value below 2 means there is no address
        // inside.
        if (close == std::string::npos || close < 2) return {};
        host = authority.substr(0, close + 1);
        if (!std::all_of(host.begin() + 1, host.end() - 1, IsIpv6Char)) return {};
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            // Only a port may follow the bracket: "[::1]8080" and "[::1]:" are both refused.
            if (after[0] != ':' || after.size() == 1) return {};
            port = after.substr(1);
        }
    } else {
        size_t colon = authority.find(':');
        // Without a colon this takes the whole authority, as npos reaches to the end. With two
        // colons, as in "a:1:2", the port becomes "1:2" and fails the digit check below.
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return {};
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return {};
    }
    if (!port.empty()) {
        // Five digits keep the value under 100000, so the sum cannot overflow before the range
        // check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        unsigned long value = 0;
        for (char c : port) value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value == 0 || value > 65535) return {};
        port = std::to_string(value);  // "080" is port 80
        if ((scheme == "http" && value == 80) || (scheme == "https" && value == 443)) port.clear();
    }
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

bool TrustedOrigins::Set(const std::vector<std::string>& entries)
{
    std::vector<std::string> origins;
    for (const std::string& entry : entries) {
        std::string origin = WebOriginOf(entry);
        if (origin.empty()) {
            origins_.clear();
            return false;
        }
        if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
    }
    // The new list was built aside and takes over only when every entry has passed. An empty list
    // passes too, and then nothing is trusted.
    origins_ = std::move(origins);
    return true;
}

bool TrustedOrigins::Contains(const std::string& origin) const
{
    return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

} // namespace qbwke
