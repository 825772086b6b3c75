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

bool IsTrustedDocument(const CommittedDocument& document, bool programsOwn, const TrustedOrigins& trusted)
{
    // A failed address, trusted or the program's own, gives its error page nothing.
    if (document.errorPage || document.url.rfind("chrome-error:", 0) == 0) return false;
    if (HasWebScheme(document.url)) {
        // A sandboxed page of a trusted address has an opaque origin: not trusted.
        std::string origin = WebOriginOf(document.origin);
        return !origin.empty() && origin == WebOriginOf(document.url) && trusted.Contains(origin);
    }
    // about:blank opened by a page inherits that page's origin: only the
    // program's own loads count here.
    return programsOwn;
}

std::string BridgeRefusal(const BridgeRequest& request, const CommittedDocument& document, bool programsOwn,
                          const TrustedOrigins& trusted)
{
    if (!request.topFrame) return "frame";
    if (request.method != "POST") return "method";
    if (!request.hasOrigin) return "no-origin";
    if (!IsTrustedDocument(document, programsOwn, trusted)) return "untrusted";
    if (HasWebScheme(document.url)) {
        if (WebOriginOf(request.origin) != WebOriginOf(document.origin)) return "other-document";
    } else if (request.origin != "null") {
        return "other-document";
    }
    return request.keyMatches ? std::string() : std::string("key");
}

} // namespace qbwke
