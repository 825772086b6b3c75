#pragma once
// What the machine and the running Windows are.
#include <string>

// MD5 of "{disk}-{cpu}-{volume}" in lowercase hex; empty when all three are empty.
std::string GetMachineId();
// EDX and EAX of processor identification leaf 1, "%08X%08X".
std::string GetCpuPart();
// Serial number of the system volume, "%08X"; empty when it cannot be read.
std::string GetVolumePart();
// Serial number text of the system disk; empty when none is found.
std::string GetDiskPart();
// Today's local date as yyyymmdd, e.g. 20240307.
int GetTodayNumber();
// Short name of the running Windows version, e.g. L"Windows10".
std::wstring GetOsName();
// Whether the running Windows is 64-bit (whatever this process is).
bool Is64BitWindows();
// Whether the running Windows is Vista or later (elevation through "runas").
bool IsVistaOrLater();

namespace qb {

struct WindowsVersion {
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Build = 0;
    bool Workstation = true;
};
// The true version (not the one a manifest-less program is told); false when unknown.
bool GetWindowsVersion(WindowsVersion& version);
std::wstring OsNameForVersion(const WindowsVersion& version);

std::string MachineIdFromParts(const std::string& disk, const std::string& cpu, const std::string& volume);
int DateNumber(int year, int month, int day);

} // namespace qb
