#include "Office/services/UsageReporter.h"
#include "OfficeTestSupport.h"

#include <gtest/gtest.h>

using officetest::CountEvents;
using officetest::ReceivedEvents;
using officetest::WaitFor;

namespace {

std::string CountUrl(const qbtest::LocalServer& server)
{
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/count";
}

} // namespace

TEST(UsageReporter, StartEventReachesTheServiceWithItsFields)
{
    qbtest::LocalServer server("office/stats_server.py");
    ASSERT_TRUE(server.Start());
    UsageReporter reporter;
    reporter.SetServiceUrl(CountUrl(server));
    ASSERT_TRUE(reporter.StartReporting());
    reporter.RecordEvent("OFSNUM");
    nlohmann::json events;
    ASSERT_TRUE(WaitFor([&] { return (events = ReceivedEvents(server)).size() >= 1; }, 15000));
    const auto& e = events[0];
    EXPECT_EQ(e.value("event", ""), "OFSNUM");
    for (const char* field : {"time", "product", "version", "os", "device", "bits", "date", "app"})
        EXPECT_FALSE(e.value(field, "").empty()) << field;
    EXPECT_EQ(e.value("product", ""), "Quorbalin");
    EXPECT_TRUE(WaitFor([&] { return reporter.SentCount() == 1; }, 5000));
}

TEST(UsageReporter, EventsRecordedJustBeforeStopAreStillSent)
{
    // A start that exits at once (a second instance) must still be counted.
    qbtest::LocalServer server("office/stats_server.py");
    ASSERT_TRUE(server.Start());
    {
        UsageReporter reporter;
        reporter.SetServiceUrl(CountUrl(server));
        ASSERT_TRUE(reporter.StartReporting());
        reporter.RecordEvent("OFSNUM");
        reporter.RecordEvent("TOFCNUM");
    }
    auto events = ReceivedEvents(server);
    EXPECT_EQ(CountEvents(events, "OFSNUM"), 1);
    EXPECT_EQ(CountEvents(events, "TOFCNUM"), 1);
}

TEST(UsageReporter, StopIsBoundedWhenTheServiceNeverAnswers)
{
    qbtest::LocalServer server("office/stats_server.py", {"--mode", "silent"});
    ASSERT_TRUE(server.Start());
    UsageReporter reporter;
    reporter.SetServiceUrl(CountUrl(server));
    reporter.SetRequestLimits(1, 2);
    ASSERT_TRUE(reporter.StartReporting());
    reporter.RecordEvent("OFSNUM");
    Sleep(300);  // the thread is now waiting on the silent service
    reporter.StopReporting();
    // The thread left its loop by itself: nothing had to be terminated, and
    // the event it could not send was counted as dropped (and logged).
    EXPECT_TRUE(reporter.IsFinished());
    EXPECT_FALSE(reporter.WasTerminated());
    EXPECT_EQ(reporter.DroppedCount(), 1u);
    EXPECT_EQ(reporter.QueuedCount(), 0u);
}

TEST(UsageReporter, EventsAreKeptAndRetriedWhileTheServiceIsDown)
{
    qbtest::LocalServer server("office/stats_server.py", {"--mode", "flaky", "--failures", "2"});
    ASSERT_TRUE(server.Start());
    UsageReporter reporter;
    reporter.SetServiceUrl(CountUrl(server));
    ASSERT_TRUE(reporter.StartReporting());
    reporter.RecordEvent("OFSNUM");
    reporter.RecordEvent("SOFCNUM");
    Sleep(1000);
    EXPECT_EQ(reporter.QueuedCount(), 2u) << "a failed send keeps its event";
    // The first retry comes after 5 s and fails once more, the second after 10 s.
    ASSERT_TRUE(WaitFor([&] { return reporter.SentCount() == 2; }, 25000));
    auto events = ReceivedEvents(server);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].value("event", ""), "OFSNUM");  // order kept
    EXPECT_EQ(events[1].value("event", ""), "SOFCNUM");
}

TEST(UsageReporter, StopWithoutAThreadOrAfterItFinishedReturnsAtOnce)
{
    UsageReporter idle;
    idle.StopReporting();
    EXPECT_FALSE(idle.IsStarted());

    UsageReporter reporter;
    reporter.SetServiceUrl("http://127.0.0.1:9/count");
    ASSERT_TRUE(reporter.StartReporting());
    reporter.StopReporting();
    EXPECT_TRUE(reporter.IsFinished());
    reporter.StopReporting();  // again: nothing left to stop
}
