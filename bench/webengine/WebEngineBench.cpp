// Measures the web engine library against the browser engine it drives:
//  1. a styled local page, from the load call to its first painted frame in a
//     view, against the engine's own load event seen by a bare protocol client
//     (and, for scale, the engine's own first screencast frame);
//  2. one call from page script into a bound native function and back;
//  3. frames per second while a long page scrolls in a 1200 x 720 view,
//     against the engine's own pace with a bare client that decodes nothing,
//     and in the same view at 150 % (1800 x 1080 physical pixels);
//  4. loads and scrolling again with a screen reader listening (the page's
//     accessibility tree on), against the same without, and how soon the
//     tree follows a change of the page.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BareEngineClient.h"
#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/WkeApi.h"

namespace {

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Pump(double ms)
{
    double end = Now() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(1);
    } while (Now() < end);
}

template <typename F>
bool PumpUntil(F done, double ms)
{
    double end = Now() + ms;
    while (!done()) {
        if (Now() > end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(0);
    }
    return true;
}

std::wstring TempPage(const char* name, const std::string& html)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + std::wstring(name, name + strlen(name));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, html.data(), static_cast<DWORD>(html.size()), &written, nullptr);
    CloseHandle(file);
    std::wstring url = L"file:///" + path;
    for (auto& c : url)
        if (c == L'\\') c = L'/';
    return url;
}

std::string StyledPage()
{
    std::string html = "<!doctype html><meta charset='utf-8'><style>body{font:14px sans-serif;margin:0;background:#f4f6fa}"
                       ".card{background:#fff;border-radius:10px;box-shadow:0 2px 8px #0002;margin:14px;padding:16px;"
                       "display:flex;gap:12px}.icon{width:48px;height:48px;border-radius:12px;background:linear-gradient(#4a8ff0,#2b7ce9)}"
                       "h1{background:#2b7ce9;color:#fff;margin:0;padding:18px}</style><h1>办公中心</h1>";
    for (int i = 0; i < 40; ++i)
        html += "<div class='card'><div class='icon'></div><div><b>软件 " + std::to_string(i) +
                "</b><p>一段说明文字，测试排版与字体。</p></div></div>";
    return html;
}

using BareClient = bench::BareEngineClient;

struct Wke {
    HMODULE module = LoadLibraryW(L"..\\wkeEx.dll");
    template <typename T>
    T Get(const char* name)
    {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

int g_paints = 0;
double g_firstPaintAfterLoad = 0;
bool g_finished = false;

bool g_committed = false;

void WKE_CALL OnPaint(wkeWebView, void*, const HDC, int, int, int, int)
{
    ++g_paints;
    if (g_committed && g_firstPaintAfterLoad == 0) g_firstPaintAfterLoad = Now();
}
void WKE_CALL OnUrl(wkeWebView, void*, const wkeString) { g_committed = true; }
void WKE_CALL OnFinish(wkeWebView, void*, const wkeString, wkeLoadingResult, const wkeString) { g_finished = true; }

jsValue WKE_CALL Echo(jsExecState) { return 0; }

// The page's median round trip, handed back through a bound function: the
// round trips take longer than the half second a program script is waited for.
FnJsArg g_jsArg = nullptr;
double(WKE_CALL* g_jsToDouble)(jsExecState, jsValue) = nullptr;
double g_bridgeMs = -1;
jsValue WKE_CALL BridgeResult(jsExecState es)
{
    g_bridgeMs = g_jsToDouble(es, g_jsArg(es, 0));
    return 0;
}

int g_trees = 0;
std::wstring g_wanted;  // a name the next tree should hold
double g_sawWanted = 0;

void WKE_CALL OnTree(wkeWebView, void*, const wkeAXTree* tree)
{
    ++g_trees;
    if (g_wanted.empty() || g_sawWanted != 0) return;
    for (int i = 0; i < tree->count; ++i)
        if (tree->nodes[i].name && g_wanted == tree->nodes[i].name) g_sawWanted = Now();
}

} // namespace

int wmain()
{
    std::wstring styled = TempPage("qb-bench-styled.html", StyledPage());
    std::string longPage = StyledPage();
    for (int i = 0; i < 4; ++i) longPage += StyledPage();
    const std::wstring longUrl = TempPage("qb-bench-long.html", longPage);
    const int kRounds = 5;
    double bareFps = 0;

    // 1a. The bare client's load event.
    std::vector<double> bare, bareFrame;
    {
        BareClient client;
        if (!client.Start()) {
            std::printf("no browser engine: nothing to measure\n");
            return 1;
        }
        const std::string session = client.OpenPage(1200, 720);
        std::string engineUrl = qb::WideToUtf8(qbwke::FileUrlForEngine(styled));
        for (int i = 0; i < kRounds; ++i) {
            // The blank page's own load event must not be taken for the next page's.
            client.Drain();
            double start = Now();
            client.Send("Page.navigate", {{"url", engineUrl}}, session);
            client.Wait(0, "Page.loadEventFired");
            bare.push_back(Now() - start);
            client.Wait(client.Send("Page.navigate", {{"url", "about:blank"}}, session));
            client.Wait(0, "Page.loadEventFired");
        }
        // 1c. The engine's own first frame: the screencast on, navigate to the
        // first frame after the commit, undecoded. No view can show a page sooner.
        client.StartScreencast(session);
        for (int i = 0; i < kRounds; ++i) {
            client.Drain();
            const double start = Now();
            client.Send("Page.navigate", {{"url", engineUrl}}, session);
            client.Wait(0, "Page.frameNavigated");
            const int committed = client.Frames();
            while (client.Frames() == committed && Now() - start < 5000) Sleep(1);
            if (client.Frames() != committed) bareFrame.push_back(client.LastFrame() - start);
            client.Wait(client.Send("Page.navigate", {{"url", "about:blank"}}, session));
            Sleep(200);
        }
        // 3a. The engine's own frame rate while the long page scrolls, frames undecoded.
        client.Drain();
        client.Wait(client.Send("Page.navigate", {{"url", qb::WideToUtf8(qbwke::FileUrlForEngine(longUrl))}}, session));
        client.Wait(0, "Page.loadEventFired");
        Sleep(500);
        const int before = client.Frames();
        const double start = Now();
        while (Now() - start < 3000) {
            client.Send("Input.dispatchMouseEvent",
                        {{"type", "mouseWheel"}, {"x", 600}, {"y", 360}, {"deltaX", 0}, {"deltaY", 40}}, session);
            Sleep(16);
        }
        bareFps = (client.Frames() - before) * 1000.0 / (Now() - start);
    }

    // 1b. The library: the load call to the first frame painted after the load.
    Wke wke;
    auto init = wke.Get<FnWkeInitializeEx>("wkeInitializeEx");
    auto create = wke.Get<FnWkeCreateWebView>("wkeCreateWebView");
    auto resize = wke.Get<FnWkeResize>("wkeResize");
    auto load = wke.Get<FnWkeLoadURLW>("wkeLoadURLW");
    auto onPaint = wke.Get<FnWkeOnPaintUpdated>("wkeOnPaintUpdated");
    auto onFinish = wke.Get<FnWkeOnLoadingFinish>("wkeOnLoadingFinish");
    auto bind = wke.Get<FnJsBindFunction>("jsBindFunction");
    auto wheel = wke.Get<FnWkeFireMouseWheelEvent>("wkeFireMouseWheelEvent");
    auto shutdown = wke.Get<FnWkeShutdown>("wkeShutdown");
    g_jsToDouble = wke.Get<double(WKE_CALL*)(jsExecState, jsValue)>("jsToDouble");
    g_jsArg = wke.Get<FnJsArg>("jsArg");
    auto postJs = wke.Get<FnWkePostJSW>("wkePostJSW");
    if (!init || !create || !g_jsToDouble || !g_jsArg || !postJs) {
        std::printf("wkeEx.dll not found beside the benchmark folder\n");
        return 1;
    }
    init(nullptr);
    bind("benchEcho", Echo, 1);
    bind("benchResult", BridgeResult, 1);
    wkeWebView view = create();
    resize(view, 1200, 720);
    onPaint(view, OnPaint, nullptr);
    onFinish(view, OnFinish, nullptr);
    wke.Get<FnWkeOnURLChanged>("wkeOnURLChanged")(view, OnUrl, nullptr);
    auto firstPaints = [&] {
        std::vector<double> times;
        for (int i = 0; i < kRounds; ++i) {
            g_finished = false;
            g_committed = false;
            g_firstPaintAfterLoad = 0;
            double start = Now();
            load(view, styled.c_str());
            if (PumpUntil([] { return g_firstPaintAfterLoad != 0; }, 20000)) {
                times.push_back(g_firstPaintAfterLoad - start);
            } else {
                // Said, not hidden in the median: which half of the load went missing.
                std::fprintf(stderr, "round %d: no painted frame within 20 s of the load call (the address %s)\n", i + 1,
                             g_committed ? "had changed" : "had not changed");
            }
            g_finished = false;
            load(view, L"about:blank");
            PumpUntil([] { return g_finished; }, 20000);
        }
        return times;
    };
    std::vector<double> ours = firstPaints();

    // 2. Bridge round trips, timed inside the page.
    g_finished = false;
    load(view, styled.c_str());
    PumpUntil([] { return g_finished; }, 20000);
    postJs(view, L"(() => { const t = []; for (let i = 0; i < 50; i++) { const s = performance.now();"
                 L" benchEcho(i); t.push(performance.now() - s); } t.sort((a, b) => a - b);"
                 L" benchResult(t[25]); })()");
    PumpUntil([] { return g_bridgeMs >= 0; }, 60000);
    const double bridgeMs = g_bridgeMs;

    // 3b. Scrolling the long page through the library: frames painted per second of wheel input.
    auto scrollFps = [&](int x, int y) {
        g_finished = false;
        load(view, longUrl.c_str());
        PumpUntil([] { return g_finished; }, 20000);
        Pump(500);
        int before = g_paints;
        double start = Now();
        while (Now() - start < 3000) {
            wheel(view, x, y, -40, 0);
            Pump(16);
        }
        return (g_paints - before) * 1000.0 / (Now() - start);
    };
    double fps = scrollFps(600, 360);
    // 3c. The same page region at 150 %: 1800 x 1080 physical pixels, 2.25 times as many.
    double fps150 = 0;
    if (auto setScale = wke.Get<FnWkeSetFactor>("wkeSetDeviceScaleFactor")) {
        resize(view, 1800, 1080);
        setScale(view, 1.5f);
        fps150 = scrollFps(900, 540);
        resize(view, 1200, 720);
        setScale(view, 1.0f);
    }

    // 4. A reader listens from here on.
    double readerLoad = 0, readerFps = 0, follows = 0;
    if (auto enable = wke.Get<FnWkeEnableAccessibility>("wkeEnableAccessibility")) {
        enable(view, OnTree, nullptr);
        readerLoad = Median(firstPaints());
        g_finished = false;
        load(view, styled.c_str());
        PumpUntil([] { return g_finished; }, 20000);
        PumpUntil([] { return g_trees > 0; }, 5000);
        std::vector<double> delays;
        for (int i = 0; i < kRounds; ++i) {
            g_wanted = L"\u53d8\u5316 " + std::to_wstring(i);  // 变化 N
            g_sawWanted = 0;
            const double start = Now();
            postJs(view, (L"document.querySelector('h1').textContent = '" + g_wanted + L"'").c_str());
            if (PumpUntil([] { return g_sawWanted != 0; }, 5000)) delays.push_back(g_sawWanted - start);
            Pump(200);
        }
        follows = Median(delays);
        readerFps = scrollFps(600, 360);
    }
    shutdown();

    double bareMedian = Median(bare), ourMedian = Median(ours);
    std::printf("frames as %s\n", getenv("QB_WKE_FRAME_FORMAT") ? getenv("QB_WKE_FRAME_FORMAT") : "png");
    std::printf("styled page, load call to first painted frame: %.1f ms; engine's own load event (bare client): %.1f ms; "
                "ratio %.2f (goal <= 1.3)\n",
                ourMedian, bareMedian, bareMedian > 0 ? ourMedian / bareMedian : 0);
    std::printf("  the engine's own first screencast frame after navigating (bare client, undecoded): %.1f ms\n",
                Median(bareFrame));
    std::printf("bound function round trip from page script, median of 50: %.2f ms (goal <= 5)\n", bridgeMs);
    std::printf("scrolling a long page in a 1200 x 720 view: %.1f frames per second (goal >= 30); "
                "the engine's own pace (bare client, frames undecoded): %.1f\n", fps, bareFps);
    std::printf("the same at 150 %% (an 1800 x 1080 view): %.1f frames per second (goal >= 30); ratio to 100 %%: %.2f\n",
                fps150, fps > 0 ? fps150 / fps : 0);
    std::printf("with a screen reader listening: load call to first painted frame %.1f ms (ratio to without: %.2f); "
                "scrolling %.1f frames per second (ratio to without: %.2f); the tree follows a change of the page in "
                "%.1f ms (median of %d; goal <= 300); %d trees told\n",
                readerLoad, ourMedian > 0 ? readerLoad / ourMedian : 0, readerFps, fps > 0 ? readerFps / fps : 0, follows,
                kRounds, g_trees);
    return 0;
}
