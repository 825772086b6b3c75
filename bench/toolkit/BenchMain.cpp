// Start-up and repaint costs of a host window with the office center's main
// layout, against a bare window measured in the same run.
//
//   toolkit_bench.exe            runs everything and prints the figures
//   toolkit_bench.exe --child bare|layout OUT   one start, writes ms to OUT
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/HostWnd.h"

using namespace qbui;

namespace {

// Uses the system time because Windows keeps a process's creation time as a FILETIME too. Both
// count units of 100 ns, so a difference of 25,000 is 2.5 ms.
double MsSinceProcessStart()
{
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER a{{created.dwLowDateTime, created.dwHighDateTime}}, b{{now.dwLowDateTime, now.dwHighDateTime}};
    return (b.QuadPart - a.QuadPart) / 10000.0;
}

double NowMs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return c.QuadPart * 1000.0 / f.QuadPart;
}

// Time of the first frame and time the program's own code began, both from process start.
void WriteResult(const wchar_t* path, double ms, double entered)
{
    FILE* f = _wfopen(path, L"w");
    if (!f) return;
    fprintf(f, "%.3f %.3f\n", ms, entered);
    fclose(f);
}

// Milliseconds from process start to the first frame, negative until one is painted. BareProc and
// FirstFrameHost set it once and leave it alone after that.
double g_firstFrame = -1;

LRESULT CALLBACK BareProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{20, 20, 300, 200};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(hwnd, &ps);
        // Read after EndPaint, so the drawing is included. Later paints still draw but keep the
        // first time. The quit message ends the loop in RunBare.
        if (g_firstFrame < 0) {
            g_firstFrame = MsSinceProcessStart();
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int RunBare(const wchar_t* out)
{
    double entered = MsSinceProcessStart();
    WNDCLASSW wc{};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QbBenchBare";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_POPUP, 50, 50, 1204, 720, nullptr, nullptr, wc.hInstance, nullptr);
    // Painted as soon as it is shown, not when the display gets round to exposing it.
    ShowWindow(hwnd, SW_SHOWNORMAL);
    // Sends WM_PAINT straight to BareProc, past the queue, so the time is taken and the quit
    // message posted before the loop below starts.
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(hwnd);
    WriteResult(out, g_firstFrame, entered);
    return 0;
}

// Stand-ins for the elements the program registers itself.
void RegisterStandIns(SApplication& app)
{
    for (const wchar_t* name : {L"customTabCtrl", L"page_view", L"wkeWebkit"})
        app.RegisterWndFactory(name, [] { return std::make_unique<SWindow>(); });
}

// RunLayout and Repaint both call this before they create a host, so the element factories and the
// resource provider are in place by then. The provider reads from this executable's own module.
std::unique_ptr<SApplication> MakeApp()
{
    auto factory = CreateRenderFactoryGdi();
    factory->SetImgDecoderFactory(CreateImgDecoderFactory(L"imgdecoder-gdip"));
    auto app = std::make_unique<SApplication>(std::move(factory), GetModuleHandleW(nullptr), L"QbBenchHost");
    RegisterStandIns(*app);
    app->AddResProvider(std::make_shared<SResProviderPE>(GetModuleHandleW(nullptr)), L"uidef:xml_init");
    return app;
}

// Records when the first frame has been painted. With quitOnFrame set, that frame also ends the
// loop in RunLayout; Repaint clears it, because it drives its frames itself and needs no quit
// message.
class FirstFrameHost : public SHostWnd {
public:
    FirstFrameHost() : SHostWnd(L"LAYOUT:XML_MAINWND") {}
    bool quitOnFrame = true;

protected:
    void OnFramePainted() override
    {
        if (g_firstFrame < 0) {
            g_firstFrame = MsSinceProcessStart();
            if (quitOnFrame) PostQuitMessage(0);
        }
    }
};

int RunLayout(const wchar_t* out)
{
    double entered = MsSinceProcessStart();
    // Declared before the host, so the host is destroyed first and the application outlives it.
    auto app = MakeApp();
    double resources = MsSinceProcessStart();
    FirstFrameHost host;
    if (!host.Create(nullptr)) return 1;
    double created = MsSinceProcessStart();
    host.CenterWindow();
    host.ShowWindow(SW_SHOWNORMAL);
    SMessageLoop::Run();
    WriteResult(out, g_firstFrame, entered);
    if (GetEnvironmentVariableW(L"QB_BENCH_TRACE", nullptr, 0))
        fprintf(stderr, "entry %.1f, resources %.1f, window %.1f, frame %.1f ms\n", entered, resources, created, g_firstFrame);
    return 0;
}

struct ChildResult {
    double frame = -1;    // first frame, from process start
    double entered = -1;  // entry of the program's code, from process start
};

// Starts this same executable once as a child and reads its two figures back from a temporary
// file. A child that can't start, or writes nothing to the file, leaves both at -1.
ChildResult RunChild(const wchar_t* mode)
{
    wchar_t exe[MAX_PATH], temp[MAX_PATH], file[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"qbb", 0, file);
    // The child sees --child, the mode and the file as argv[1] to argv[3]; the quotes keep paths
    // with spaces in one piece.
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --child " + mode + L" \"" + file + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ChildResult result;
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        FILE* f = _wfopen(file, L"r");
        if (f) {
            // Reset as a whole, because fscanf may have stored the first number before failing on
            // the second.
            if (fscanf(f, "%lf %lf", &result.frame, &result.entered) != 2) result = ChildResult{};
            fclose(f);
        }
    }
    DeleteFileW(file);
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A layered window of the same size that takes its image only through
// UpdateLayeredWindow: how every translucent window was shown before an
// opaque one was copied.
HWND CreateLayeredBaseline()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QbBenchLayered";
    RegisterClassW(&wc);
    // Nothing of it is visible until the first UpdateLayeredWindowIndirect call supplies an image.
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED, wc.lpszClassName, L"layered", WS_POPUP, 40, 40, 1204, 720, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

// Host repaints of the whole window and of one small part against filling
// and presenting the same image through UpdateLayeredWindow.
void Repaint(int frames)
{
    auto app = MakeApp();
    FirstFrameHost host;
    host.quitOnFrame = false;
    if (!host.Create(nullptr)) return;
    host.ShowWindow(SW_SHOWNORMAL);
    host.UpdateNow();
    const RECT all{0, 0, 1204, 720}, part{300, 300, 400, 330};
    // Times each frame from the invalidation to the return of UpdateNow and gives the median, so
    // that a few slow frames don't decide the figure.
    auto timeHost = [&](const RECT& area) {
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) {
            double start = NowMs();
            host.InvalidateHostRect(area);
            host.UpdateNow();
            times.push_back(NowMs() - start);
        }
        return Median(times);
    };

    SRenderTarget target;
    target.Resize(1204, 720);
    HWND baseline = CreateLayeredBaseline();
    auto timeBaseline = [&](const RECT& area) {
        RECT window;
        GetWindowRect(baseline, &window);
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) {
            double start = NowMs();
            target.FillSolidRect(area, 0xFFE7EAED);
            // GDI may hold drawing calls in a batch; this completes them before the image is
            // presented, and inside the timed span.
            GdiFlush();
            POINT origin{window.left, window.top}, source{0, 0};
            SIZE size{1204, 720};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            // The first frame passes no dirty rectangle and presents the whole image; later ones
            // limit the update to the area. With 30 frames the median is the sixteenth-smallest
            // time, so one dearer first frame hardly shifts it.
            UPDATELAYEREDWINDOWINFO info{sizeof(info), nullptr, &origin, &size, target.MemoryDc(), &source, 0, &blend,
                                         ULW_ALPHA, i == 0 ? nullptr : &area};
            UpdateLayeredWindowIndirect(baseline, &info);
            times.push_back(NowMs() - start);
        }
        return Median(times);
    };
    const double fullOurs = timeHost(all), fullBare = timeBaseline(all);
    const double partOurs = timeHost(part), partBare = timeBaseline(part);
    printf("full repaint of 1204x720 (translucent host): %.2f ms; fill-and-UpdateLayeredWindow baseline: %.2f ms; "
           "ratio %.2f\n",
           fullOurs, fullBare, fullBare > 0 ? fullOurs / fullBare : 0);
    printf("a 100x30 part of it: %.2f ms; the same part through UpdateLayeredWindow: %.2f ms; ratio %.3f\n", partOurs,
           partBare, partBare > 0 ? partOurs / partBare : 0);
    DestroyWindow(baseline);
    host.DestroyWindow();
}

} // namespace

// Plays two roles. Given --child, a mode and a file, it makes one measured start and exits;
// otherwise it is the parent, which launches those children, compares their medians and then times
// repaints in its own process.
int wmain(int argc, wchar_t** argv)
{
    if (argc >= 4 && wcscmp(argv[1], L"--child") == 0) {
        if (wcscmp(argv[2], L"bare") == 0) return RunBare(argv[3]);
        if (wcscmp(argv[2], L"layout") == 0) return RunLayout(argv[3]);
        return 2;
    }
    // Odd, so the median is a true middle: index 5 of 11 sorted values.
    const int runs = 11;
    RunChild(L"bare");  // the first GUI start of a session is slower for everyone: not counted
    std::vector<double> bare, layout, bareOwn, layoutOwn;
    for (int i = 0; i < runs; ++i) {
        // Alternate which starts first, so that neither always follows the other's exit.
        ChildResult b, l;
        if (i % 2) {
            b = RunChild(L"bare");
            l = RunChild(L"layout");
        } else {
            l = RunChild(L"layout");
            b = RunChild(L"bare");
        }
        bare.push_back(b.frame);
        layout.push_back(l.frame);
        // Takes out the time before the program's own code began: a frame at 40 ms with entry at
        // 15 ms counts as 25 ms.
        bareOwn.push_back(b.frame - b.entered);
        layoutOwn.push_back(l.frame - l.entered);
    }
    double b = Median(bare), l = Median(layout);
    printf("process start to first painted frame (median of %d): bare window %.1f ms, main layout %.1f ms; ratio %.2f (goal: within 2x)\n",
           runs, b, l, b > 0 ? l / b : 0);
    printf("  of which after entering the program: bare %.1f ms, main layout %.1f ms (resources, layout, first frame)\n",
           Median(bareOwn), Median(layoutOwn));
    Repaint(30);
    return 0;
}
