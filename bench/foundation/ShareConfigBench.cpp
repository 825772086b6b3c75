// Cached settings reads against raw private-profile reads of the same keys,
// and the cost of one change check, measured in one run.
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/ShareConfig.h"

namespace {

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs body with the indexes 0 to count - 1 and turns the elapsed time into a rate, so loops of
// different lengths can be compared. If the clock did not advance it returns 0 instead of dividing
// by zero.
template <typename F>
double PerSecond(int count, F&& body)
{
    double start = Now();
    for (int i = 0; i < count; ++i) body(i);
    double seconds = Now() - start;
    return seconds > 0 ? count / seconds : 0;
}

} // namespace

int wmain()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps two runs at the same time from sharing one file.
    std::wstring ini = std::wstring(temp) + L"qb-share-config-bench-" + std::to_wstring(GetCurrentProcessId()) + L".ini";

    // 27 settings, like the programs' tables.
    std::vector<ConfigKeyEntry> table;
    std::string body = "[Setting]\r\n";
    for (int i = 0; i < 27; ++i) {
        std::wstring key = L"Key" + std::to_wstring(i);
        // Ids run from 100 to 126, in step with the table index, which lets the loops below use
        // 100 + i % 27. For i = 30 that is id 103, whose Key3 holds 9 in the file.
        table.push_back({100 + i, 1, L"Setting", key, L"0"});
        body += "Key" + std::to_string(i) + "=" + std::to_string(i * 3) + "\r\n";
    }
    HANDLE file = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
    // The file was opened with no sharing, so it must be closed before the settings object and the
    // profile calls can read it.
    CloseHandle(file);

    CShareConfigImpl config(table);
    config.Open(ini);

    const int rawCount = 20000;
    const int cachedCount = 400000;
    // Volatile, and added to by each loop, so the compiler cannot drop reads whose results are
    // otherwise unused.
    volatile long long sink = 0;

    // The baseline converts the text to a number too, so both sides end with an integer. It runs
    // fewer times than the cached loop, which does not matter because rates are compared.
    double raw = PerSecond(rawCount, [&](int i) {
        const ConfigKeyEntry& entry = table[static_cast<size_t>(i % 27)];
        wchar_t text[200];
        GetPrivateProfileStringW(entry.Section.c_str(), entry.Key.c_str(), entry.Default.c_str(), text, 200, ini.c_str());
        sink = sink + _wtoi(text);
    });
    double cached = PerSecond(cachedCount, [&](int i) { sink = sink + config.GetInt(100 + i % 27, false); });
    // Asks for the file's attributes by path, 400000 / 4 = 100000 times, without going through the
    // settings object.
    double pathCheck = PerSecond(cachedCount / 4, [&](int) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        GetFileAttributesExW(ini.c_str(), GetFileExInfoStandard, &data);
        sink = sink + data.nFileSizeLow;
    });
    // Indexes Values directly by id, leaving out GetInt, so the gap to the cached figure is what
    // GetInt adds. Values must reach at least index 126.
    double noCheck = PerSecond(cachedCount, [&](int i) {
        sink = sink + config.Values[static_cast<size_t>(100 + i % 27)].Number;
    });

    printf("raw private-profile reads:   %12.0f /s (baseline)\n", raw);
    printf("cached CShareConfig reads:   %12.0f /s  ratio %.1fx (goal >= 50x)\n", cached, cached / raw);
    // Microseconds per check from checks per second: 200000 per second gives 5 us.
    printf("change check by path:        %12.0f /s  %.2f us each (done at most every %u ms, and before writes)\n",
           pathCheck, 1e6 / pathCheck, CShareConfigImpl::kChangeCheckIntervalMs);
    printf("cache lookup without check:  %12.0f /s\n", noCheck);
    printf("reloads during the run: %u\n", config.ReloadCount());
    DeleteFileW(ini.c_str());
    return sink == -1 ? 1 : 0;
}
