#pragma once
// Whether a call that reached the reserved address may reach the program:
// decided from what the engine knows of the request and of the view's
// top-level document, never from what the page says about itself.
#include <string>

#include "webengine/TrustedOrigins.h"

namespace qbwke {

// What the engine reports about one paused request to the reserved address.
struct BridgeRequest {
    bool topFrame = false;       // made in the view's top-level frame
    std::string method;
    bool keyMatches = false;     // the body carries the key only the bridge script knows
    bool hasOrigin = false;      // the engine's Origin header, which no page can set
    std::string origin;
};

// The top-level document the view last committed, as the engine reported it.
struct CommittedDocument {
    std::string loaderId;  // empty: the view's first, blank document
    std::string url;
    std::string origin;    // the engine's security origin, "://" when opaque
    bool errorPage = false;  // our page in place of a document that failed
};

// Whether the document may reach the program: a top-level document of a
// trusted web origin (not sandboxed), or one the program loaded itself
// without a web address (`programsOwn`).
bool IsTrustedDocument(const CommittedDocument& document, bool programsOwn, const TrustedOrigins& trusted);

// Why the call is refused ("frame", "method", "no-origin", "untrusted",
// "other-document", "key"), or empty when it may be answered. The error
// pages (ours and the engine's) never reach the program, whoever loaded them.
// Documents with a web address need a trusted origin, and the request must
// come from that origin; documents without one (about:, data:, file:) are
// trusted only when the program loaded them itself (`programsOwn`), and
// then the request must come from an opaque origin too.
std::string BridgeRefusal(const BridgeRequest& request, const CommittedDocument& document, bool programsOwn,
                          const TrustedOrigins& trusted);

} // namespace qbwke
