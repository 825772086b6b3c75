// A page in an endless loop must never stall QbOffice's window: while the
// mouse moves over it, keys and an input method's composition go to it and
// the program runs scripts in it (its software reports among them), the window
// keeps answering; the page's tab closes, the other tabs go on, and the
// program ends normally.
#include "BusyOffice.h"
#include "support/AnswerProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace busytest;
using officetest::WaitFor;

namespace {

// The goal is 50 ms; on a loaded two-core machine only a real wait on the
// page comes anywhere near this.
constexpr double kFarTooLongMs = 1000;

} // namespace

TEST(BusyPage, TheWindowAnswersWhileAPageSpinsAndItsTabCloses)
{
    BusyOffice office;
    std::string why;
    ASSERT_TRUE(office.Start(why)) << why;
    auto& session = office.Session();
    const int busySerial = office.BusySerial();
    ASSERT_GT(busySerial, 0);

    // The program reports a download's progress into the page every 100 ms.
    ASSERT_TRUE(office.StartDownloadReports());

    // Typed into the page's field before it spins: real keys reach it.
    office.Click(office.OnPage(100, 20));
    for (wchar_t c : std::wstring(L"abc")) office.Type(c);
    EXPECT_TRUE(WaitFor([&] {
        nlohmann::json request = office.Busy();
        request["run"] = "document.getElementById('box').value";
        return session.Send(request).text == "abc";
    }, 10000)) << session.Record(office.Busy()).dump();

    ASSERT_TRUE(office.StartSpinning()) << "the page should spin after the click";

    qbtest::AnswerProbe probe(office.Window());
    DWORD worstSent = 0;
    DWORD start = GetTickCount();
    for (int i = 0; GetTickCount() - start < 4000; ++i) {
        worstSent = std::max(worstSent, office.MoveOver(office.OnPage(50 + (i * 37) % 800, 30 + (i * 53) % 500)));
        if (i % 5 == 0) office.Type(L'x');
        if (i % 10 == 0) worstSent = std::max(worstSent, office.Compose(L'\u4e2d'));
        if (i % 10 == 5) {
            DWORD before = GetTickCount();
            EXPECT_EQ(bridgetest::kPending, office.RunInBusyPage("setSoftState(7, \"download\", 50);"));
            worstSent = std::max(worstSent, GetTickCount() - before);
        }
        Sleep(10);
    }
    // The tab closes while the probe goes on asking.
    ASSERT_TRUE(office.CloseBusyTab());
    EXPECT_TRUE(WaitFor([&] { return !session.ViewExists(busySerial); }, 10000)) << "the busy page's view is gone";
    Sleep(500);
    probe.Stop();

    std::printf("[ measure  ] window answers while a page spins: worst %.1f ms, 99%% below %.1f ms, median %.1f ms "
                "(%zu answers); input and scripts sent to it: worst %lu ms\n",
                probe.WorstMs(), probe.PercentileMs(0.99), probe.PercentileMs(0.5), probe.Answered(), worstSent);
    EXPECT_EQ(0u, probe.Unanswered());
    EXPECT_GT(probe.Answered(), 100u) << "the probe kept asking";
    EXPECT_LT(probe.WorstMs(), kFarTooLongMs);
    EXPECT_LT(static_cast<double>(worstSent), kFarTooLongMs);

    // The spinning page took nothing with it: the home tab works as before,
    // and a new tab opens and loads.
    nlohmann::json request = {{"run", "6 * 7"}};
    EXPECT_EQ("42", session.Send(request).text);
    std::wstring other = office.Server().Url(L"/other.html");
    ASSERT_EQ(session.Call("_onTabPage", Lit(other) + ", \"other\"").code, bridgetest::kUndefined);
    EXPECT_TRUE(session.WaitForLoad({{"url", qb::WideToUtf8(other)}}));

    DWORD closing = GetTickCount();
    ASSERT_TRUE(session.Process().Close(30000)) << "the program closes";
    std::printf("[ measure  ] the program closed in %lu ms\n", GetTickCount() - closing);
    EXPECT_EQ(1, session.Process().WaitForExit(0)) << "a normal end";
    BusyOffice::RemoveDownload();
}

TEST(BusyPage, TheProgramEndsNormallyWhileAPageSpins)
{
    BusyOffice office;
    std::string why;
    ASSERT_TRUE(office.Start(why)) << why;
    ASSERT_TRUE(office.StartSpinning()) << "the page should spin after the click";
    DWORD closing = GetTickCount();
    ASSERT_TRUE(office.Session().Process().Close(30000)) << "the program closes";
    std::printf("[ measure  ] the program closed in %lu ms with a page spinning\n", GetTickCount() - closing);
    EXPECT_EQ(1, office.Session().Process().WaitForExit(0)) << "a normal end";
}
