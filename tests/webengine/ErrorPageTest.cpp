// The error page's text and the test that tells a download from a page.
#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "webengine/ErrorPage.h"

using namespace qbwke;

// The address holds a double quote, angle brackets, an ampersand and apostrophes, the characters
// that could end an attribute or open a tag.
TEST(ErrorPage, EscapesTheAddressAndReasonAndCarriesNoScript)
{
    std::wstring url = L"http://a.test/x?\"><script>alert(1)</script>&q='1'";
    std::string html = ErrorPageHtml(url, L"<b>reason</b>", L"HTTP 500", url);
    // Searched without the closing bracket, so a script tag with attributes would be found too,
    // whether it came from the address or from the page's own markup.
    EXPECT_EQ(std::string::npos, html.find("<script")) << html;
    EXPECT_EQ(std::string::npos, html.find("<b>"));
    // The whole attribute is compared: a quote left as it was would close href early, and `&q=`
    // must become `&amp;q=`.
    EXPECT_NE(std::string::npos, html.find("href=\"http://a.test/x?&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;q=&#39;1&#39;\""));
    EXPECT_NE(std::string::npos, html.find("&lt;b&gt;reason&lt;/b&gt;"));
    EXPECT_NE(std::string::npos, std::string(kErrorPagePolicy).find("default-src 'none'"));
}

TEST(ErrorPage, ReasonsInThePeoplesLanguage)
{
    // Two kinds of failure: a server that answered gives a status and no error name, while a load
    // without an answer gives a name and status 0. The code is then "HTTP 404" or the bare name.
    struct Case {
        const char* error;
        int status;
        const wchar_t* text;
        const wchar_t* code;
    } cases[] = {
        {"", 500, L"\u670d\u52a1\u5668\u51fa\u9519\uff08HTTP 500\uff09", L"HTTP 500"},
        {"", 404, L"\u627e\u4e0d\u5230\u6b64\u9875\u9762\uff08HTTP 404\uff09", L"HTTP 404"},
        {"", 403, L"\u670d\u52a1\u5668\u62d2\u7edd\u4e86\u8bf7\u6c42\uff08HTTP 403\uff09", L"HTTP 403"},
        {"ConnectionRefused", 0, L"\u670d\u52a1\u5668\u62d2\u7edd\u4e86\u8fde\u63a5", L"ConnectionRefused"},
        {"NameNotResolved", 0, L"\u627e\u4e0d\u5230\u670d\u52a1\u5668\u7684\u5730\u5740", L"NameNotResolved"},
        {"FileNotFound", 0, L"\u627e\u4e0d\u5230\u6b64\u6587\u4ef6", L"FileNotFound"},
        {"Failed", 0, L"\u7f51\u7edc\u9519\u8bef\uff0c\u670d\u52a1\u5668\u6ca1\u6709\u6b63\u5e38\u5e94\u7b54", L"Failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.text), FailureText(c.error, c.status)) << c.error << c.status;
        EXPECT_EQ(std::wstring(c.code), FailureCode(c.error, c.status));
    }
}

// An attachment disposition makes a download of any type, even text/html, whatever its case or the
// spaces around it. Otherwise the type decides: zip, octet-stream and PDF are downloads, while
// JSON, RSS, SVG and video stay pages. An empty or malformed type is a page as well.
TEST(ErrorPage, DownloadsAreAttachmentsAndTypesNoPageShows)
{
    struct Case {
        const char* type;
        const char* disposition;
        bool download;
    } cases[] = {
        {"text/html; charset=utf-8", "", false},
        {"text/plain", "attachment; filename=\"a.txt\"", true},
        {"text/html", " Attachment ;filename=x", true},
        {"text/html", "inline", false},
        {"application/zip", "", true},
        {"application/octet-stream", "", true},
        {"application/pdf", "", true},
        {"APPLICATION/JSON", "", false},
        {"image/svg+xml", "", false},
        {"application/rss+xml", "", false},
        {"video/mp4", "", false},
        {"", "", false},
        {"nonsense", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.download, IsDownloadResponse(c.type, c.disposition)) << c.type << " " << c.disposition;
}
