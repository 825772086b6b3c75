#pragma once
// The Linux side seen from a test under Wine: processes through /proc on
// drive Z:, and shell commands whose output comes back through a file.
#include <windows.h>

#include <string>
#include <vector>

namespace wketest {

struct LinuxProcess {
    unsigned long pid = 0;
    unsigned long group = 0;  // process group
    char state = 0;           // 'Z' for one that ended and waits to be reaped
    std::string commandLine;  // arguments joined by spaces
};

std::vector<LinuxProcess> ListLinuxProcesses();

// The processes whose command line names `marker`, with every other process
// of the groups they lead.
std::vector<LinuxProcess> ProcessesAndGroupsNaming(const std::string& marker);

// Runs `script` with bash and returns what it printed; false when it did not
// finish within the time.
bool RunLinuxShell(const std::string& script, std::string& output, DWORD timeoutMs = 15000);

} // namespace wketest
