/*
 * Runs DownloadWorker from end to end against the test server: items are queued with AddItem,
 * Start begins the run in the background, and the test polls until IsFinished. The outcome is
 * judged from the hash of the file on disk, from the progress figures and from the server's
 * request log. Resuming depends on a small record beside the partial file that names the version
 * its bytes came from, so the resume cases plant both before starting. Reading the log empties it,
 * so a test that counts requests clears it first and reads it once afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "DownloadTestUtil.h"
#include "HttpTestServer.h"
#include "foundation/http/DownloadWorker.h"
#include "foundation/http/UrlOrigin.h"
#include "support/TestSandbox.h"

namespace {

using httptest::Narrow;

class DownloadWorkerTest : public httptest::ServerSuite {
protected:
    // The extra header marks the worker's downloads so that DownloadRequests can pick them out of
    // the log. The 1 ms pause unit keeps cases with several failed attempts short.
    static std::unique_ptr<DownloadWorker> NewWorker()
    {
        auto worker = std::make_unique<DownloadWorker>();
        worker->RetryPauseUnitMs = 1;
        worker->RequestHeaders = {"X-Qb-Download: yes"};
        return worker;
    }
    // The downloads' own requests (the size questions don't carry our header).
    static std::vector<nlohmann::json> DownloadRequests()
    {
        std::vector<nlohmann::json> out;
        // TakeLog empties the log, so a second call returns nothing from the same run. The header
        // was sent as X-Qb-Download but is looked up in lower case, the form in which the log
        // holds its names.
        for (const auto& entry : server_->TakeLog())
            if (entry["method"] == "GET" && entry["headers"].value("x-qb-download", "") == "yes") out.push_back(entry);
        return out;
    }
    static std::string Source(long long size, const std::string& seed)
    {
        // The same size and seed give the same bytes, so this copy can be cut to make a partial
        // file that matches what the worker will fetch. The request itself lands in the server's
        // log.
        return server_->Get("/data?size=" + std::to_string(size) + "&seed=" + seed);
    }

};

// What lies at the target path before the run: no file, the first part of the source, all of it,
// or all of it with extra bytes behind.
enum class Before { Nothing, Prefix, Whole, Longer };

// The record beside a partial file, as an earlier run of the worker left it.
enum class Record { None, Same, Other };

struct DownloadCase {
    const char* name;
    std::string path;      // of the request; its /data names size and seed below
    long long size;
    std::string seed;
    Before before;
    long long prefix;      // bytes on disk for Before::Prefix
    Record record;
    // -1 when the server names no length.
    double total;          // expected TotalSize
    // 0 when the last transfer wrote the file from its beginning, even if a range had been asked
    // for and the server ignored it.
    long long startSize;   // expected StartSize of the last transfer
    // An empty string stands for a request without a Range header. Every redirect hop is a request
    // of its own and repeats the range.
    std::vector<std::string> ranges;  // Range headers of the download requests, in order
};

// The version the test server gives /data (see server.py).
std::string ServerVersion(const DownloadCase& c)
{
    // A path with lastmod is versioned by its date. Otherwise the version is a quoted ETag: seed b
    // with 300000 bytes gives "b-300000", quotes included.
    if (c.path.find("lastmod") != std::string::npos) return "Wed, 21 Oct 2015 07:28:00 GMT";
    return "\"" + c.seed + "-" + std::to_string(c.size) + "\"";
}

TEST_F(DownloadWorkerTest, FileEndsEqualToTheSource)
{
    // The range lists show the choices made. With a known length, a whole file is checked by
    // asking for byte 299999, because a range from 300000 would lie past the end. Without a length
    // the worker can't know the file is whole: it asks from 300000, gets nothing usable and
    // fetches everything again. A cut at 150000 makes the second attempt continue from there. In
    // the redirect case %26 keeps the ampersand inside the target address instead of ending the
    // "to" value.
    const DownloadCase cases[] = {
        {"fresh download", "/data?size=300000&seed=a", 300000, "a", Before::Nothing, 0, Record::None, 300000, 0, {""}},
        {"resume a partial file of the same version", "/data?size=300000&seed=b", 300000, "b", Before::Prefix, 100000,
         Record::Same, 300000, 100000, {"bytes=100000-"}},
        {"resume by the date when there is no ETag", "/data?size=300000&seed=b2&noetag=1&lastmod=1", 300000, "b2",
         Before::Prefix, 100000, Record::Same, 300000, 100000, {"bytes=100000-"}},
        {"a partial file of unknown origin starts afresh", "/data?size=300000&seed=b3", 300000, "b3", Before::Prefix,
         100000, Record::None, 300000, 0, {""}},
        {"a partial file of another version starts afresh", "/data?size=300000&seed=b4", 300000, "b4",
         Before::Prefix, 100000, Record::Other, 300000, 0, {"bytes=100000-"}},
        {"resume after a killed transfer", "/data?size=300000&seed=c&cut=150000", 300000, "c", Before::Nothing, 0,
         Record::None, 300000, 150000, {"", "bytes=150000-"}},
        {"a whole file of the same version: its last byte is proved again", "/data?size=300000&seed=d", 300000, "d",
         Before::Whole, 0, Record::Same, 300000, 299999, {"bytes=299999-"}},
        {"a file of the full size but unknown origin is fetched again", "/data?size=300000&seed=d2", 300000, "d2",
         Before::Whole, 0, Record::None, 300000, 0, {""}},
        {"longer local file is discarded", "/data?size=300000&seed=e", 300000, "e", Before::Longer, 0, Record::Same,
         300000, 0, {""}},
        {"server ignores the range", "/data?size=300000&seed=f&norange=1", 300000, "f", Before::Prefix, 100000,
         Record::Same, 300000, 0, {"bytes=100000-"}},
        {"no length", "/data?size=300000&seed=g&nolength=1", 300000, "g", Before::Nothing, 0, Record::None, -1, 0,
         {""}},
        {"no length, partial file, range honoured", "/data?size=300000&seed=h&nolength=1", 300000, "h",
         Before::Prefix, 120000, Record::Same, -1, 120000, {"bytes=120000-"}},
        {"no length, partial file, range ignored", "/data?size=300000&seed=i&nolength=1&norange=1", 300000, "i",
         Before::Prefix, 120000, Record::Same, -1, 0, {"bytes=120000-"}},
        {"no length, local file already whole", "/data?size=300000&seed=j&nolength=1", 300000, "j", Before::Whole,
         0, Record::Same, -1, 0, {"bytes=300000-", ""}},
        {"through redirects", "/chain/2?code=302&to=/data%3Fsize%3D300000%26seed%3Dk", 300000, "k", Before::Prefix,
         5000, Record::Same, 300000, 5000, {"bytes=5000-", "bytes=5000-", "bytes=5000-", "bytes=5000-"}},
        {"bigger than one read", "/data?size=5000000&seed=l&cut=1500000,3000000", 5000000, "l", Before::Nothing, 0,
         Record::None, 5000000, 3000000, {"", "bytes=1500000-", "bytes=3000000-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qbtest::TempFolder folder;
        std::wstring file = folder / L"setup.exe";
        std::string source = Source(c.size, c.seed);
        // Stops the case early if the server sent something other than the requested data, since
        // the planted files are made from it.
        ASSERT_EQ(source.size(), static_cast<size_t>(c.size));
        if (c.before == Before::Prefix) {
            ASSERT_TRUE(httptest::WriteBytes(file, source.substr(0, c.prefix)));
        }
        if (c.before == Before::Whole) {
            ASSERT_TRUE(httptest::WriteBytes(file, source));
        }
        if (c.before == Before::Longer) {
            ASSERT_TRUE(httptest::WriteBytes(file, source + "trailing junk"));
        }
        // With Record::None this value is not written anywhere. With Record::Other it is a version
        // the server does not have.
        const std::string version = c.record == Record::Same ? ServerVersion(c) : "\"an-older-build\"";
        if (c.record != Record::None) {
            // The record holds nothing but the version string, and ResumeRecordPath derives its
            // place from the path of the target file.
            ASSERT_TRUE(httptest::WriteBytes(ResumeRecordPath(file), version));
        }
        // Drops the entry that Source has just made, along with those of the case before.
        server_->TakeLog();

        auto worker = NewWorker();
        ASSERT_TRUE(worker->AddItem(server_->Url(c.path), Narrow(file)));
        DownloadProgress progress{};
        ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
        EXPECT_FALSE(worker->HasFailed());
        // State 1 is a finished run without failures, 2 a finished run with at least one, and -1
        // is seen before the first Start.
        EXPECT_EQ(worker->GetState(), 1);
        // The comparison covers the whole file, so a resume that joined bytes of two versions, or
        // left old bytes behind the end, would show here.
        EXPECT_EQ(httptest::FileSha256(file), server_->DataHash(c.size, c.seed));
        EXPECT_EQ(progress.TotalSize, c.total);
        EXPECT_EQ(progress.StartSize, c.startSize);
        EXPECT_EQ(progress.FailedItems, 0);
        EXPECT_STREQ(progress.Url, server_->Url(c.path).c_str());
        EXPECT_STREQ(progress.LocalPath, Narrow(file).c_str());
        // A percentage needs a known total, so the cases with -1 are left out. After a resume at
        // 100000 the kept bytes have to count as well, or the 200000 received would stop at 66.
        if (c.total > 0) {
            EXPECT_EQ(100, DownloadPercentage(progress)) << "kept and received bytes make the whole";
        }
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ResumeRecordPath(file).c_str()))
            << "a whole file needs no record";
        std::vector<std::string> ranges;
        const std::vector<nlohmann::json> requests = DownloadRequests();
        for (size_t i = 0; i < requests.size(); ++i) {
            ranges.push_back(requests[i]["range"]);
            // A range is only ever asked for under the version the kept bytes came from.
            if (requests[i]["range"] != "") {
                // Under an outdated record the first request carries the planted version, and the
                // server answers with the whole new file instead of a part. A later request would
                // have to name the server's current version.
                const std::string expected = i == 0 && c.record == Record::Other ? version : ServerVersion(c);
                EXPECT_EQ(requests[i]["headers"].value("if-range", ""), expected) << i;
            }
        }
        EXPECT_EQ(ranges, c.ranges);
    }
}

struct FailureCase {
    const char* name;
    std::string where;   // "dead:", "tls:" or a path
    bool targetInMissingFolder;
    // Counts the marked GET requests that reached the server, redirect hops included. It is 0 when
    // the connection or the target file fails first.
    size_t downloadRequests;
};

TEST_F(DownloadWorkerTest, FailingItemsEndAfterBoundedAttemptsAndAreReported)
{
    // An item gets five attempts by default. The worker tries a 404 again, whereas GetRemoteSize
    // gives up on it at once. In the redirect loop one attempt makes 21 requests, the first and 20
    // followed, so five attempts make 105. A target that can't be opened leads to no download
    // request at all, so the file is opened before the server is asked for it.
    const FailureCase cases[] = {
        {"nobody listening", "dead:/data", false, 0},
        {"not found", "/status/404", false, 5},
        {"self-signed certificate", "tls:/data?size=1000", false, 0},
        {"redirect loop", "/loop", false, 5 * 21},  // each attempt follows 20 redirects
        {"cut every time, range ignored", "/data?size=200000&cut=50000&norange=1", false, 5},
        {"target cannot be opened", "/data?size=1000", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qbtest::TempFolder folder;
        std::wstring file = c.targetInMissingFolder ? folder / L"no\\such\\folder\\setup.exe" : folder / L"setup.exe";
        if (!c.targetInMissingFolder) {
            // No record is planted beside these four bytes, so the worker has no grounds to resume
            // them.
            ASSERT_TRUE(httptest::WriteBytes(file, "keep"));
        }
        std::string url = c.where.rfind("dead:", 0) == 0  ? httptest::DeadUrl(c.where.substr(5))
                          : c.where.rfind("tls:", 0) == 0 ? server_->TlsUrl(c.where.substr(4))
                                                          : server_->Url(c.where);
        server_->TakeLog();
        auto worker = NewWorker();
        ASSERT_TRUE(worker->AddItem(url, Narrow(file)));
        DownloadProgress progress{};
        ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
        EXPECT_TRUE(worker->IsFinished());
        EXPECT_TRUE(worker->HasFailed());
        EXPECT_EQ(worker->GetState(), 2);
        EXPECT_EQ(progress.FailedItems, 1);
        // This call empties the log, so the count has to be taken in one go.
        EXPECT_EQ(DownloadRequests().size(), c.downloadRequests);
        // What was on disk is kept unless the server really sent a new file.
        if (c.downloadRequests == 0 && !c.targetInMissingFolder) {
            // Although the download would start afresh, the old bytes survive a failed connection,
            // so the file must not be emptied as soon as it is opened.
            EXPECT_EQ(httptest::ReadBytes(file), "keep");
        }
    }
}

// With a set of allowed addresses, an item outside it is never asked for,
// and a redirect that leaves it is not followed: the target hears nothing.
TEST_F(DownloadWorkerTest, AddressesOutsideTheAllowedSetAreNeverAsked)
{
    const std::string port = server_->Url("").substr(std::string("http://127.0.0.1:").size());
    // Names the same machine and port in another way. The origin differs, yet a request sent there
    // by mistake could still show up in this server's log.
    const std::string otherHost = "http://localhost:" + port + "/data?size=1000";
    struct Case {
        const char* name;
        std::string url;
        bool done;
    } cases[] = {
        {"the allowed origin", server_->Url("/data?size=1000"), true},
        {"a redirect inside it", server_->Url("/chain/2?code=302&to=/data%3Fsize%3D1000"), true},
        {"another host", otherHost, false},
        {"a redirect to another host", server_->Url("/chain/1?code=302&to=http%3A%2F%2Flocalhost%3A" + port +
                                                    "%2Fdata%3Fsize%3D1000"), false},
        {"a 307 to another host", server_->Url("/chain/0?code=307&to=http%3A%2F%2Flocalhost%3A" + port +
                                               "%2Fdata%3Fsize%3D1000"), false},
    };
    const std::wstring trusted = qb::Utf8ToWide(server_->Url("/"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qbtest::TempFolder folder;
        server_->TakeLog();
        auto worker = NewWorker();
        // The check holds a reference to the allowed address, which is declared outside the loop
        // and so outlives every worker that uses it.
        worker->AllowedUrl = [&](std::string_view url) { return qb::http::IsAllowedInstallerUrl(url, trusted); };
        ASSERT_TRUE(worker->AddItem(c.url, Narrow(folder / L"setup.exe")));
        DownloadProgress progress{};
        ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
        EXPECT_EQ(c.done, !worker->HasFailed());
        size_t dataRequests = 0, requests = 0;
        for (const auto& entry : server_->TakeLog()) {
            ++requests;
            // The comparison adds 1 for a path that begins with /data. The log is read directly
            // here because the size questions, which lack the marker header, must not reach a
            // forbidden address either.
            dataRequests += entry["path"].get<std::string>().rfind("/data", 0) == 0;
        }
        EXPECT_EQ(c.done, dataRequests > 0);
        // For a forbidden item not even the size question may go out. In the redirect cases the
        // first address is allowed, so some requests are expected there.
        if (c.url == otherHost) {
            EXPECT_EQ(0u, requests);
        }
    }
}

TEST_F(DownloadWorkerTest, FailedItemDoesNotStopTheNextOne)
{
    qbtest::TempFolder folder;
    auto worker = NewWorker();
    ASSERT_TRUE(worker->AddItem(server_->Url("/status/404"), Narrow(folder / L"a.bin")));
    ASSERT_TRUE(worker->AddItem(server_->Url("/data?size=7000&seed=n"), Narrow(folder / L"b.bin")));
    DownloadProgress progress{};
    ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
    // One failed item marks the whole run as failed, although the item after it was completed.
    EXPECT_TRUE(worker->HasFailed());
    EXPECT_EQ(progress.FailedItems, 1);
    EXPECT_EQ(httptest::FileSha256(folder / L"b.bin"), server_->DataHash(7000, "n"));
}

TEST_F(DownloadWorkerTest, StartIsRefusedWhileTheRunIsInProgress)
{
    qbtest::TempFolder folder;
    auto worker = NewWorker();
    // The drip setting pauses after each piece, which keeps the transfer running long enough for
    // the calls below to meet it.
    ASSERT_TRUE(worker->AddItem(server_->Url("/data?size=1500000&seed=o&drip=40"), Narrow(folder / L"slow.bin")));
    EXPECT_EQ(worker->GetState(), -1);
    ASSERT_EQ(worker->Start(), 0);
    EXPECT_EQ(worker->Start(), -1);  // before the transfer has begun
    // Waits at most about five seconds. The assertion after the loop tells a started transfer from
    // a wait that ran out.
    for (int i = 0; i < 1000 && !worker->IsTransferring(); ++i) Sleep(5);
    ASSERT_TRUE(worker->IsTransferring());
    EXPECT_EQ(worker->Start(), -1);
    // The queue is closed while a run is in progress, so an item offered now is refused, not added
    // for later.
    EXPECT_FALSE(worker->AddItem(server_->Url("/data"), Narrow(folder / L"late.bin")));
    for (int i = 0; i < 3000 && !worker->IsFinished(); ++i) Sleep(10);
    ASSERT_TRUE(worker->IsFinished());
    EXPECT_EQ(httptest::FileSha256(folder / L"slow.bin"), server_->DataHash(1500000, "o"));

    // A finished worker may run again. The file it completed carries no record
    // any more, and a size alone proves nothing: it is fetched whole again.
    server_->TakeLog();
    DownloadProgress progress{};
    ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
    EXPECT_EQ(worker->GetState(), 1);
    EXPECT_EQ(progress.StartSize, 0);
    // Received equals the full size because nothing on disk was counted as kept.
    EXPECT_EQ(progress.Received, 1500000);
    EXPECT_EQ(DownloadRequests().size(), 1u);
    EXPECT_EQ(httptest::FileSha256(folder / L"slow.bin"), server_->DataHash(1500000, "o"));
}

TEST_F(DownloadWorkerTest, ProgressOfASmallDownloadComesInSteps)
{
    // Six pieces of 64 KiB with a pause after each: a caller polling the way
    // the installer does (every few ms here) sees the count grow piece by piece,
    // not jump from nothing to the whole file.
    const long long size = 6 * 65536;
    qbtest::TempFolder folder;
    auto worker = NewWorker();
    ASSERT_TRUE(worker->AddItem(server_->Url("/data?size=" + std::to_string(size) + "&seed=st&drip=150"),
                                Narrow(folder / L"steps.bin")));
    ASSERT_EQ(worker->Start(), 0);
    // A set keeps each value once, so its size counts the different steps seen and not the polls.
    std::set<double> between;
    for (int i = 0; i < 3000 && !worker->IsFinished(); ++i) {
        DownloadProgress p;
        worker->GetProgress(&p);
        if (p.Received > 0 && p.Received < size) between.insert(p.Received);
        Sleep(5);
    }
    ASSERT_TRUE(worker->IsFinished());
    // Six pieces have five borders between them, from 65536 to 327680. Asking for three leaves
    // room for polls that miss some.
    EXPECT_GE(between.size(), 3u) << "intermediate progress values seen";
    EXPECT_EQ(httptest::FileSha256(folder / L"steps.bin"), server_->DataHash(size, "st"));
}

TEST_F(DownloadWorkerTest, ProgressCopiesAreNeverTorn)
{
    qbtest::TempFolder folder;
    auto worker = NewWorker();
    const std::string urlA = server_->Url("/data?size=800000&seed=p&drip=5");
    // The padding makes this URL far longer than the first, and the two paths differ in length as
    // well. A copy taken halfway through the change of items would then show a mixed or cut
    // string.
    const std::string urlB = server_->Url("/data?size=900000&seed=q&drip=5&pad=" + std::string(300, 'x'));
    const std::string pathA = Narrow(folder / L"a.bin"), pathB = Narrow(folder / L"bbbbbbbbbbbbbbbbbbbbbb.bin");
    ASSERT_TRUE(worker->AddItem(urlA, pathA));
    ASSERT_TRUE(worker->AddItem(urlB, pathB));
    ASSERT_EQ(worker->Start(), 0);
    int checked = 0;
    // There is no Sleep here on purpose of the check: frequent copies are more likely to meet an
    // update. The upper count keeps a stuck worker from looping without end.
    while (!worker->IsFinished() && checked < 2000000) {
        DownloadProgress p;
        worker->GetProgress(&p);
        std::string url = p.Url, path = p.LocalPath;
        // Both strings are empty until the first item begins. From then on the URL and the path
        // have to belong to the same item.
        bool consistent = (url.empty() && path.empty()) || (url == urlA && path == pathA) || (url == urlB && path == pathB);
        ASSERT_TRUE(consistent) << url << " / " << path;
        // The limit follows the URL in the same copy. While that is still empty, the larger one
        // applies.
        ASSERT_LE(p.Received, url == urlA ? 800000 : 900000);
        ++checked;
    }
    DownloadProgress last;
    worker->GetProgress(&last);
    // Progress describes the current item and not the sum of both, which would be 1700000.
    EXPECT_EQ(last.Received, 900000);
    EXPECT_EQ(httptest::FileSha256(folder / L"a.bin"), server_->DataHash(800000, "p"));
    EXPECT_EQ(httptest::FileSha256(folder / L"bbbbbbbbbbbbbbbbbbbbbb.bin"), server_->DataHash(900000, "q"));
}

TEST_F(DownloadWorkerTest, AddItemRefusesWhatDoesNotFit)
{
    auto worker = NewWorker();
    const std::string url = server_->Url("/data");
    // The limits leave room for the closing zero: 511 bytes and a zero fill 512, 255 and a zero
    // fill 256. The padding subtracts one more for the question mark, and "C:\" supplies three
    // bytes of the path, so 252 more make 255. The explicit length of 2 keeps the zero byte in the
    // last URL, where a plain literal would end.
    struct Case {
        const char* name;
        std::string url, path;
        bool accepted;
    } cases[] = {
        {"plain", url, "C:\\a.bin", true},
        {"URL of 511 bytes", url + "?" + std::string(511 - url.size() - 1, 'u'), "C:\\a.bin", true},
        {"URL of 512 bytes", url + "?" + std::string(512 - url.size() - 1, 'u'), "C:\\a.bin", false},
        {"path of 255 bytes", url, "C:\\" + std::string(252, 'p'), true},
        {"path of 256 bytes", url, "C:\\" + std::string(253, 'p'), false},
        {"empty URL", "", "C:\\a.bin", false},
        {"empty path", url, "", false},
        {"zero byte in URL", url + std::string("\0x", 2), "C:\\a.bin", false},
    };
    int added = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(worker->AddItem(c.url, c.path), c.accepted) << c.name;
        // Accepted items stay in the queue, so they count towards the limit that is filled up
        // below.
        added += c.accepted;
    }

    DownloadItem unterminated;
    // Leaves no zero byte anywhere in the item, so AddItem has to find the missing end within the
    // bounds of the fields.
    std::memset(&unterminated, 'x', sizeof(unterminated));
    EXPECT_FALSE(worker->AddItem(unterminated));
    DownloadItem good{};
    std::strcpy(good.Url, url.c_str());
    std::strcpy(good.LocalPath, "C:\\b.bin");
    // Three items were accepted above, so 197 more reach the limit of 200.
    while (added < DownloadWorker::kMaxItems) {
        ASSERT_TRUE(worker->AddItem(good));
        ++added;
    }
    EXPECT_FALSE(worker->AddItem(good));  // the 201st
}

TEST_F(DownloadWorkerTest, NarrowPathsAreUtf8)
{
    qbtest::TempFolder folder;
    std::wstring file = folder / L"五笔安装.exe";
    auto worker = NewWorker();
    ASSERT_TRUE(worker->AddItem(server_->Url("/data?size=4000&seed=u"), Narrow(file)));
    DownloadProgress progress{};
    ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
    EXPECT_EQ(worker->GetState(), 1);
    // The file is looked up by its wide name. Had the worker read the narrow path in another code
    // page, the data would lie under a different name.
    EXPECT_EQ(httptest::FileSha256(file), server_->DataHash(4000, "u"));
}

TEST_F(DownloadWorkerTest, TimeLimitEndsAStalledTransfer)
{
    qbtest::TempFolder folder;
    auto worker = NewWorker();
    worker->TimeoutSeconds = 1;
    // Two attempts of one second each are far too short for a dripped transfer of this size, and
    // they keep the test brief.
    worker->MaxAttempts = 2;
    ASSERT_TRUE(worker->AddItem(server_->Url("/data?size=2000000&drip=200"), Narrow(folder / L"t.bin")));
    DownloadProgress progress{};
    ASSERT_TRUE(httptest::RunToEnd(*worker, progress));
    EXPECT_TRUE(worker->HasFailed());
}

TEST_F(DownloadWorkerTest, DestroyingARunningWorkerStopsItsThread)
{
    qbtest::TempFolder folder;
    auto worker = NewWorker();
    ASSERT_TRUE(worker->AddItem(server_->Url("/data?size=3000000&drip=100"), Narrow(folder / L"d.bin")));
    ASSERT_EQ(worker->Start(), 0);
    // Waits for the transfer to begin, so that the destructor meets a thread busy with the network
    // and not one that is still starting.
    for (int i = 0; i < 1000 && !worker->IsTransferring(); ++i) Sleep(5);
    worker.reset();  // must neither crash nor wait for the whole file
    SUCCEED();
}

} // namespace
