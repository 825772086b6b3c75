#include "webengine/BridgeGuard.h"

namespace qbwke {
namespace {

bool HasWebScheme(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scheme == "http" || scheme == "https";
}

} // namespace

std::string BridgeRefusal(const BridgeRequest& request, const CommittedDocument& document, bool programsOwn,
                          const TrustedOrigins& trusted)
{
    if (!request.topFrame) return "frame";
    if (request.method != "POST") return "method";
    if (!request.hasOrigin) return "no-origin";
    // A failed address, trusted or the program's own, gives its error page nothing.
    if (document.errorPage || document.url.rfind("chrome-error:", 0) == 0) return "untrusted";
    if (HasWebScheme(document.url)) {
        // A sandboxed page of a trusted address has an opaque origin: not trusted.
        std::string origin = WebOriginOf(document.origin);
        if (origin.empty() || origin != WebOriginOf(document.url) || !trusted.Contains(origin)) return "untrusted";
        if (WebOriginOf(request.origin) != origin) return "other-document";
    } else {
        // about:blank opened by a page inherits that page's origin: only the
        // program's own loads count here.
        if (!programsOwn) return "untrusted";
        if (request.origin != "null") return "other-document";
    }
    return request.keyMatches ? std::string() : std::string("key");
}

} // namespace qbwke
