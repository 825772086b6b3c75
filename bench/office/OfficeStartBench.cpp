// QbOffice's start, measured in one run against baselines of the same run:
//  1. to its first shown main window, against a bare Win32 program that shows
//     one plain window (the bench runs itself with --bare for it);
//  2. to its home page painted on screen, against the engine's own cold start
//     to its first frame of the same page (a bare protocol client that starts
//     the engine, opens a page of the window's size and waits for its first
//     screencast frame).
// Usage: office_start_bench [rounds]. QbOffice.exe is looked for next to bench/.
#include <windows.h>

#include "BareEngineClient.h"
#include "ProgramStart.h"
#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK BareProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int RunBareWindow(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = BareProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QbBenchBare";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_POPUP, 100, 100, 1204, 720, nullptr, nullptr,
                                instance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

// A page of one colour that the program's own images do not use: on screen,
// it shows the page is painted.
constexpr COLORREF kPageColour = RGB(0x3A, 0xC1, 0x7E);

std::wstring WriteHomePage()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"qb-bench-home.html";
    const char html[] = "<!doctype html><meta charset='utf-8'><title>home</title>"
                        "<body style='margin:0;background:#3ac17e'><h1 style='color:#fff'>home</h1>";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    WriteFile(file, html, sizeof(html) - 1, &written, nullptr);
    CloseHandle(file);
    std::wstring url = L"file:///" + path;
    for (auto& c : url)
        if (c == L'\\') c = L'/';
    return url;
}

COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// Milliseconds from QbOffice's process creation until its window shows the
// home page on screen (a point in the lower middle of the window, under the
// tab strip, has the page's colour); -1 when it never does.
double TimeToHomePage(const std::wstring& office)
{
    std::wstring line = L"\"" + office + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const double start = bench::NowMs();
    if (!CreateProcessW(office.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    double ms = -1;
    HWND window = nullptr;
    while (bench::NowMs() - start < 60000 && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        if (!window) window = bench::ReadyWindowOf(process.dwProcessId, bench::WindowReady::Shown);
        RECT area{};
        if (window && GetWindowRect(window, &area) &&
            ScreenPixel((area.left + area.right) / 2, area.top + (area.bottom - area.top) * 3 / 4) == kPageColour) {
            ms = bench::NowMs() - start;
            break;
        }
        Sleep(1);
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ms;
}

// Milliseconds from the engine's start to its first frame of `url` in a page
// of `width` x `height`, as a client does that starts it to show that page.
double EngineColdStart(const std::wstring& url, int width, int height)
{
    const double start = bench::NowMs();
    bench::BareEngineClient client;
    if (!client.Start()) {
        fprintf(stderr, "the engine did not start\n");
        return -1;
    }
    const std::string session = client.OpenPage(width, height);
    if (session.empty() || !client.StartScreencast(session)) {
        fprintf(stderr, "the engine gave no page with a screencast\n");
        return -1;
    }
    client.Send("Page.navigate", {{"url", qb::WideToUtf8(qbwke::FileUrlForEngine(url))}}, session);
    const nlohmann::json navigated = client.Wait(0, "Page.frameNavigated");
    if (!navigated.is_object()) {
        fprintf(stderr, "the engine did not navigate\n");
        return -1;
    }
    const size_t committed = navigated.value("framesBefore", size_t(0));
    double frame = -1;
    while ((frame = client.FrameTime(committed)) < 0 && bench::NowMs() - start < 20000) Sleep(1);
    if (frame < 0) fprintf(stderr, "the engine sent no frame after navigating\n");
    return frame < 0 ? -1 : frame - start;
}

// Each side's times, measured in turn so that drift hits both alike.
struct Rounds {
    std::vector<double> baseline, ours;
};

template <typename Baseline, typename Ours>
bool Alternate(int rounds, Baseline baseline, Ours ours, Rounds& out)
{
    for (int i = 0; i < rounds; ++i) {
        const double b = baseline(), o = ours();
        if (b < 0 || o < 0) return false;
        out.baseline.push_back(b);
        out.ours.push_back(o);
    }
    return true;
}

void Report(const char* title, const Rounds& r, const char* baselineName, const char* oursName, const char* ratioName,
            double goal)
{
    const double b = bench::Median(r.baseline), o = bench::Median(r.ours);
    printf("%s, median of %d rounds\n", title, static_cast<int>(r.ours.size()));
    printf("  %-45s %8.1f ms\n", baselineName, b);
    printf("  %-45s %8.1f ms\n", oursName, o);
    printf("  ratio %s: %.2f (goal <= %.1f)\n", ratioName, b > 0 ? o / b : 0.0, goal);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && wcscmp(argv[1], L"--bare") == 0) return RunBareWindow(GetModuleHandleW(nullptr));
    int rounds = argc > 1 ? _wtoi(argv[1]) : 5;
    if (rounds <= 0) rounds = 5;

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring office = bench::ProgramFolder() + L"QbOffice.exe";
    // Nothing answers here: the start must not depend on the network.
    SetEnvironmentVariableW(L"QB_STATS_URL", L"http://127.0.0.1:9/count");
    SetEnvironmentVariableW(L"QB_OFFICE_HOME", L"http://127.0.0.1:9/office/index.html");

    // Warm the loader, the display and the file cache first, for both sides.
    bench::TimeToWindow(self, L"--bare", bench::WindowReady::Shown);
    bench::TimeToWindow(office, L"", bench::WindowReady::Shown);
    Rounds shown;
    if (!Alternate(rounds, [&] { return bench::TimeToWindow(self, L"--bare", bench::WindowReady::Shown); },
                   [&] { return bench::TimeToWindow(office, L"", bench::WindowReady::Shown); }, shown)) {
        fprintf(stderr, "a program did not show its window\n");
        return 1;
    }
    Report("start to first shown window", shown, "bare Win32 window", "QbOffice main window", "QbOffice / bare", 1.5);

    const std::wstring home = WriteHomePage();
    if (home.empty() || qbwke::FindBrowser().kind == qbwke::BrowserKind::None) {
        printf("no browser engine here: the home page figures are not measured\n");
        return 0;
    }
    SetEnvironmentVariableW(L"QB_OFFICE_HOME", home.c_str());
    EngineColdStart(home, 1204, 720);
    Rounds painted;
    if (!Alternate(rounds, [&] { return EngineColdStart(home, 1204, 720); }, [&] { return TimeToHomePage(office); },
                   painted)) {
        fprintf(stderr, "the home page was not painted\n");
        return 1;
    }
    Report("start to the home page painted", painted, "engine's own cold start to its first frame",
           "QbOffice start to its home page on screen", "QbOffice / engine", 1.3);
    return 0;
}
