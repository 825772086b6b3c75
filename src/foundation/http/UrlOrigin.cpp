/*
 * Turns a web address into scheme, host and port through WinHttpCrackUrl, and builds the origin
 * text, the comparison and the installer check on that one parse. The other functions call
 * ParseUrlOrigin and take its false as "no origin", so a malformed address matches nothing, not
 * even itself.
 */
#include "foundation/http/UrlOrigin.h"

#include <windows.h>
#include <winhttp.h>

#include "foundation/Text.h"

namespace qb::http {

bool ParseUrlOrigin(std::wstring_view url, UrlOrigin& origin, std::wstring* pathAndQuery)
{
    if (url.empty() || url.size() > 0xFFFF || url.find(L'\0') != std::wstring_view::npos) return false;
    const std::wstring text(url);
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof(c);
    // A length of -1 beside a null pointer makes the cracker return pointers into `text` instead
    // of copying, so `text` must stay alive and unchanged while `c` is read.
    c.dwSchemeLength = static_cast<DWORD>(-1);
    c.dwHostNameLength = static_cast<DWORD>(-1);
    c.dwUrlPathLength = static_cast<DWORD>(-1);
    c.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &c)) return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!c.lpszHostName || c.dwHostNameLength == 0) return false;
    // `origin` is written only from here on, so a refused address leaves the caller's value as it
    // was.
    origin.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    origin.host = qb::ToLower(std::wstring(c.lpszHostName, c.dwHostNameLength));
    origin.port = c.nPort;
    if (pathAndQuery) {
        pathAndQuery->assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.lpszUrlPath ? c.dwUrlPathLength : 0);
        if (c.lpszExtraInfo) pathAndQuery->append(c.lpszExtraInfo, c.dwExtraInfoLength);
        // An empty path with the query "?x=1" becomes "/?x=1".
        if (pathAndQuery->empty() || (*pathAndQuery)[0] != L'/') pathAndQuery->insert(0, L"/");
    }
    return true;
}

std::wstring OriginOf(std::wstring_view url)
{
    UrlOrigin origin;
    if (!ParseUrlOrigin(url, origin)) return {};
    return (origin.secure ? L"https://" : L"http://") + origin.host + L":" + std::to_wstring(origin.port);
}

bool IsSameOrigin(std::wstring_view a, std::wstring_view b)
{
    UrlOrigin first, second;
    return ParseUrlOrigin(a, first) && ParseUrlOrigin(b, second) && first.secure == second.secure &&
           first.port == second.port && first.host == second.host;
}

bool IsAllowedInstallerUrl(std::string_view url, const std::wstring& trustedOrigin)
{
    const std::wstring wide = qb::Utf8ToWide(std::string(url));
    UrlOrigin origin;
    if (!ParseUrlOrigin(wide, origin)) return false;
    return origin.secure || (!trustedOrigin.empty() && IsSameOrigin(wide, trustedOrigin));
}

} // namespace qb::http
