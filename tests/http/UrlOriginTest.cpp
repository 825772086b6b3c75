// Where an installer may come from: https, or the origin of the page that
// handed the catalogue over, as the system's URL cracker reads addresses.
#include <gtest/gtest.h>

#include "foundation/http/UrlOrigin.h"

using qb::http::IsAllowedInstallerUrl;
using qb::http::IsSameOrigin;
using qb::http::OriginOf;

TEST(UrlOrigin, SchemeHostAndPortMakeTheOriginWithDefaultPortsFilledIn)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"http://h", L"http://H:80/x?y#z", true},
        {L"https://h/", L"https://h:443/a/b", true},
        {L"http://user:secret@h/", L"http://h", true},
        {L"http://h:80", L"https://h:443", false},
        {L"http://h", L"https://h", false},
        {L"http://h", L"http://h:8080", false},
        {L"http://a.h", L"http://h", false},
        {L"http://h.", L"http://h", false},
        {L"http://127.0.0.1:8080@evil.example/", L"http://127.0.0.1:8080", false},
        {L"http://127.0.0.1", L"http://localhost", false},
        {L"about:blank", L"about:blank", false},
        {L"", L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.same, IsSameOrigin(c.a, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(L"http://h:80", OriginOf(L"http://H/x?y"));
    EXPECT_EQ(L"https://h:8443", OriginOf(L"https://h:8443"));
    EXPECT_EQ(L"", OriginOf(L"about:blank"));
    EXPECT_EQ(L"", OriginOf(L"file:///C:/page.html"));
}

TEST(UrlOrigin, InstallersComeOverHttpsOrFromTheTrustedOrigin)
{
    const std::wstring trusted = L"http://127.0.0.1:8080";
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://downloads.example/setup.exe", true},
        {"HTTPS://downloads.example:4443/setup.exe?1", true},
        {"http://127.0.0.1:8080/setup.exe?12345", true},
        {"http://127.0.0.1:8081/setup.exe", false},
        {"http://localhost:8080/setup.exe", false},
        {"http://downloads.example/setup.exe", false},
        {"http://127.0.0.1:8080@evil.example/setup.exe", false},
        {"ftp://127.0.0.1:8080/setup.exe", false},
        {"file:///C:/Windows/setup.exe", false},
        {"\\\\127.0.0.1\\share\\setup.exe", false},
        {"C:\\setup.exe", false},
        {"/setup.exe", false},
        {"setup.exe", false},
        {"//127.0.0.1:8080/setup.exe", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.allowed, IsAllowedInstallerUrl(c.url, trusted)) << c.url;
    // A page without a web origin vouches for nothing: https only.
    EXPECT_FALSE(IsAllowedInstallerUrl("http://127.0.0.1:8080/setup.exe", L""));
    EXPECT_TRUE(IsAllowedInstallerUrl("https://127.0.0.1:8080/setup.exe", L""));
    // An https page does not vouch for its host's plain http.
    EXPECT_FALSE(IsAllowedInstallerUrl("http://vendor.example/setup.exe", L"https://vendor.example:443"));
}
