/*
 * Checks how the size of a remote file is found before a download, using a local test server that
 * logs the requests it gets. The cases question GetRemoteSize and HeadRequest directly, then ask
 * through DownloadWorker::GetRemoteFileSize, which turns a failure into -1 or an assumed size.
 * Reading the log with TakeLog also empties it, so request counts start from zero after every
 * read. RetryPauseUnitMs scales the waits between attempts and is kept small where the retries
 * have to run out.
 */
#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "foundation/http/CurlDownloadThreads.h"
#include "foundation/Text.h"
#include "foundation/http/DownloadWorker.h"
#include "support/TestSandbox.h"

namespace {

class RemoteSizeTest : public httptest::ServerSuite {
protected:
    std::string UrlOf(const std::string& where) const
    {
        // rfind with start 0 can match at the very beginning only, so it serves as a starts-with
        // test. "tls:/data" becomes the https URL of "/data", "dead:/data" an address where nobody
        // listens.
        if (where.rfind("tls:", 0) == 0) return server_->TlsUrl(where.substr(4));
        if (where.rfind("dead:", 0) == 0) return httptest::DeadUrl(where.substr(5));
        return server_->Url(where);
    }

};

TEST_F(RemoteSizeTest, ConfigureTlsTellsHttpsUrls)
{
    CurlDownloadThreads threads;
    auto handle = threads.NewEasyHandle();
    ASSERT_NE(handle, nullptr);
    const std::pair<const char*, bool> cases[] = {
        {"https://example.test/", true}, {"HTTPS://example.test/", true}, {"HttPs://x", true},
        {"http://example.test/", false}, {"", false}, {"http", false}, {"ftp://x", false},
    };
    for (const auto& [url, https] : cases) EXPECT_EQ(CurlDownloadThreads::ConfigureTls(handle.get(), url), https) << url;
    EXPECT_FALSE(CurlDownloadThreads::ConfigureTls(nullptr, "https://x"));
}

TEST_F(RemoteSizeTest, HeadRequestWithoutSizeOutputGivesUp)
{
    CurlDownloadThreads threads;
    std::string redirect;
    // Without a place for the size the call returns 1 before it connects, which the empty log
    // confirms.
    EXPECT_EQ(threads.HeadRequest(server_->Url("/data?size=10"), &redirect, nullptr), 1);
    EXPECT_TRUE(server_->TakeLog().empty());
}

struct SizeCase {
    const char* name;
    std::string where;
    int result;
    long long size;         // -5: untouched
    std::string finalPath;  // "" = final URL stays empty
    size_t requests;        // requests the server saw; 0 = don't check
};

TEST_F(RemoteSizeTest, GetRemoteSizeFollowsRedirectsAndRetriesOnlyFailures)
{
    // Result 0 means found, 1 given up at once, 2 attempts used up, 3 redirects without end.
    // /chain/3 costs five requests: the answers of chain 3, 2, 1 and 0, then /data itself.
    const SizeCase cases[] = {
        {"direct", "/data?size=1234", 0, 1234, "", 1},
        {"302 chain", "/chain/3?code=302&to=/data%3Fsize%3D777", 0, 777, "/data?size=777", 5},
        {"absolute 301 chain", "/chain/2?code=301&abs=1&to=/data%3Fsize%3D55", 0, 55, "/data?size=55", 4},
        {"redirect loop ends after eight passes", "/loop", 3, -5, "", 8},
        {"not found gives up at once", "/status/404", 1, -5, "", 1},
        {"no length gives up at once", "/data?size=100&nolength=1", 1, -5, "", 1},
        {"zero length gives up at once", "/data?size=0", 1, -5, "", 1},
        {"302 without target is retried", "/noloc", 2, -5, "", 8},
        {"dead port is retried", "dead:/data", 2, -5, "", 0},
        {"self-signed certificate gives up at once", "tls:/data?size=10", 1, -5, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurlDownloadThreads threads;
        threads.RetryPauseUnitMs = 1;
        // The preset values show what a call touches: finalUrl is cleared unless a redirect led to
        // a size, while size stays at -5 on failure.
        std::string finalUrl = "stale";
        long long size = -5;
        EXPECT_EQ(threads.GetRemoteSize(UrlOf(c.where), finalUrl, &size), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(finalUrl, c.finalPath.empty() ? "" : server_->Url(c.finalPath));
        auto log = server_->TakeLog();
        if (c.requests) {
            EXPECT_EQ(log.size(), c.requests);
        }
    }
}

TEST_F(RemoteSizeTest, RetryPausesGrow)
{
    // Eight failed attempts pause 1+2+4+...+64 = 127 units between them.
    CurlDownloadThreads threads;
    // With 4 ms units the seven pauses add up to 508 ms. The 20 ms taken off allow for the coarse
    // steps of GetTickCount64.
    threads.RetryPauseUnitMs = 4;
    std::string finalUrl;
    long long size = 0;
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(threads.GetRemoteSize(httptest::DeadUrl("/x"), finalUrl, &size), 2);
    EXPECT_GE(GetTickCount64() - start, 127u * 4 - 20);
}

TEST_F(RemoteSizeTest, CancelStopsThePauses)
{
    std::atomic<bool> cancel{true};
    CurlDownloadThreads threads;
    // The flag is set before the call. If the pauses ignored it, 127 units of a minute each would
    // hang the test for over two hours.
    threads.RetryPauseUnitMs = 60000;
    threads.Cancel = &cancel;
    std::string finalUrl;
    long long size = 0;
    EXPECT_EQ(threads.GetRemoteSize(httptest::DeadUrl("/x"), finalUrl, &size), 2);
}

TEST_F(RemoteSizeTest, WorkerRemoteFileSizeFallsBackToAPlainQuestion)
{
    // The assumed size appears where the second, plain question is answered by a 302. Other
    // failures give -1.
    const std::pair<std::string, long long> cases[] = {
        {"/data?size=1234", 1234},
        {"/data?size=100&nolength=1", -1},
        {"/loop", DownloadWorker::kAssumedRedirectSize},   // the plain HEAD sees a bare 302
        {"/noloc", DownloadWorker::kAssumedRedirectSize},
        {"/chain/1?code=301&to=/loop", -1},                 // 301 is not 302
        {"/status/404", -1},
        {"dead:/data", -1},
        {"tls:/data?size=10", -1},
    };
    for (const auto& [where, expected] : cases) {
        DownloadWorker worker;
        worker.RetryPauseUnitMs = 1;
        EXPECT_EQ(worker.GetRemoteFileSize(UrlOf(where)), expected) << where;
    }
}

TEST_F(RemoteSizeTest, LocalSizes)
{
    qbtest::TempFolder folder;
    ASSERT_TRUE(httptest::WriteBytes(folder / L"five.bin", "12345"));
    DownloadWorker worker;
    EXPECT_EQ(worker.GetLocalSize(qb::WideToUtf8(folder / L"five.bin").c_str()), 5);
    // A missing file, a null path and an empty path give 0, so 0 does not tell a missing file from
    // an empty one.
    EXPECT_EQ(worker.GetLocalSize(qb::WideToUtf8(folder / L"missing.bin").c_str()), 0);
    EXPECT_EQ(worker.GetLocalSize(nullptr), 0);
    EXPECT_EQ(GetLocalFileSize(folder / L"five.bin"), 5);
    EXPECT_EQ(GetLocalFileSize(folder / L"missing.bin"), 0);
    EXPECT_EQ(GetLocalFileSize(L""), 0);
}

} // namespace
