// A full layout and repaint of the title bar's tab strip with 50 tabs: the
// strip changes width, every tab is given its new slot, the slides are run
// to their end and the strip is painted. Baseline: the same host and strip
// with no tabs, in the same run. Also printed: the cost per tab and a
// cycle against one animation frame (16 ms).
// Needs a display: run under Wine with Xvfb.
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

#include "TabStripFixture.h"
#include "toolkit/MessageLoop.h"

namespace {

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

struct Bench {
    explicit Bench(const wchar_t* layout, int tabs) : host(layout)
    {
        host.Create(nullptr, 0, 0, 1204, 80);
        host.ShowWindow(SW_SHOWNOACTIVATE);
        strip = host.Strip();
        strip->InsertHomeItem(L"首页");
        for (int i = 0; i < tabs; ++i) strip->InsertItem(L"输入法皮肤 - 推荐", -1);
        strip->FinishAnimations();
        tabtest::Pump(50);
    }
    // One cycle: a new strip width, layout, slides to their end, repaint.
    void Cycle(int i, bool paint)
    {
        RECT r = strip->GetWindowRect();
        r.right = r.left + ((i & 1) ? 900 : 930);
        strip->Move(r);
        strip->FinishAnimations();
        if (!paint) return;
        strip->Invalidate();
        host.UpdateNow();
    }
    double Run(int cycles, bool paint = true)
    {
        double start = Now();
        for (int i = 0; i < cycles; ++i) Cycle(i, paint);
        if (!paint) host.UpdateNow();  // drop what the cycles invalidated
        return (Now() - start) / cycles;
    }
    tabtest::StripHost host;
    SCustomTabCtrl* strip = nullptr;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain()
{
    tabtest::StripApp app;
    // Translucent like the main window, whose repaints gather into one dirty rectangle.
    std::string layout = tabtest::StripLayout(R"(tabDesiredSize="160" enableDrag="0")");
    layout.replace(0, strlen("<host"), "<host translucent=\"1\"");
    app.AddLayout(L"bench", layout);
    Bench empty(L"LAYOUT:bench", 0), full(L"LAYOUT:bench", 50);
    if (!empty.strip || !full.strip || full.strip->GetItemCount() != 51) {
        std::printf("cannot build the strips\n");
        return 1;
    }
    const int cycles = 200, rounds = 7;
    std::vector<double> e, f;
    empty.Run(20), full.Run(20);  // warm caches (fonts, scaled skins)
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so neither side always runs second.
        if (round & 1) f.push_back(full.Run(cycles)), e.push_back(empty.Run(cycles));
        else e.push_back(empty.Run(cycles)), f.push_back(full.Run(cycles));
    }
    std::vector<double> el, fl;
    for (int round = 0; round < rounds; ++round) {
        if (round & 1) fl.push_back(full.Run(cycles, false)), el.push_back(empty.Run(cycles, false));
        else el.push_back(empty.Run(cycles, false)), fl.push_back(full.Run(cycles, false));
    }
    double eb = *std::min_element(e.begin(), e.end()), fb = *std::min_element(f.begin(), f.end());
    double em = Median(e), fm = Median(f);
    std::printf("layout + slides to the end + repaint of a 900-930 px strip, %d cycles x %d rounds\n", cycles, rounds);
    std::printf("  empty strip (home tab only): best %.3f ms, median %.3f ms\n", eb * 1e3, em * 1e3);
    std::printf("  50 tabs + home:              best %.3f ms, median %.3f ms\n", fb * 1e3, fm * 1e3);
    std::printf("  ratio 50 tabs / empty:       best %.2f, median %.2f\n", fb / eb, fm / em);
    std::printf("  cost per tab:                %.1f us (median)\n", (fm - em) / 50 * 1e6);
    std::printf("  layout and slides only:      empty %.3f ms, 50 tabs %.3f ms (medians), ratio %.2f\n", Median(el) * 1e3,
                Median(fl) * 1e3, Median(fl) / Median(el));
    std::printf("  50-tab cycle / 16 ms frame:  %.3f (median)\n", fm / (qbui::SMessageLoop::kFrameInterval / 1000.0));
    return 0;
}
