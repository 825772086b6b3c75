/*
 * Identifies the machine and the running Windows. The machine id hashes three texts: the serial
 * number of the disk that carries the system volume, two processor registers and the volume's own
 * serial number. The volume is found from the system directory, and the disk from the volume. The
 * Windows name rests instead on one version query, which also answers the Vista test. Nothing is
 * cached, so each call asks the system again.
 */
#include "foundation/SystemInfo.h"

#include <windows.h>
#include <winioctl.h>
#include <cpuid.h>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/Md5.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace {

std::wstring SystemVolumeRoot()
{
    // The first three characters of the system directory are the root: "C:\Windows\system32" gives
    // "C:\". When the buffer is too small the call returns the needed size instead, which the
    // upper bound refuses.
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n < 3 || n >= MAX_PATH) return {};
    return std::wstring(system, 3);
}

// The physical disk that holds the system volume; 0 when it cannot be told.
DWORD SystemDiskNumber()
{
    std::wstring root = SystemVolumeRoot();
    if (root.size() < 2) return 0;
    // The device path must have no trailing backslash: "\\.\C:" opens the volume, "\\.\C:\" its
    // root directory.
    std::wstring volume = L"\\\\.\\" + root.substr(0, 2);
    qb::UniqueFile handle(
        CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) return 0;
    // There is room for one extent only, so a volume spread over several disks makes the call fail
    // and counts as disk 0.
    VOLUME_DISK_EXTENTS extents = {};
    DWORD got = 0;
    if (!DeviceIoControl(handle.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof(extents),
                         &got, nullptr) ||
        extents.NumberOfDiskExtents < 1)
        return 0;
    return extents.Extents[0].DiskNumber;
}

std::string Trim(std::string text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

std::string GetCpuPart()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Without leaf 1 the registers become zeros, so the text is then sixteen zeros and not empty.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) eax = ebx = ecx = edx = 0;
    char text[17];
    snprintf(text, sizeof(text), "%08X%08X", edx, eax);
    return text;
}

std::string GetVolumePart()
{
    std::wstring root = SystemVolumeRoot();
    if (root.empty()) return {};
    DWORD serial = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return {};
    char text[9];
    snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(serial));
    return text;
}

std::string GetDiskPart()
{
    wchar_t device[64];
    swprintf(device, 64, L"\\\\.\\PhysicalDrive%lu", SystemDiskNumber());
    // Access 0 suffices for querying properties and needs no administrator rights.
    qb::UniqueFile disk(
        CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!disk) return {};
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<BYTE> buffer(4096, 0);
    DWORD got = 0;
    if (!DeviceIoControl(disk.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return {};
    auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
    DWORD offset = descriptor->SerialNumberOffset;
    // Offsets count from the start of the buffer; 0 means that the device reports no serial
    // number.
    if (offset == 0 || offset >= got) return {};
    // The serial is zero-terminated inside what the driver returned; never read past it.
    const char* serial = reinterpret_cast<const char*>(buffer.data() + offset);
    size_t length = strnlen(serial, got - offset);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(serial[i]);
        if (c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
    }
    return Trim(text);
}

namespace qb {

std::string MachineIdFromParts(const std::string& disk, const std::string& cpu, const std::string& volume)
{
    // A missing part keeps its dash: an empty disk gives "-cpu-volume", so the remaining parts
    // stay in their places.
    if (disk.empty() && cpu.empty() && volume.empty()) return {};
    return Md5Hex(disk + "-" + cpu + "-" + volume);
}

int DateNumber(int year, int month, int day)
{
    char text[32];
    // Padding month and day to two digits keeps the numbers in date order: 2024, 3, 7 gives
    // 20240307.
    snprintf(text, sizeof(text), "%d%.2d%.2d", year, month, day);
    return atoi(text);
}

bool GetWindowsVersion(WindowsVersion& version)
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // ntdll.dll is loaded in every Windows process, so it need not be loaded or released here.
    // `version` is written only on success.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) return false;
    version.Major = info.dwMajorVersion;
    version.Minor = info.dwMinorVersion;
    version.Build = info.dwBuildNumber;
    version.Workstation = info.wProductType == VER_NT_WORKSTATION || info.wProductType == 0;
    return true;
}

std::wstring OsNameForVersion(const WindowsVersion& v)
{
    if (v.Major == 5 && v.Minor == 1) return L"WindowsXP";
    // Version 5.2 covers both Windows Server 2003 and the 64-bit Windows XP, so the product type
    // decides.
    if (v.Major == 5 && v.Minor == 2) return v.Workstation ? L"WindowsXP" : L"WindowsServer2003";
    if (v.Major == 6 && v.Minor == 0) return v.Workstation ? L"WindowsVista" : L"WindowsServer2008";
    if (v.Workstation) {
        if (v.Major == 6 && v.Minor == 1) return L"Windows7";
        if (v.Major == 6 && v.Minor == 2) return L"Windows8";
        if (v.Major == 6 && v.Minor == 3) return L"Windows8.1";
        // Windows 11 still reports 10.0; builds from 22000 on tell it apart.
        if (v.Major == 10 && v.Minor == 0) return v.Build >= 22000 ? L"Windows11" : L"Windows10";
    }
    // Servers from 6.1 on end here too, so a server at 6.3.9600 is named "Windows6.3.9600".
    wchar_t text[64];
    swprintf(text, 64, L"Windows%u.%u.%u", v.Major, v.Minor, v.Build);
    return text;
}

} // namespace qb

std::string GetMachineId() { return qb::MachineIdFromParts(GetDiskPart(), GetCpuPart(), GetVolumePart()); }

int GetTodayNumber()
{
    time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_s(&local, &now) != 0) return 0;
    return qb::DateNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::wstring GetOsName()
{
    qb::WindowsVersion version;
    if (!qb::GetWindowsVersion(version)) return L"Windows";
    return qb::OsNameForVersion(version);
}

bool Is64BitWindows()
{
    SYSTEM_INFO info = {};
    // GetSystemInfo would describe the emulated 32-bit processor to a 32-bit process on 64-bit
    // Windows.
    GetNativeSystemInfo(&info);
    WORD arch = info.wProcessorArchitecture;
    return arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64 || arch == 12 /* ARM64 */;
}

bool IsVistaOrLater()
{
    qb::WindowsVersion version;
    return qb::GetWindowsVersion(version) && version.Major >= 6;
}
