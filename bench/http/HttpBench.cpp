// Download throughput: the download worker against a bare WinHTTP read loop
// (the platform's own ceiling under the same conditions) and curl on the Linux
// side for context; then the worker's peak memory for a small and a large file.
//
//   http_bench [size in MiB, default 256] [rounds, default 3]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BareDownload.h"
#include "foundation/Text.h"
#include "foundation/http/DownloadWorker.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

bool RunWorker(const std::string& url, const std::wstring& path)
{
    DownloadWorker worker;
    if (!worker.AddItem(url, qb::WideToUtf8(path)) || worker.Start() != 0) return false;
    while (!worker.IsFinished()) Sleep(5);
    return worker.GetState() == 1;
}

// curl's own time for the same download (written to a file, like the others).
double CurlSeconds(const std::string& url, const std::wstring& folder)
{
    std::wstring result = folder + L"curl.txt";
    std::string out = qbtest::UnixPath(folder + L"curl.bin");
    std::string res = qbtest::UnixPath(result);
    std::string script = "curl -s -o '" + out + "' -w '%{time_total}' '" + url + "' > '" + res + ".tmp'; mv '" + res +
                         ".tmp' '" + res + "'; rm -f '" + out + "'";
    if (!qbtest::StartUnixProgram("/bin/sh", {"-c", script})) return -1;
    for (int i = 0; i < 6000; ++i) {
        std::string text = qbtest::ReadTextFile(result);
        if (!text.empty()) {
            DeleteFileW(result.c_str());
            return std::atof(text.c_str());
        }
        Sleep(20);
    }
    return -1;
}

// Peak memory of a child process that runs only the worker on one file.
bool ChildPeak(const std::string& url, const std::wstring& path, double& workingSetMiB, double& privateMiB)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --worker-only \"" + qb::Utf8ToWide(url) + L"\" \"" + path + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string text = qbtest::ReadTextFile(path + L".peak");
    DeleteFileW((path + L".peak").c_str());
    DeleteFileW(path.c_str());
    return code == 0 && std::sscanf(text.c_str(), "%lf %lf", &workingSetMiB, &privateMiB) == 2;
}

int WorkerOnly(const std::string& url, const std::wstring& path)
{
    bool ok = RunWorker(url, path);
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    char text[128];
    std::snprintf(text, sizeof(text), "%.1f %.1f\n", pmc.PeakWorkingSetSize / 1048576.0,
                  pmc.PeakPagefileUsage / 1048576.0);
    qbtest::WriteTextFile(path + L".peak", text);
    return ok ? 0 : 1;
}

// CPU seconds of this process so far (all threads), for a figure that other
// load on the machine disturbs less than wall-clock time.
double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(value(kernel) + value(user)) / 1e7;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--worker-only")
        return WorkerOnly(argv[2], qb::Utf8ToWide(argv[3]));

    const long long mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const long long size = mib << 20;

    qbtest::LocalServer server("http/server.py");
    if (!server.Start()) {
        std::printf("test server did not start\n");
        return 1;
    }
    qbtest::TempFolder folder;
    const std::string url = qb::WideToUtf8(server.Url(L"/data?seed=bench&size=" + std::to_wstring(size)));
    const std::wstring path = folder / L"bench.bin";

    // Alternate the order so that neither side always runs on a warmer cache.
    std::vector<double> workerCpu, bareCpu;
    auto runWorker = [&](std::vector<double>& out) {
        DeleteFileW(path.c_str());
        double c0 = CpuSeconds();
        LARGE_INTEGER t0 = Now();
        bool ok = RunWorker(url, path);
        LARGE_INTEGER t1 = Now();
        workerCpu.push_back(CpuSeconds() - c0);
        ok = ok && GetLocalFileSize(path) == size;
        DeleteFileW(path.c_str());
        out.push_back(ok ? mib / Seconds(t0, t1) : 0);
        return ok;
    };
    auto runBare = [&](std::vector<double>& out) {
        DeleteFileW(path.c_str());
        double c0 = CpuSeconds();
        LARGE_INTEGER t0 = Now();
        long long got = BareDownload(qb::Utf8ToWide(url), path);
        LARGE_INTEGER t1 = Now();
        bareCpu.push_back(CpuSeconds() - c0);
        DeleteFileW(path.c_str());
        out.push_back(got == size ? mib / Seconds(t0, t1) : 0);
        return got == size;
    };
    std::vector<double> worker, bare, curl;
    for (int round = 0; round < rounds; ++round) {
        bool ok = round % 2 == 0 ? runWorker(worker) && runBare(bare) : runBare(bare) && runWorker(worker);
        if (!ok) {
            std::printf("a download failed\n");
            return 1;
        }
        double s = CurlSeconds(url, folder.Path());
        curl.push_back(s > 0 ? mib / s : 0);
        std::printf("round %d: worker %.0f MiB/s, bare WinHTTP loop %.0f MiB/s, curl %.0f MiB/s\n", round + 1,
                    worker.back(), bare.back(), curl.back());
    }
    auto best = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("median of %d (%lld MiB): worker %.0f MiB/s, bare loop %.0f MiB/s, curl %.0f MiB/s\n", rounds, mib,
                Median(worker), Median(bare), Median(curl));
    std::printf("best of %d: worker %.0f MiB/s, bare loop %.0f MiB/s, curl %.0f MiB/s\n", rounds, best(worker),
                best(bare), best(curl));
    // Other load on the machine only slows a run down, so the best runs are the fairest pair.
    std::printf("ratio worker / bare loop: %.2f best, %.2f median (goal >= 0.90)\n", best(worker) / best(bare),
                Median(worker) / Median(bare));

    std::printf("CPU time of the process per download (median): worker %.2f s, bare loop %.2f s, ratio %.2f\n",
                Median(workerCpu), Median(bareCpu), Median(workerCpu) / Median(bareCpu));

    // Peak memory must not grow with the file: compare a small and the large file.
    double smallWs = 0, smallPriv = 0, largeWs = 0, largePriv = 0;
    const std::string smallUrl = qb::WideToUtf8(server.Url(L"/data?seed=bench&size=" + std::to_wstring(16 << 20)));
    if (ChildPeak(smallUrl, folder / L"small.bin", smallWs, smallPriv) &&
        ChildPeak(url, folder / L"large.bin", largeWs, largePriv)) {
        std::printf("worker process peak: 16 MiB file %.1f MiB working set / %.1f MiB private; "
                    "%lld MiB file %.1f / %.1f; ratio large / small (private) %.2f\n",
                    smallWs, smallPriv, mib, largeWs, largePriv, largePriv / smallPriv);
    } else {
        std::printf("peak memory: child run failed\n");
    }
    return 0;
}
