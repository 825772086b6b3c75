// Measures the web engine library against the browser engine it drives:
//  1. a styled local page, from the load call to its first painted frame in a
//     view, against the engine's own load event seen by a bare protocol client
//     (and, for scale, the engine's own first screencast frame);
//  2. one call from page script into a bound native function and back;
//  3. frames per second while a long page scrolls in a 1200 x 720 view,
//     against the engine's own pace with a bare client that decodes nothing,
//     and in the same view at 150 % (1800 x 1080 physical pixels).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/BrowserProcess.h"
#include "webengine/DevToolsTransport.h"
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

// The bare client: the engine started and driven over its protocol directly.
class BareClient {
public:
    bool Start()
    {
        std::wstring error;
        if (!browser_.Start(qbwke::FindBrowser(), error)) return false;
        transport_ = browser_.Transport();
        transport_->StartReading(
            [this](std::string&& text) {
                nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
                if (message.is_object() && message.value("method", "") == "Page.screencastFrame") {
                    // Counted and acknowledged here, undecoded: the engine's own pace.
                    ++frames_;
                    lastFrame_ = Now();
                    nlohmann::json ack = {{"id", 900000 + frames_.load()}, {"method", "Page.screencastFrameAck"},
                                          {"params", {{"sessionId", message["params"].value("sessionId", 0)}}},
                                          {"sessionId", message.value("sessionId", "")}};
                    transport_->Send(ack.dump());
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                inbox_.push_back(std::move(message));
                ready_.notify_all();
            },
            {});
        return true;
    }
    ~BareClient()
    {
        if (!transport_) return;
        Send("Browser.close", {}, "");
        transport_->Close();
    }
    int Frames() const { return frames_; }
    double LastFrame() const { return lastFrame_; }
    // Drops events not waited for, so the next wait sees only new ones.
    void Drain()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inbox_.clear();
    }
    int Send(const std::string& method, nlohmann::json params, const std::string& session)
    {
        nlohmann::json m = {{"id", ++id_}, {"method", method}, {"params", params.is_null() ? nlohmann::json::object() : params}};
        if (!session.empty()) m["sessionId"] = session;
        transport_->Send(m.dump());
        return id_;
    }
    // Waits for the answer of `id` or the event `method`.
    nlohmann::json Wait(int id, const std::string& method = "")
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
                bool match = (id && it->value("id", 0) == id) || (!method.empty() && it->value("method", "") == method);
                if (match) {
                    nlohmann::json m = *it;
                    inbox_.erase(inbox_.begin(), it + 1);
                    return m;
                }
            }
            if (ready_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout) return {};
        }
    }

private:
    qbwke::BrowserProcess browser_;
    std::shared_ptr<qbwke::DevToolsTransport> transport_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<nlohmann::json> inbox_;
    std::atomic<int> frames_{0};
    std::atomic<double> lastFrame_{0};
    std::atomic<int> id_{0};
};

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
        nlohmann::json target = client.Wait(client.Send("Target.createTarget", {{"url", "about:blank"}}, ""));
        std::string targetId = target["result"].value("targetId", "");
        nlohmann::json attached = client.Wait(client.Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, ""));
        std::string session = attached["result"].value("sessionId", "");
        client.Wait(client.Send("Page.enable", {}, session));
        client.Wait(client.Send("Emulation.setDeviceMetricsOverride",
                                {{"width", 1200}, {"height", 720}, {"deviceScaleFactor", 1}, {"mobile", false}}, session));
        std::string engineUrl = qb::WideToUtf8(qbwke::FileUrlForEngine(styled));
        for (int i = 0; i < kRounds; ++i) {
            double start = Now();
            client.Send("Page.navigate", {{"url", engineUrl}}, session);
            client.Wait(0, "Page.loadEventFired");
            bare.push_back(Now() - start);
            client.Wait(client.Send("Page.navigate", {{"url", "about:blank"}}, session));
        }
        // 1c. The engine's own first frame: the screencast on, navigate to the
        // first frame after the commit, undecoded. No view can show a page sooner.
        // Refused while a document is still being committed: asked again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            nlohmann::json started =
                client.Wait(client.Send("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}}, session));
            if (!started.contains("error")) break;
            Sleep(100);
        }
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
    auto runJs = wke.Get<FnWkeRunJSW>("wkeRunJSW");
    auto bind = wke.Get<FnJsBindFunction>("jsBindFunction");
    auto wheel = wke.Get<FnWkeFireMouseWheelEvent>("wkeFireMouseWheelEvent");
    auto shutdown = wke.Get<FnWkeShutdown>("wkeShutdown");
    auto toDouble = wke.Get<double(WKE_CALL*)(jsExecState, jsValue)>("jsToDouble");
    if (!init || !create) {
        std::printf("wkeEx.dll not found beside the benchmark folder\n");
        return 1;
    }
    init(nullptr);
    bind("benchEcho", Echo, 1);
    wkeWebView view = create();
    resize(view, 1200, 720);
    onPaint(view, OnPaint, nullptr);
    onFinish(view, OnFinish, nullptr);
    wke.Get<FnWkeOnURLChanged>("wkeOnURLChanged")(view, OnUrl, nullptr);
    std::vector<double> ours;
    for (int i = 0; i < kRounds; ++i) {
        g_finished = false;
        g_committed = false;
        g_firstPaintAfterLoad = 0;
        double start = Now();
        load(view, styled.c_str());
        if (!PumpUntil([] { return g_firstPaintAfterLoad != 0; }, 20000)) break;
        ours.push_back(g_firstPaintAfterLoad - start);
        g_finished = false;
        load(view, L"about:blank");
        PumpUntil([] { return g_finished; }, 20000);
    }

    // 2. Bridge round trips, timed inside the page.
    g_finished = false;
    load(view, styled.c_str());
    PumpUntil([] { return g_finished; }, 20000);
    jsValue perCall = runJs(view, L"(() => { const t = []; for (let i = 0; i < 200; i++) { const s = performance.now();"
                                  L" benchEcho(i); t.push(performance.now() - s); } t.sort((a, b) => a - b);"
                                  L" return t[100]; })()");
    double bridgeMs = toDouble(nullptr, perCall);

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
    }
    shutdown();

    double bareMedian = Median(bare), ourMedian = Median(ours);
    std::printf("frames as %s\n", getenv("QB_WKE_FRAME_FORMAT") ? getenv("QB_WKE_FRAME_FORMAT") : "png");
    std::printf("styled page, load call to first painted frame: %.1f ms; engine's own load event (bare client): %.1f ms; "
                "ratio %.2f (goal <= 1.3)\n",
                ourMedian, bareMedian, bareMedian > 0 ? ourMedian / bareMedian : 0);
    std::printf("  the engine's own first screencast frame after navigating (bare client, undecoded): %.1f ms\n",
                Median(bareFrame));
    std::printf("bound function round trip from page script, median of 200: %.2f ms (goal <= 5)\n", bridgeMs);
    std::printf("scrolling a long page in a 1200 x 720 view: %.1f frames per second (goal >= 30); "
                "the engine's own pace (bare client, frames undecoded): %.1f\n", fps, bareFps);
    std::printf("the same at 150 %% (an 1800 x 1080 view): %.1f frames per second (goal >= 30); ratio to 100 %%: %.2f\n",
                fps150, fps > 0 ? fps150 / fps : 0);
    return 0;
}
