#include "LinuxProcesses.h"

#include <algorithm>
#include <set>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"
#include "webengine/BrowserLocator.h"

namespace wketest {
namespace {

std::string ReadProcFile(const std::wstring& path)
{
    // Files in /proc report no size: read until the end.
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    std::string text;
    if (!file) return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

} // namespace

std::vector<LinuxProcess> ListLinuxProcesses()
{
    std::vector<LinuxProcess> out;
    WIN32_FIND_DATAW data;
    qb::UniqueFindHandle find(FindFirstFileW(L"Z:\\proc\\*", &data));
    if (!find) return out;
    do {
        std::wstring name = data.cFileName;
        if (name.empty() || !std::all_of(name.begin(), name.end(), iswdigit)) continue;
        LinuxProcess process;
        process.pid = wcstoul(name.c_str(), nullptr, 10);
        // "pid (name) state parent group ...": the name may hold spaces.
        std::string stat = ReadProcFile(L"Z:\\proc\\" + name + L"\\stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        unsigned long parent = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %lu %lu", &process.state, &parent, &process.group) != 3) continue;
        process.commandLine = ReadProcFile(L"Z:\\proc\\" + name + L"\\cmdline");
        std::replace(process.commandLine.begin(), process.commandLine.end(), '\0', ' ');
        out.push_back(std::move(process));
    } while (FindNextFileW(find.get(), &data));
    return out;
}

std::vector<LinuxProcess> ProcessesAndGroupsNaming(const std::string& marker)
{
    std::vector<LinuxProcess> all = ListLinuxProcesses();
    std::set<unsigned long> groups;
    // Only groups such a process leads: the launching shell shares the group
    // of the program that started it, and under a parallel test run that is
    // every other test's processes too.
    for (const auto& process : all)
        if (process.pid == process.group && process.commandLine.find(marker) != std::string::npos)
            groups.insert(process.group);
    std::vector<LinuxProcess> out;
    for (const auto& process : all)
        if (groups.count(process.group) || process.commandLine.find(marker) != std::string::npos) out.push_back(process);
    return out;
}

bool RunLinuxShell(const std::string& script, std::string& output, DWORD timeoutMs)
{
    qbtest::TempFolder folder;
    const std::wstring scriptFile = folder / L"script.sh";
    const std::wstring outputFile = folder / L"output.txt";
    const std::string unixOutput = qbwke::UnixPathOf(outputFile);
    // None of our descriptors stays with it, and the output appears whole.
    std::string text = "for f in /proc/$$/fd/*; do n=${f##*/}; [ $n -gt 2 ] && eval exec $n\\>\\&-; done 2>/dev/null\n"
                       "exec </dev/null 2>/dev/null\n"
                       "{\n" + script + "\n} > '" + unixOutput + ".partial'\n"
                       "mv '" + unixOutput + ".partial' '" + unixOutput + "'\n";
    if (unixOutput.empty() || !qbtest::WriteTextFile(scriptFile, text)) return false;
    std::wstring line = L"\"Z:\\bin\\bash\" \"" + qb::Utf8ToWide(qbwke::UnixPathOf(scriptFile)) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(0);
    if (!CreateProcessW(L"Z:\\bin\\bash", mutableLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &si, &pi))
        return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    // A Linux program gives no handle to wait on: its output file appears.
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (GetFileAttributesW(outputFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
            output = qbtest::ReadTextFile(outputFile);
            return true;
        }
        Sleep(50);
    }
    return false;
}

} // namespace wketest
