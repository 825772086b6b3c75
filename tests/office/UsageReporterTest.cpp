#include "Office/services/UsageReporter.h"
#include "OfficeTestSupport.h"
#include "Office/services/SoftSurvey.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

using officetest::CountEvents;
using officetest::ReceivedEvents;
using officetest::WaitFor;

namespace {

// Events go to /count, and ReceivedEvents reads them from /events on the same port, so both must
// be given the same server.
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
    // The assignment inside the condition keeps the last list polled, which the checks below then
    // read.
    ASSERT_TRUE(WaitFor([&] { return (events = ReceivedEvents(server)).size() >= 1; }, 15000));
    const auto& e = events[0];
    EXPECT_EQ(e.value("event", ""), "OFSNUM");
    // The default "" makes a missing field fail just as an empty one does.
    for (const char* field : {"time", "product", "version", "os", "device", "bits", "date", "app"})
        EXPECT_FALSE(e.value(field, "").empty()) << field;
    EXPECT_EQ(e.value("product", ""), "Quorbalin");
    // The service can list the event before the reporter has counted the answer, so the count is
    // polled, not compared at once.
    EXPECT_TRUE(WaitFor([&] { return reporter.SentCount() == 1; }, 5000));
}

TEST(UsageReporter, EventsRecordedJustBeforeStopAreStillSent)
{
    // A start that exits at once (a second instance) must still be counted.
    qbtest::LocalServer server("office/stats_server.py");
    ASSERT_TRUE(server.Start());
    {
        // The inner scope is the test: nothing calls StopReporting or waits, so the reporter's
        // destructor has to send both events before it returns.
        UsageReporter reporter;
        reporter.SetServiceUrl(CountUrl(server));
        ASSERT_TRUE(reporter.StartReporting());
        reporter.RecordEvent("OFSNUM");
        reporter.RecordEvent("TOFCNUM");
    }
    // Read once, without WaitFor: an event still on its way after the destructor would be missed
    // and fail the test.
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
    // With no quiet time the request goes out at once, so the thread is already inside it when the
    // 300 ms sleep ends.
    reporter.SetStartQuiet(0);
    ASSERT_TRUE(reporter.StartReporting());
    reporter.RecordEvent("OFSNUM");
    Sleep(300);  // the thread is now waiting on the silent service
    reporter.StopReporting();
    // The thread left its loop by itself: nothing had to be terminated, and
    // the event it could not send was counted as dropped (and logged).
    EXPECT_TRUE(reporter.IsFinished());
    EXPECT_FALSE(reporter.WasTerminated());
    EXPECT_EQ(reporter.DroppedCount(), 1u);
    // The one event is accounted for once: it moved from the queue to the dropped count and is not
    // left in both.
    EXPECT_EQ(reporter.QueuedCount(), 0u);
}

TEST(UsageReporter, EventsAreKeptAndRetriedWhileTheServiceIsDown)
{
    // With two failures the sends fall at about 0 s (fails), 5 s (fails) and 15 s (succeeds),
    // which the 25 s wait below covers.
    qbtest::LocalServer server("office/stats_server.py", {"--mode", "flaky", "--failures", "2"});
    ASSERT_TRUE(server.Start());
    UsageReporter reporter;
    reporter.SetServiceUrl(CountUrl(server));
    reporter.SetStartQuiet(0);
    ASSERT_TRUE(reporter.StartReporting());
    reporter.RecordEvent("OFSNUM");
    reporter.RecordEvent("SOFCNUM");
    // One second is after the first failed send and before the retry at 5 s. Both events must
    // still be queued then: the second may not overtake the first.
    Sleep(1000);
    EXPECT_EQ(reporter.QueuedCount(), 2u) << "a failed send keeps its event";
    // The first retry comes after 5 s and fails once more, the second after 10 s.
    ASSERT_TRUE(WaitFor([&] { return reporter.SentCount() == 2; }, 25000));
    auto events = ReceivedEvents(server);
    // Exactly two: an event stored twice would make it three. The check also guards the indexing
    // below.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].value("event", ""), "OFSNUM");  // order kept
    EXPECT_EQ(events[1].value("event", ""), "SOFCNUM");
}

TEST(UsageReporter, NothingLeavesDuringTheStartsQuietTimeThenEverythingDoes)
{
    qbtest::LocalServer server("office/stats_server.py");
    ASSERT_TRUE(server.Start());
    UsageReporter reporter;
    reporter.SetServiceUrl(CountUrl(server));
    reporter.SetStartQuiet(1500);
    ASSERT_TRUE(reporter.StartReporting());
    reporter.RecordEvent("OFSNUM");
    // 800 ms of the 1500 ms leaves about 700 ms to ask the service and read the queue before
    // sending may begin.
    Sleep(800);
    EXPECT_TRUE(ReceivedEvents(server).empty()) << "the start is left to the window";
    EXPECT_EQ(reporter.QueuedCount(), 1u);
    EXPECT_TRUE(WaitFor([&] { return reporter.SentCount() == 1; }, 15000));
    EXPECT_EQ(CountEvents(ReceivedEvents(server), "OFSNUM"), 1);
}

TEST(UsageReporter, StopWithoutAThreadOrAfterItFinishedReturnsAtOnce)
{
    UsageReporter idle;
    idle.StopReporting();
    EXPECT_FALSE(idle.IsStarted());

    UsageReporter reporter;
    // No event is recorded, so this test needs no server behind the address.
    reporter.SetServiceUrl("http://127.0.0.1:9/count");
    ASSERT_TRUE(reporter.StartReporting());
    reporter.StopReporting();
    EXPECT_TRUE(reporter.IsFinished());
    reporter.StopReporting();  // again: nothing left to stop
}

// The start event carries the installed-software survey, which runs on the
// reporting thread; other events do not.
TEST(UsageReporter, StartEventCarriesTheSoftwareSurvey)
{
    qbtest::RegistrySandbox sandbox;
    wchar_t name[64];
    // The process id keeps two runs at the same time from sharing a key: process 1234 makes
    // QbSurveyTest1234, shown as "QbSurveyTest1234 Suite".
    swprintf(name, 64, L"QbSurveyTest%lu", GetCurrentProcessId());
    HKEY key = nullptr;
    const std::wstring path = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    const std::wstring display = std::wstring(name) + L" Suite";
    // The size is in bytes and counts the closing null, as REG_SZ data requires.
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(display.c_str()),
                   static_cast<DWORD>((display.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    qbtest::LocalServer server("office/stats_server.py");
    ASSERT_TRUE(server.Start());
    // A rule's value lists alternatives split by "|", and one hit is enough: the first case is
    // true through its second name alone. The second case finds nothing under either kind. The
    // third gives plain text to a kind that must be scrambled, which has to yield "false", not a
    // missing field.
    struct Case {
        std::map<std::wstring, std::wstring> rules;
        const char* expected;
    } cases[] = {
        {{{kRuleUninstallUser, L"NotInstalledAnywhere|" + std::wstring(name)}}, "true"},
        {{{kRuleUninstallUser, L"NotInstalledAnywhere"}, {kRuleService, ScrambleRuleText(L"NoSuchService")}}, "false"},
        {{{kRuleUninstallMachine, L"not scrambled"}}, "false"},
    };
    // The cases share one server, so its list grows to six events. Waiting for both sends before
    // the next reporter starts keeps the surveys in the order of the cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        UsageReporter reporter;
        reporter.SetServiceUrl(CountUrl(server));
        reporter.SetSurveyRules(c.rules);
        ASSERT_TRUE(reporter.StartReporting());
        reporter.RecordEvent(kStartEventName);
        reporter.RecordEvent("SOFCNUM");
        ASSERT_TRUE(WaitFor([&] { return reporter.SentCount() == 2; }, 15000));
    }
    nlohmann::json events = ReceivedEvents(server);
    std::vector<std::string> surveys;
    for (const auto& e : events) {
        if (e.value("event", "") == "SOFCNUM") {
            EXPECT_FALSE(e.contains("softexist"));
        }
        if (e.value("event", "") == kStartEventName) surveys.push_back(e.value("softexist", "<none>"));
    }
    EXPECT_EQ((std::vector<std::string>{"true", "false", "false"}), surveys);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

// The program's own table: known kinds only, and the scrambled kinds unscramble.
TEST(UsageReporter, SurveyTableUsesKnownKindsAndScramblesWhereItMust)
{
    const SoftRules rules = BuildSoftSurveyRules();
    ASSERT_FALSE(rules.empty());
    for (const auto& [kind, value] : rules) {
        SCOPED_TRACE(qb::WideToUtf8(kind));
        EXPECT_TRUE(kind == kRuleUninstallUser || kind == kRuleUninstallMachine || kind == kRuleService ||
                    kind == kRuleShortcut || kind == kRuleProgramMenu);
        std::wstring plain;
        const bool scrambled = kind == kRuleUninstallMachine || kind == kRuleService;
        // Checked both ways: a scrambled kind must unscramble to non-empty text that differs from
        // the stored value, and any other kind must fail at least one of those conditions, so a
        // rule scrambled under the wrong kind is caught too.
        EXPECT_EQ(scrambled, UnscrambleRuleText(value, plain) && !plain.empty() && plain != value);
        if (scrambled) {
            EXPECT_EQ(std::wstring::npos, value.find(L"Office")) << "no plain text in the program";
        }
    }
    std::wstring services;
    ASSERT_TRUE(UnscrambleRuleText(rules.at(kRuleService), services));
    EXPECT_EQ(L"ClickToRunSvc|wpscloudsvr", services);
}
