// Which origins the engine trusts and which calls of pages reach the
// program, decided from what the engine reports of a request and of the
// document shown.
#include <gtest/gtest.h>

#include "webengine/BridgeGuard.h"
#include "webengine/TrustedOrigins.h"

using namespace qbwke;

TEST(WebOrigin, AddressesAndOriginsGiveTheFormTheEngineWrites)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/office/index.html?x=1#top", "http://127.0.0.1:8080"},
        {"HTTPS://Office.Quorbalin.COM/", "https://office.quorbalin.com"},
        {"http://office.quorbalin.com:80/a", "http://office.quorbalin.com"},
        {"https://office.quorbalin.com:443", "https://office.quorbalin.com"},
        {"https://office.quorbalin.com:80", "https://office.quorbalin.com:80"},
        {"http://localhost:080", "http://localhost"},
        {"http://localhost:08080", "http://localhost:8080"},
        {"http://[::1]:9000/x", "http://[::1]:9000"},
        {"http://host?q", "http://host"},
        // Not web origins.
        {"null", ""},
        {"://", ""},
        {"file:///C:/page.html", ""},
        {"data:text/html,x", ""},
        {"about:blank", ""},
        {"ftp://127.0.0.1", ""},
        {"127.0.0.1:8080", ""},
        {"http://", ""},
        {"http:///path", ""},
        {"http://user@127.0.0.1:8080", ""},
        {"http://127.0.0.1:8080@evil.example", ""},
        {"http://127.0.0.1:", ""},
        {"http://127.0.0.1:0", ""},
        {"http://127.0.0.1:65536", ""},
        {"http://127.0.0.1:8o", ""},
        {"http://a b", ""},
        {"http://ex\xC3\xA4mple.com", ""},
        {"http://[::1", ""},
        {"http://[::1]x", ""},
        {"http:\\\\host", ""},
    };
    for (const auto& [address, origin] : cases) EXPECT_EQ(origin, WebOriginOf(address)) << address;
}

TEST(TrustedOriginList, ABadEntryTrustsNothing)
{
    TrustedOrigins trusted;
    EXPECT_FALSE(trusted.Contains("http://127.0.0.1:8080")) << "nothing before a list is given";
    ASSERT_TRUE(trusted.Set({"http://127.0.0.1:8080/office/index.html", "https://office.quorbalin.com"}));
    EXPECT_TRUE(trusted.Contains("http://127.0.0.1:8080"));
    EXPECT_TRUE(trusted.Contains("https://office.quorbalin.com"));
    EXPECT_FALSE(trusted.Contains("http://127.0.0.1:8081")) << "another port";
    EXPECT_FALSE(trusted.Contains("http://localhost:8080")) << "another host name for the same machine";
    EXPECT_FALSE(trusted.Contains("http://office.quorbalin.com")) << "another scheme";
    EXPECT_FALSE(trusted.Contains("https://www.office.quorbalin.com")) << "a subdomain";
    EXPECT_FALSE(trusted.Contains(""));

    EXPECT_FALSE(trusted.Set({"http://127.0.0.1:8080", "file:///C:/"}));
    EXPECT_TRUE(trusted.List().empty());
    EXPECT_FALSE(trusted.Contains("http://127.0.0.1:8080"));
    ASSERT_TRUE(trusted.Set({"http://a", "HTTP://A:80/"}));
    EXPECT_EQ(1u, trusted.List().size()) << "one entry per origin";
    EXPECT_TRUE(trusted.Set({}));
    EXPECT_TRUE(trusted.List().empty());
}

TEST(BridgeGuard, OnlyTheTrustedOrProgramsOwnTopLevelDocumentIsAnswered)
{
    TrustedOrigins trusted;
    ASSERT_TRUE(trusted.Set({"http://127.0.0.1:8080"}));
    const BridgeRequest home{true, "POST", true, true, "http://127.0.0.1:8080"};
    const CommittedDocument homeDocument{"L1", "http://127.0.0.1:8080/office/index.html", "http://127.0.0.1:8080"};
    const BridgeRequest opaque{true, "POST", true, true, "null"};
    struct Case {
        const char* what;
        BridgeRequest request;
        CommittedDocument document;
        bool programsOwn;
        const char* refusal;
    } cases[] = {
        {"the home page", home, homeDocument, false, ""},
        {"the home page the program loaded", home, homeDocument, true, ""},
        {"a frame of it", {false, "POST", true, true, "http://127.0.0.1:8080"}, homeDocument, false, "frame"},
        {"a GET", {true, "GET", true, true, "http://127.0.0.1:8080"}, homeDocument, false, "method"},
        {"a request without the key (hand-written, a worker's)", {true, "POST", false, true, "http://127.0.0.1:8080"},
         homeDocument, false, "key"},
        {"no Origin header", {true, "POST", true, false, ""}, homeDocument, false, "no-origin"},
        {"another site", {true, "POST", true, true, "http://localhost:8080"},
         {"L2", "http://localhost:8080/", "http://localhost:8080"}, false, "untrusted"},
        {"another port", {true, "POST", true, true, "http://127.0.0.1:8081"},
         {"L2", "http://127.0.0.1:8081/", "http://127.0.0.1:8081"}, true, "untrusted"},
        {"a sandboxed page of the trusted origin", opaque, {"L2", "http://127.0.0.1:8080/s", "://"}, false, "untrusted"},
        {"a request of another document than the one shown", {true, "POST", true, true, "http://localhost:8080"},
         homeDocument, false, "other-document"},
        {"the view's first blank page", opaque, {"", "about:blank", "://"}, true, ""},
        {"a data page the program loaded", opaque, {"L3", "data:text/html,x", "://"}, true, ""},
        {"a file the program loaded", opaque, {"L3", "file:///C:/page.html", "file://"}, true, ""},
        {"a blank page a page opened", {true, "POST", true, true, "http://127.0.0.1:8080"},
         {"L4", "about:blank", "://"}, false, "untrusted"},
        {"a file page a page opened", opaque, {"L4", "file:///C:/other.html", "file://"}, false, "untrusted"},
        {"the program's blank page, asked by a web origin", home, {"L3", "about:blank", "://"}, true, "other-document"},
        {"our error page at the trusted address", home,
         {"L5", "http://127.0.0.1:8080/office/index.html", "http://127.0.0.1:8080", true}, true, "untrusted"},
        {"the engine's error page for the program's load", opaque, {"L6", "chrome-error://chromewebdata/", "://"}, true,
         "untrusted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.refusal), BridgeRefusal(c.request, c.document, c.programsOwn, trusted)) << c.what;
    }
    TrustedOrigins none;
    EXPECT_EQ("untrusted", BridgeRefusal(home, homeDocument, true, none)) << "no list: no web page";
}
