#pragma once
// The origin of a web address (scheme, host and port) as the system's URL
// cracker reads it: the same reading the transport connects by, so what is
// compared here is what would be reached.
#include <string>
#include <string_view>

namespace qb::http {

struct UrlOrigin {
    bool secure = false;  // https
    std::wstring host;    // lower case, as written (no name resolution)
    int port = 0;         // the scheme's default when the address names none
};

// False for anything but an absolute http or https address with a host:
// other schemes, UNC and file paths, relative or malformed addresses. With
// `pathAndQuery`, also what a request for it asks for ("/" at least).
bool ParseUrlOrigin(std::wstring_view url, UrlOrigin& origin, std::wstring* pathAndQuery = nullptr);
// "http://host:port"; empty when `url` has no origin.
std::wstring OriginOf(std::wstring_view url);
// Same scheme, host and port; "http://h" and "http://H:80/x" are one origin.
bool IsSameOrigin(std::wstring_view a, std::wstring_view b);

// An address an installer may be fetched from: https (certificates are
// always checked), or an address of `trustedOrigin` (the page that handed it
// over). An empty trusted origin allows https only.
bool IsAllowedInstallerUrl(std::string_view url, const std::wstring& trustedOrigin);

} // namespace qb::http
