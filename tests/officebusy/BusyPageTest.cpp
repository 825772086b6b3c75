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

// Record entries of the program's scripts whose text holds `part`.
int ProgramScripts(const nlohmann::json& record, const std::string& part)
{
    int n = 0;
    for (const auto& e : record)
        if (e.is_object() && e.value("kind", "") == "script" && e.value("source", "") == "program" &&
            e.value("text", "").find(part) != std::string::npos)
            ++n;
    return n;
}

} // namespace

TEST(BusyPage, TheWindowAnswersWhileAPageSpinsAndItsTabCloses)
{
    BusyOffice office;
    std::string why;
    ASSERT_TRUE(office.Start(why)) << why;
    auto& session = office.Session();
    const int busySerial = office.BusySerial();
    ASSERT_GT(busySerial, 0);

    // The page hands its catalogue and a click starts a download whose
    // progress the program reports into the page every 100 ms.
    std::wstring list = L"[{\"soft_id\": 7, \"name\": \"Slow\", \"registry_name\": \"QbBusyNoSuchSoftware\", "
                        L"\"start_program_name\": \"slow.exe\", \"file\": \"" +
                        office.Server().Url(L"/slow.exe") + L"\", \"file_name\": \"qb_busy_slow.exe\"}]";
    session.Call("_userAcList", Lit(list) + ", " + Lit(office.BusyUrl()), office.Busy());
    session.Call("_userClickSoft", "\"7\", " + Lit(office.BusyUrl()), office.Busy());
    ASSERT_TRUE(WaitFor([&] { return ProgramScripts(session.Record(office.Busy()), "\"download\"") > 0; }, 20000));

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

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    DeleteFileW((std::wstring(temp) + L"Quorbalin\\qb_busy_slow.exe").c_str());
}
