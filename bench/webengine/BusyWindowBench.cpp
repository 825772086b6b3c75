// How quickly QbOffice's window answers while a page in one of its tabs spins
// in an endless loop, against the same run with the page idle. A thread of
// its own asks the window (WM_NULL) again and again while this one moves the
// mouse over the page (with the system's cursor question), types, runs an
// input method's composition and has the program run scripts in the page.
// Usage: busywindow_bench [seconds per phase] [--no-scripts]
// (--no-scripts: no scripts through the test channel, for builds whose
// channel waits for the page itself)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "officebusy/BusyOffice.h"
#include "support/AnswerProbe.h"

namespace {

struct Phase {
    double worst = 0, p99 = 0, median = 0;
    size_t answers = 0, unanswered = 0;
    DWORD worstSent = 0;  // the longest the window took over the input sent to it
};

bool g_scripts = true;

Phase Drive(busytest::BusyOffice& office, DWORD ms)
{
    Phase phase;
    qbtest::AnswerProbe probe(office.Window());
    DWORD start = GetTickCount();
    for (int i = 0; GetTickCount() - start < ms; ++i) {
        phase.worstSent = std::max(phase.worstSent, office.MoveOver(office.OnPage(50 + (i * 37) % 800, 30 + (i * 53) % 500)));
        if (i % 5 == 0) office.Type(L'x');
        if (i % 10 == 0) phase.worstSent = std::max(phase.worstSent, office.Compose(L'\u4e2d'));
        if (i % 10 == 5 && g_scripts) office.RunInBusyPage("setSoftState(7, \"download\", 50);");
        Sleep(10);
    }
    probe.Stop();
    phase.worst = probe.WorstMs();
    phase.p99 = probe.PercentileMs(0.99);
    phase.median = probe.PercentileMs(0.5);
    phase.answers = probe.Answered();
    phase.unanswered = probe.Unanswered();
    return phase;
}

void Print(const char* name, const Phase& p)
{
    std::printf("%-14s window answers: worst %7.1f ms, 99%% below %6.1f ms, median %5.1f ms (%zu answers, %zu not "
                "within 10 s); input and scripts sent: worst %lu ms\n",
                name, p.worst, p.p99, p.median, p.answers, p.unanswered, p.worstSent);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--no-scripts") == 0)
            g_scripts = false;
        else if (_wtoi(argv[i]) > 0)
            seconds = static_cast<DWORD>(_wtoi(argv[i]));
    }
    busytest::BusyOffice office;
    std::string why;
    if (!office.Start(why)) {
        std::printf("QbOffice could not be driven: %s\n", why.c_str());
        return 1;
    }
    if (!office.StartDownloadReports()) std::printf("(no software reports reach the page)\n");
    office.Click(office.OnPage(100, 20));  // the focus in the page's field
    Sleep(500);
    Phase idle = Drive(office, seconds * 1000);
    if (!office.StartSpinning()) {
        std::printf("the page did not start spinning\n");
        return 1;
    }
    Phase spinning = Drive(office, seconds * 1000);

    DWORD closing = GetTickCount();
    bool closed = office.CloseBusyTab();
    int serial = office.BusySerial();
    while (closed && serial > 0 && office.Session().ViewExists(serial) && GetTickCount() - closing < 20000) Sleep(20);
    DWORD tabClose = GetTickCount() - closing;
    closing = GetTickCount();
    bool ended = office.Session().Process().Close(30000);
    DWORD programClose = GetTickCount() - closing;

    Print("idle page:", idle);
    Print("spinning page:", spinning);
    std::printf("ratio spinning / idle: worst %.2f, 99%% %.2f (goal: the spinning page's worst within 50 ms)\n",
                idle.worst > 0 ? spinning.worst / idle.worst : 0, idle.p99 > 0 ? spinning.p99 / idle.p99 : 0);
    std::printf("the spinning page's tab %s in %lu ms; the program %s in %lu ms\n", closed ? "closed" : "did NOT close",
                tabClose, ended ? "ended" : "did NOT end", programClose);
    busytest::BusyOffice::RemoveDownload();
    return 0;
}
