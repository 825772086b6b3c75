// Runs the programs of an unpacked release folder as a person's machine would
// and checks that each does its job from that folder alone:
//   package_check <office|repair|broker|all> <folder> [<folder for a failure's screenshot>]
// office: QbOffice shows its home page (QB_OFFICE_HOME) in a real engine
//         frame, with the folder's wkeEx.dll and QbLogin.dll, and closes;
// repair: QbRepair opens its start page and closes with code 0;
// broker: VtImeBroker registers for the user, serves one call and
//         unregisters, leaving nothing in the registry that names the folder.
// "all" runs them in that order and stops at the first failure. Exit code 0
// when every check passed; each failure is printed.
#include <windows.h>
#include <oleacc.h>
#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ImeBroker.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "support/AccessibleWalk.h"
#include "support/ScreenCapture.h"

namespace {

std::wstring g_folder;  // the unpacked release folder, ending with a backslash
std::wstring g_shots;   // where a failure leaves a screenshot; empty: nowhere

bool Fail(const std::string& what)
{
    fprintf(stderr, "package check: %s\n", what.c_str());
    fflush(stderr);
    return false;
}

std::string Narrow(const std::wstring& text) { return qb::WideToUtf8(text); }

bool SameText(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(100);
    }
    return true;
}

// A program of the folder, started from another current folder so that it
// finds what it needs beside itself; ended by force if a check leaves it.
class Program {
public:
    Program(const wchar_t* exe, const std::wstring& arguments)
    {
        path_ = g_folder + exe;
        std::wstring line = L"\"" + path_ + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        wchar_t elsewhere[MAX_PATH] = {};
        GetWindowsDirectoryW(elsewhere, MAX_PATH);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (CreateProcessW(path_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, elsewhere, &startup,
                           &started)) {
            process_.reset(started.hProcess);
            CloseHandle(started.hThread);
            pid_ = started.dwProcessId;
        }
    }
    // A program a failed check leaves running is asked to close first, so
    // that what it started (the engine) ends with it.
    ~Program()
    {
        if (!process_ || !Running()) return;
        for (const wchar_t* windowClass : {L"SOUIHOST", L"QbRepairMain"})
            if (HWND window = Window(windowClass)) PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.get(), 15000) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    DWORD Pid() const { return pid_; }
    const std::wstring& Path() const { return path_; }
    bool Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    // The exit code, or -1 when the program still runs after `ms`.
    long ExitCode(DWORD ms) const
    {
        if (WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return static_cast<long>(code);
    }

    // Its visible, unowned top-level window of that class, or null.
    HWND Window(const wchar_t* windowClass) const
    {
        struct Search {
            DWORD pid;
            const wchar_t* windowClass;
            HWND found;
        } search{pid_, windowClass, nullptr};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                if (owner != s->pid || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) ||
                    wcscmp(name, s->windowClass) != 0)
                    return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND WaitForWindow(const wchar_t* windowClass, DWORD ms) const
    {
        HWND window = nullptr;
        WaitUntil([&] { return (window = Window(windowClass)) != nullptr || !Running(); }, ms);
        return window;
    }

    // Full paths of the modules it has loaded.
    std::vector<std::wstring> Modules() const
    {
        std::vector<std::wstring> paths;
        qb::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid_));
        MODULEENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        if (!snapshot || !Module32FirstW(snapshot.get(), &entry)) return paths;
        do {
            paths.push_back(entry.szExePath);
        } while (Module32NextW(snapshot.get(), &entry));
        return paths;
    }

private:
    std::wstring path_;
    qb::UniqueHandle process_;
    DWORD pid_ = 0;
};

bool SaveShot(const RECT& area, const qbtest::ScreenPixels& pixels, const wchar_t* name)
{
    if (g_shots.empty() || pixels.pixels.empty()) return false;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = area.right - area.left;
    info.biHeight = -(area.bottom - area.top);
    info.biPlanes = 1;
    info.biBitCount = 32;
    const DWORD bytes = static_cast<DWORD>(pixels.pixels.size() * sizeof(DWORD));
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + bytes;
    qb::UniqueFile out(CreateFileW((g_shots + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return out && WriteFile(out.get(), &file, sizeof(file), &written, nullptr) &&
           WriteFile(out.get(), &info, sizeof(info), &written, nullptr) &&
           WriteFile(out.get(), pixels.pixels.data(), bytes, &written, nullptr);
}

// The demo home page as the engine paints it: its blue header band and its
// pale page around white cards. QbOffice's own chrome has neither colour,
// and a view without an engine shows only a line of text.
struct PageColours {
    int band = 0, page = 0, total = 0;
};

PageColours CountPageColours(const qbtest::ScreenPixels& shot, int skipTop)
{
    PageColours count;
    for (int y = skipTop; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            DWORD p = shot.pixels[static_cast<size_t>(y) * shot.width + x];
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            ++count.total;
            if (r < 110 && g > 100 && g < 170 && b > 200) ++count.band;
            if (abs(r - 0xF3) <= 4 && abs(g - 0xF5) <= 4 && abs(b - 0xF8) <= 4) ++count.page;
        }
    return count;
}

bool CheckOffice()
{
    Program office(L"QbOffice.exe", L"");
    if (!office.Started()) return Fail("QbOffice.exe does not start (error " + std::to_string(GetLastError()) + ")");
    HWND window = office.WaitForWindow(L"SOUIHOST", 60000);
    if (!window) return Fail("QbOffice shows no main window");

    auto loaded = [&](const wchar_t* library) {
        for (const auto& path : office.Modules())
            if (SameText(path, g_folder + library)) return true;
        return false;
    };
    // A real frame of the home page, below the tab strip. The engine's
    // library is loaded before the window shows: without it no frame comes.
    const DWORD shown = GetTickCount();
    RECT area{};
    qbtest::ScreenPixels shot;
    PageColours colours;
    bool engine = true;
    bool painted = WaitUntil([&] {
        if (GetTickCount() - shown > 3000 && !(engine = loaded(L"wkeEx.dll"))) return true;
        GetWindowRect(window, &area);
        shot = qbtest::CaptureScreen(area);
        if (shot.pixels.empty()) return false;
        colours = CountPageColours(shot, 40);
        return colours.band * 20 > colours.total && colours.page * 5 > colours.total;
    }, 60000);
    if (!engine) return Fail("QbOffice has not loaded " + Narrow(g_folder) + "wkeEx.dll");
    if (!painted) {
        SaveShot(area, shot, L"office-window.bmp");
        return Fail("QbOffice's home page never showed (band " + std::to_string(colours.band) + ", page " +
                    std::to_string(colours.page) + " of " + std::to_string(colours.total) + " pixels)");
    }
    // The user center starts with the main window.
    if (!loaded(L"QbLogin.dll")) return Fail("QbOffice has not loaded " + Narrow(g_folder) + "QbLogin.dll");

    PostMessageW(window, WM_CLOSE, 0, 0);
    long code = office.ExitCode(30000);
    if (code != 1) return Fail("QbOffice ended with " + std::to_string(code) + " after closing, not 1");
    return true;
}

bool CheckRepair()
{
    Program repair(L"QbRepair.exe", L"");
    if (!repair.Started()) return Fail("QbRepair.exe does not start (error " + std::to_string(GetLastError()) + ")");
    HWND window = repair.WaitForWindow(L"QbRepairMain", 30000);
    if (!window) return Fail("QbRepair shows no main window");
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (std::wstring(title) != L"Quorbalin输入法 - 修复器") return Fail("QbRepair's window is called " + Narrow(title));

    // The start page, built from the skin inside the program.
    {
        qb::ScopedCom com;
        std::vector<qbtest::AccessibleNode> tree;
        bool shown = WaitUntil([&] {
            tree = qbtest::WalkAccessibleTree(window);
            return qbtest::FindNode(tree, L"快速修复", ROLE_SYSTEM_PUSHBUTTON) &&
                   qbtest::FindNode(tree, L"手动修复", ROLE_SYSTEM_LINK);
        }, 10000);
        if (!shown) return Fail("QbRepair's start page has no repair buttons:\n" + qbtest::Describe(tree));
    }

    PostMessageW(window, WM_CLOSE, 0, 0);
    long code = repair.ExitCode(30000);
    if (code != 0) return Fail("QbRepair ended with " + std::to_string(code) + " after closing, not 0");
    return true;
}

const wchar_t kClsid[] = L"{C67F5444-6E4B-4252-8CFD-2945957564D1}";
const wchar_t kLibid[] = L"{72F66A8C-3BB6-43D2-83AC-52420AA9EECC}";
const wchar_t kIid[] = L"{6332DBA3-3CC4-4D86-8B67-625F1E5FEC2D}";

long RunBroker(const wchar_t* arguments)
{
    Program broker(L"VtImeBroker.exe", arguments);
    if (!broker.Started()) return -2;
    return broker.ExitCode(30000);
}

// String values under `key` (at any depth) whose text names the folder.
int ValuesNamingTheFolder(HKEY key, std::vector<std::wstring>* found, const std::wstring& where)
{
    int count = 0;
    wchar_t name[256];
    std::vector<BYTE> data(4096);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256, type = 0, size = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        LONG status = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        data[size] = data[size + 1] = 0;
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()));
        std::wstring lower = text, folder = g_folder.substr(0, g_folder.size() - 1);
        CharLowerW(lower.data());
        CharLowerW(folder.data());
        if (lower.find(folder) != std::wstring::npos) {
            ++count;
            found->push_back(where + L" " + name + L" = " + text);
        }
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256;
        LONG status = RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        qb::UniqueRegKey child;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, child.put()) == ERROR_SUCCESS)
            count += ValuesNamingTheFolder(child.get(), found, where + L"\\" + name);
    }
    return count;
}

// Registry entries that name the folder: anywhere among the user's classes,
// and among the machine's where a registration of the broker writes (the
// whole of them is too large to read on every check).
std::vector<std::wstring> RegistrationsOfTheFolder()
{
    std::vector<std::wstring> found;
    const std::wstring classes = L"Software\\Classes";
    const std::pair<HKEY, std::wstring> places[] = {
        {HKEY_CURRENT_USER, classes},
        {HKEY_LOCAL_MACHINE, classes + L"\\CLSID\\" + kClsid},
        {HKEY_LOCAL_MACHINE, classes + L"\\TypeLib\\" + kLibid},
        {HKEY_LOCAL_MACHINE, classes + L"\\Interface\\" + kIid},
        {HKEY_LOCAL_MACHINE, classes + L"\\AppID"},
    };
    for (const auto& [root, path] : places) {
        qb::UniqueRegKey key;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
            ValuesNamingTheFolder(key.get(), &found, (root == HKEY_CURRENT_USER ? L"HKCU\\" : L"HKLM\\") + path);
    }
    return found;
}

std::wstring ServerOf(HKEY root)
{
    wchar_t text[1024] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + kClsid + L"\\LocalServer32";
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return {};
    std::wstring path = text;
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    return path;
}

std::vector<DWORD> BrokerProcesses()
{
    std::vector<DWORD> ids;
    qb::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!snapshot || !Process32FirstW(snapshot.get(), &entry)) return ids;
    do {
        if (SameText(entry.szExeFile, L"VtImeBroker.exe")) ids.push_back(entry.th32ProcessID);
    } while (Process32NextW(snapshot.get(), &entry));
    return ids;
}

std::wstring ImageOf(DWORD pid)
{
    qb::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
    return path;
}

bool CallTheBroker(const std::wstring& exe)
{
    qb::ScopedCom com;
    if (!com.ok()) return Fail("COM does not start in the check");
    qb::ComPtr<IImeCmdBroker> broker;
    HRESULT hr = CoCreateInstance(CLSID_ImeCmdBroker, nullptr, CLSCTX_LOCAL_SERVER, IID_IImeCmdBroker,
                                  broker.put_void());
    if (FAILED(hr)) {
        char code[16];
        snprintf(code, sizeof(code), "0x%08lx", static_cast<unsigned long>(hr));
        return Fail(std::string("activating the broker failed with ") + code);
    }
    LONG sum = 0;
    if (FAILED(broker->Add(2, 3, &sum)) || sum != 5) return Fail("the broker's Add(2, 3) answered " + std::to_string(sum));
    std::vector<DWORD> servers = BrokerProcesses();
    if (servers.size() != 1 || !SameText(ImageOf(servers[0]), exe))
        return Fail("the call was not served by " + Narrow(exe) + " alone");
    broker.reset();
    // It ends about a second after its last client lets go.
    if (!WaitUntil([] { return BrokerProcesses().empty(); }, 10000)) return Fail("the broker still runs after its client let go");
    return true;
}

bool CheckBroker()
{
    const std::wstring exe = g_folder + L"VtImeBroker.exe";
    if (!RegistrationsOfTheFolder().empty()) return Fail("the registry names the folder before registration");

    long code = RunBroker(L"/RegServerPerUser");
    if (code != 0) return Fail("VtImeBroker /RegServerPerUser ended with " + std::to_string(code));
    if (!SameText(ServerOf(HKEY_CURRENT_USER), exe))
        return Fail("the user's class names " + Narrow(ServerOf(HKEY_CURRENT_USER)) + " as its server");
    // This Wine finds classes for activation among the machine's only; the
    // same program registers there too, for the call.
    code = RunBroker(L"/RegServer");
    if (code != 0) return Fail("VtImeBroker /RegServer ended with " + std::to_string(code));
    if (RegistrationsOfTheFolder().empty()) return Fail("the registry search finds no registration it could miss later");

    bool called = CallTheBroker(exe);

    long machine = RunBroker(L"/UnregServer"), user = RunBroker(L"/UnregServerPerUser");
    if (machine != 0 || user != 0)
        return Fail("unregistering ended with " + std::to_string(machine) + " and " + std::to_string(user));
    std::vector<std::wstring> left = RegistrationsOfTheFolder();
    for (const auto& entry : left) Fail("left behind: " + Narrow(entry));
    if (!left.empty()) return false;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        qb::UniqueRegKey key;
        std::wstring clsid = std::wstring(L"Software\\Classes\\CLSID\\") + kClsid;
        if (RegOpenKeyExW(root, clsid.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
            return Fail("the class key stays after unregistering");
    }
    return called;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: package_check <office|repair|broker|all> <folder> [<screenshot folder>]\n");
        return 2;
    }
    const std::wstring which = argv[1];
    g_folder = argv[2];
    if (g_folder.back() != L'\\') g_folder += L'\\';
    if (argc > 3) {
        g_shots = argv[3];
        if (g_shots.back() != L'\\') g_shots += L'\\';
    }
    const struct {
        const wchar_t* name;
        bool (*run)();
    } checks[] = {{L"office", CheckOffice}, {L"repair", CheckRepair}, {L"broker", CheckBroker}};
    bool known = false;
    for (const auto& check : checks) {
        if (which != L"all" && which != check.name) continue;
        known = true;
        const DWORD start = GetTickCount();
        if (!check.run()) return 1;
        printf("package check: %s passed (%.1f s)\n", Narrow(check.name).c_str(), (GetTickCount() - start) / 1000.0);
        fflush(stdout);
    }
    if (!known) {
        Fail("no check called " + Narrow(which));
        return 2;
    }
    return 0;
}
