/*
 * Checks CHttpPageClient, which fetches a page or posts a form and leaves the answer in Body,
 * against a test server shared by the whole suite. A caller sets the public fields first, such as
 * header lines, form fields and time limits, then calls Perform and reads Body. Perform reports
 * success for a final status of 200 whose body arrived whole, and Succeeded repeats that result.
 * Input that would break the request's format is refused by failing the call. Tests that look at
 * the requests made use the server's log, which TakeLog empties.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HttpTestServer.h"
#include "support/TestSandbox.h"
#include "foundation/http/HttpPageClient.h"
#include "foundation/http/HttpTransport.h"

namespace {

class HttpPageClientTest : public ::testing::Test {
protected:
    // release() hands ownership to the static pointer, and TearDownTestSuite deletes it.
    static void SetUpTestSuite() { server_ = httptest::Server::Start(true).release(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    // If the server could not start, the fatal check here keeps the test bodies from running with
    // a null pointer.
    void SetUp() override { ASSERT_NE(server_, nullptr) << "test server did not start"; }
    // Builds the string from a range and not from a C string, so zero bytes in the body are kept.
    static std::string Text(const CHttpPageClient& client) { return {client.Body.begin(), client.Body.end()}; }

    static httptest::Server* server_;
};
httptest::Server* HttpPageClientTest::server_ = nullptr;

TEST_F(HttpPageClientTest, StartsEmptyWithOneAndTenMinuteLimits)
{
    CHttpPageClient client;
    EXPECT_TRUE(client.FormFields.empty());
    EXPECT_TRUE(client.HeaderLines.empty());
    // Both limits are in seconds. NumericOption2 bounds the request as a whole.
    EXPECT_EQ(client.NumericOption1, 60);
    EXPECT_EQ(client.NumericOption2, 600);
    EXPECT_FALSE(client.IncludeHeaders);
    EXPECT_FALSE(client.Succeeded);
}

struct GetCase {
    const char* name;
    std::string path;     // on the plain server; "tls:" = on the https twin, "dead:" = nobody listens
    bool succeeds;
    std::string body;     // expected body; "*" = don't check
};

TEST_F(HttpPageClientTest, GetResultsFollowTheAnswer)
{
    // An empty expected body is a real check: nothing may be left in Body when no answer arrived.
    // The codes %3F and %3D stand for "?" and "=", so that the target's own query travels inside
    // the "to" value. Status 201 counts as a failure although HTTP calls it a success.
    const GetCase cases[] = {
        {"plain 200", "/data?size=20&seed=a", true, "*"},
        {"redirect chain", "/chain/3?code=302&to=/slow%3Fdelay%3D0", true, "slow"},
        {"absolute 301 chain", "/chain/2?code=301&abs=1&to=/slow%3Fdelay%3D0", true, "slow"},
        {"303 after redirects", "/chain/1?code=303&to=/status/200", true, "status 200"},
        {"404 fails but keeps the body", "/status/404", false, "status 404"},
        {"201 is not 200", "/status/201", false, "status 201"},
        {"redirect loop", "/loop", false, "*"},
        {"body cut short", "/data?size=5000&cut=1000", false, "*"},
        {"self-signed certificate", "tls:/slow?delay=0", false, ""},
        {"nobody listening", "dead:/x", false, ""},
        {"not http", "ftp:/x", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string url;
        if (c.path.rfind("tls:", 0) == 0) {
            url = server_->TlsUrl(c.path.substr(4));
        } else if (c.path.rfind("dead:", 0) == 0) {
            url = httptest::DeadUrl(c.path.substr(5));
        } else if (c.path.rfind("ftp:", 0) == 0) {
            url = "ftp://127.0.0.1" + c.path.substr(4);
        } else {
            url = server_->Url(c.path);
        }
        // A new client for every case, so that no body or connection is carried over from the one
        // before.
        CHttpPageClient client;
        EXPECT_EQ(client.Perform(url), c.succeeds);
        EXPECT_EQ(client.Succeeded, c.succeeds);
        if (c.body != "*") {
            EXPECT_EQ(Text(client), c.body);
        }
    }
}

TEST_F(HttpPageClientTest, SelfSignedCertificateSendsNoRequest)
{
    server_->TakeLog();
    CHttpPageClient client;
    EXPECT_FALSE(client.Perform(server_->TlsUrl("/headers")));
    // The certificate is rejected during the TLS handshake, before any HTTP request could be sent.
    EXPECT_TRUE(server_->TakeLog().empty());
}

// What we download may run elevated: an https answer may send us on to https
// only. (End to end this needs a trusted certificate, which the test prefix
// does not give; the transport asks this before it follows or hands on any
// redirect.)
TEST(HttpRedirect, HttpsIsNeverRedirectedToHttp)
{
    // Schemes are compared without regard to case, and port 443 does not turn an http address into
    // https. A change of host is no obstacle to this check, and from http both schemes are
    // allowed.
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"https://a.example/x", "http://a.example/y", false},
        {"https://a.example/x", "HTTP://b.example/y", false},
        {"HTTPS://a.example/x", "http://a.example:443/y", false},
        {"https://a.example/x", "ftp://a.example/y", false},
        {"https://a.example/x", "https://b.example/y", true},
        {"https://a.example/x", "HTTPS://b.example/y", true},
        {"http://a.example/x", "https://a.example/y", true},
        {"http://a.example/x", "http://b.example/y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(c.allowed, qb::http::IsAllowedRedirect(c.from, c.to));
    }
}

TEST_F(HttpPageClientTest, BodyIsTheWholeDownload)
{
    CHttpPageClient client;
    ASSERT_TRUE(client.Perform(server_->Url("/data?size=3000000&seed=b")));
    // Checked before the hash, so that a short body is reported as a wrong size.
    ASSERT_EQ(client.Body.size(), 3000000u);
    // Compare with what the server hashes; written through a file to reuse the helper.
    qbtest::TempFolder folder;
    ASSERT_TRUE(httptest::WriteBytes(folder / L"body.bin", Text(client)));
    EXPECT_EQ(httptest::FileSha256(folder / L"body.bin"), server_->DataHash(3000000, "b"));
}

TEST_F(HttpPageClientTest, IncludeHeadersPutsEveryAnswersHeadersFirst)
{
    CHttpPageClient client;
    client.IncludeHeaders = true;
    ASSERT_TRUE(client.Perform(server_->Url("/chain/1?code=302&to=/slow%3Fdelay%3D0")));
    std::string text = Text(client);
    ASSERT_EQ(text.rfind("HTTP/1.1 302", 0), 0u) << text;
    // /chain/1 and /chain/0 both answer 302, so two header blocks come before this one.
    size_t second = text.find("HTTP/1.1 200");
    ASSERT_NE(second, std::string::npos);
    // The blank line that ends the last header block must be followed directly by the body.
    EXPECT_NE(text.find("\r\n\r\nslow", second), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "slow");
}

TEST_F(HttpPageClientTest, HeaderLinesArriveAtTheServer)
{
    CHttpPageClient client;
    client.HeaderLines = {"X-Qb-One: first", "X-Qb-Two: second value", "Accept-Language: zh-CN"};
    ASSERT_TRUE(client.Perform(server_->Url("/headers")));
    // The server returns the headers it saw as JSON with names in lower case, hence the lower-case
    // keys below.
    auto seen = nlohmann::json::parse(Text(client));
    EXPECT_EQ(seen.value("x-qb-one", ""), "first");
    EXPECT_EQ(seen.value("x-qb-two", ""), "second value");
    EXPECT_EQ(seen.value("accept-language", ""), "zh-CN");
}

TEST_F(HttpPageClientTest, HeaderLinesThatWouldSplitTheRequestAreRefused)
{
    // A line break would let one entry add a header of its own, and a bare line feed is refused as
    // well. The length of 10 keeps the zero byte and the "b" behind it in the last string.
    for (const std::string& bad : std::vector<std::string>{"X-Evil: a\r\nX-Injected: b", "X-Evil: a\nb", "no colon here", ": empty name",
                            std::string("X-Nul: a\0b", 10)}) {
        SCOPED_TRACE(bad);
        server_->TakeLog();
        CHttpPageClient client;
        client.HeaderLines = {bad};
        EXPECT_FALSE(client.Perform(server_->Url("/headers")));
        // The whole request is dropped, not just the bad line, so the server hears nothing.
        EXPECT_TRUE(server_->TakeLog().empty());
    }
}

TEST_F(HttpPageClientTest, FormFieldsAreSentAsMultipartPost)
{
    CHttpPageClient client;
    // The seven bytes include a zero, a line break followed by two dashes, which is how a
    // multipart boundary begins, and 0xff, which is not valid UTF-8. The length is given because
    // the literal starts with a zero.
    std::string binary("\x00\x01\r\n--\xff", 7);
    client.FormFields = {{"user", "alice"}, {"empty", ""}, {"名字", "五笔 输入法"}, {"blob", binary}};
    ASSERT_TRUE(client.Perform(server_->Url("/form"))) << Text(client);
    auto answer = nlohmann::json::parse(Text(client));
    auto hex = [](const std::string& s) {
        std::string out;
        char b[3];
        // Two digits and the closing zero fill b. The unsigned char matters: as a negative char,
        // 0xff would be widened to ffffffff and cut to the wrong digits only by luck.
        for (unsigned char c : s) std::snprintf(b, 3, "%02x", c), out += b;
        return out;
    };
    nlohmann::json expected = nlohmann::json::array();
    // Values are compared in hex because JSON text can't carry arbitrary bytes. The array also
    // fixes the order of the fields and shows that the empty one is sent.
    for (const auto& [name, value] : client.FormFields) expected.push_back({name, hex(value)});
    EXPECT_EQ(answer["fields"], expected);
    auto log = server_->TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["method"], "POST");
}

TEST_F(HttpPageClientTest, FormFieldNamesThatBreakThePartAreRefused)
{
    // A quote would end the name inside the part's header early, and a line break would end that
    // header line.
    for (const std::string& bad : std::vector<std::string>{"a\"b", "a\r\nb", std::string("a\0b", 3)}) {
        CHttpPageClient client;
        client.FormFields = {{bad, "v"}};
        EXPECT_FALSE(client.Perform(server_->Url("/form")));
    }
}

TEST_F(HttpPageClientTest, WholeRequestTimeLimitEndsASlowAnswer)
{
    CHttpPageClient client;
    // The answer is delayed well beyond this limit of one second.
    client.NumericOption2 = 1;
    EXPECT_FALSE(client.Perform(server_->Url("/slow?delay=4000")));
}

TEST_F(HttpPageClientTest, NegativeTimeLimitsFailTheRequest)
{
    CHttpPageClient client;
    // The server would answer at once here, so the failure comes from the limit itself.
    client.NumericOption1 = -1;
    EXPECT_FALSE(client.Perform(server_->Url("/slow?delay=0")));
}

TEST_F(HttpPageClientTest, CompressedAnswersAreDecoded)
{
    CHttpPageClient client;
    ASSERT_TRUE(client.Perform(server_->Url("/gzip")));
    std::string expected;
    // 200 lines of 17 bytes make 3400 bytes of plain text, which Body must hold in place of the
    // compressed data.
    for (int i = 0; i < 200; ++i) expected += "hello gzip world\n";
    EXPECT_EQ(Text(client), expected);
}

TEST_F(HttpPageClientTest, SecondRequestOfOneClientReusesTheConnection)
{
    server_->TakeLog();
    CHttpPageClient client;
    ASSERT_TRUE(client.Perform(server_->Url("/slow?delay=0")));
    ASSERT_TRUE(client.Perform(server_->Url("/data?size=10")));
    auto log = server_->TakeLog();
    ASSERT_EQ(log.size(), 2u);
    // The logged port is the client's end of the connection, so equal ports mean that both
    // requests used the same one.
    EXPECT_EQ(log[0]["port"], log[1]["port"]);
}

TEST_F(HttpPageClientTest, BodyHoldsOnlyTheLastAnswer)
{
    CHttpPageClient client;
    ASSERT_TRUE(client.Perform(server_->Url("/slow?delay=0")));
    ASSERT_FALSE(client.Perform(server_->Url("/status/500")));
    // The first answer, "slow", must be gone even though the second request failed.
    EXPECT_EQ(Text(client), "status 500");
}

} // namespace
