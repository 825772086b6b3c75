#pragma once
// The page a view shows in place of a top-level document that failed: the
// reason in the program's language and a link that loads the address again.
#include <string>

namespace qbwke {

// Why a document failed, for a person: from the engine's network error name
// ("ConnectionRefused"; "FileNotFound" for a local file that cannot be read)
// or, when that is empty, the HTTP status.
std::wstring FailureText(const std::string& errorReason, int status);

// The technical reason the program's listener hears ("HTTP 500", "ConnectionRefused").
std::wstring FailureCode(const std::string& errorReason, int status);

// The error page as UTF-8 HTML, served at the failed address: `url` as the
// program names it, `engineUrl` as the engine does (they differ for local
// files under Wine), which the retry link loads again. Everything from outside
// is escaped; the page carries no script and its policy lets none run.
std::string ErrorPageHtml(const std::wstring& url, const std::wstring& text, const std::wstring& code,
                          const std::wstring& engineUrl);

// The policy served with the error page.
constexpr char kErrorPagePolicy[] = "default-src 'none'; style-src 'unsafe-inline'";

// Whether an answer with this type and disposition is a download rather than
// a page the engine shows.
bool IsDownloadResponse(const std::string& contentType, const std::string& disposition);

} // namespace qbwke
