// A software list of 1,000 entries handed over against 2,000 uninstall
// registrations: time until every entry is reported, against one scan of the
// registrations alone, and against looking every entry up on its own.
// The registry of this process is pointed at private keys for the run.
#include "Office/services/UserSoft.h"
#include "foundation/SoftwareLookup.h"
#include "foundation/UninstallSnapshot.h"
#include "foundation/Text.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr wchar_t kRoot[] = L"Software\\QbSoftCatalogBench";
constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr int kRegistrations = 2000;
constexpr int kEntries = 1000;

class CountingPage : public ISoftPageView {
public:
    void RunScript(const std::wstring&) override { ++reports; }
    int reports = 0;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int wmain()
{
    HKEY user = nullptr, machine = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\hkcu").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &user, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\hklm").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &machine, nullptr);
    if (!user || !machine) return 1;
    RegOverridePredefKey(HKEY_CURRENT_USER, user);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine);

    for (int i = 0; i < kRegistrations; ++i) {
        HKEY key = nullptr;
        std::wstring path = std::wstring(kUninstall) + L"\\{bench-" + std::to_wstring(i) + L"}";
        std::wstring name = L"Bench Product " + std::to_wstring(i) + L" Suite";
        RegCreateKeyExW(i % 2 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    // Half of the entries match a registration, half match none (a full scan each).
    std::string list = "[";
    for (int i = 0; i < kEntries; ++i) {
        if (i) list += ",";
        std::string registry = i % 2 ? "Bench Product " + std::to_string(i * 2) + " Suite" : "Absent " + std::to_string(i);
        list += "{\"soft_id\":" + std::to_string(i) + ",\"name\":\"n\",\"registry_name\":\"" + registry +
                "\",\"start_program_name\":\"a.exe\",\"file\":\"http://127.0.0.1/a.exe\"}";
    }
    list += "]";

    auto start = std::chrono::steady_clock::now();
    UninstallSnapshot snapshot = UninstallSnapshot::Take();
    double scan = Seconds(start);

    CountingPage page;
    start = std::chrono::steady_clock::now();
    CUserSoft::Instance().SetSoftList(&page, list);
    double handOver = Seconds(start);

    // Looking each entry up on its own re-reads the registrations every time;
    // measured on a tenth of the list and scaled.
    start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < kEntries / 10; ++i) {
        std::wstring part = i % 2 ? L"Bench Product " + std::to_wstring(i * 2) + L" Suite" : L"Absent " + std::to_wstring(i);
        found += IsInstalledForUser(part) || IsInstalledForMachine(part);
    }
    double perEntry = Seconds(start) * 10;

    std::printf("registrations %zu user + %zu machine, list %d entries, reports %d\n", snapshot.UserCount(),
                snapshot.MachineCount(), kEntries, page.reports);
    std::printf("registry scan alone (baseline)      %8.3f s  ratio 1.00\n", scan);
    std::printf("hand-over to all reports            %8.3f s  ratio %.2f\n", handOver, handOver / scan);
    std::printf("per-entry lookups (estimated)       %8.3f s  ratio %.2f\n", perEntry, perEntry / scan);

    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(user);
    RegCloseKey(machine);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    return page.reports == kEntries ? 0 : 2;
}
