// Prints the cost of the settings model's load and save next to the raw
// private-profile calls they are made of, measured in the same run.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "repair/model/ShareConfigManager.h"

using namespace qb::repair;

namespace {

// Average seconds for one call of work. The warm-up call is neither timed nor counted, so 50
// rounds mean 51 calls; work that changes state must allow for the extra one.
double Seconds(const std::function<void()>& work, int rounds)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    work();  // warm the file cache
    QueryPerformanceCounter(&start);
    for (int i = 0; i < rounds; ++i) work();
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) / rounds;
}

// Writes the text as UTF-16 with a byte order mark in front, which the private-profile functions
// need to read the file as Unicode. False means only that the file could not be created.
bool WriteUtf16(const std::wstring& path, const std::wstring& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const wchar_t bom = 0xFEFF;
    WriteFile(file, &bom, sizeof(bom), &written, nullptr);
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return true;
}

// One key for the raw reads. The section is a bare pointer, given string literals here, while the
// name is owned because hotkey names are put together at run time.
struct Key {
    const wchar_t* section;
    std::wstring name;
};

} // namespace

int wmain()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Ends in a backslash, so file and folder names can be appended directly.
    const std::wstring root = std::wstring(temp) + L"qb-repair-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(root.c_str(), nullptr);
    // CreateDirectoryW makes one level at a time, so the root has to come before Config.
    CreateDirectoryW((root + L"Config").c_str(), nullptr);
    const std::wstring ini = root + L"Config\\Config.ini";

    // A full file: every keyed setting, in the order the loader reads them.
    std::vector<Key> keys;
    std::wstring setting = L"[Setting]\r\n", hotkey = L"[HotKey]\r\n";
    // The kind is the outer loop, so the file holds all Int rows, then Byte, then Text, whatever
    // their order in the table. Rows without a key are left out of both the file and the raw
    // reads.
    for (SettingKind kind : {SettingKind::Int, SettingKind::Byte, SettingKind::Text})
        for (const auto& row : kSettingRows)
            if (row.kind == kind && row.key) {
                keys.push_back({L"Setting", row.key});
                setting += std::wstring(row.key) + (kind == SettingKind::Text ? L"=Text" : L"=3") + L"\r\n";
            }
    // Each hotkey row gives two keys: a row named Foo becomes IsFoo=1 and UseFoo=Ctrl+Alt+Q.
    for (const auto& hk : kHotkeyRows) {
        keys.push_back({L"HotKey", std::wstring(L"Is") + hk.name});
        keys.push_back({L"HotKey", std::wstring(L"Use") + hk.name});
        hotkey += std::wstring(L"Is") + hk.name + L"=1\r\nUse" + hk.name + L"=Ctrl+Alt+Q\r\n";
    }
    WriteUtf16(ini, setting + hotkey);

    SharedRecordOptions options;
    // The process id makes the version differ between runs at the same time. The cleanup at the
    // end builds a file name from this same version.
    options.version = L"bench" + std::to_wstring(GetCurrentProcessId()) + L".";
    options.tempFolder = root;
    CShareVariableManager variables(options);
    CShareConfigManager manager(&variables);
    if (!manager.InitSettings(root, L"")) return 1;

    const int rounds = 50;
    // The load baseline: one profile call per key written above, into a stack buffer, with nothing
    // kept.
    const double rawLoad = Seconds(
        [&] {
            wchar_t buffer[260];
            for (const auto& key : keys)
                GetPrivateProfileStringW(key.section, key.name.c_str(), L"-1", buffer, 260, ini.c_str());
        },
        rounds);
    const double modelLoad = Seconds([&] { manager.ReloadSettings(); }, rounds);

    // Shared by the three save measurements, so each write changes the value instead of repeating
    // it. Every measurement makes 51 calls: the first ends with 1, the second therefore starts
    // with 0 and ends with 0, and the third starts with 1.
    int flip = 0;
    const std::wstring related = root + L"Config\\Related.ini";
    const double rawSaveOne = Seconds(
        [&] { WritePrivateProfileStringW(L"Setting", L"IsHiddenStatus", (flip ^= 1) ? L"1" : L"0", ini.c_str()); },
        rounds);
    // A wider baseline of five writes a round: the key itself in Config.ini and four flags in
    // Related.ini. The model's save is printed against this and against the single write.
    const double rawSaveFive = Seconds(
        [&] {
            WritePrivateProfileStringW(L"Setting", L"IsHiddenStatus", (flip ^= 1) ? L"1" : L"0", ini.c_str());
            for (const wchar_t* flag : {L"ModifySetConfig", L"ModifySetConfig64", L"TempModifySetConfig",
                                        L"TempModifySetConfig64"})
                WritePrivateProfileStringW(L"SetModify", flag, L"1", related.c_str());
        },
        rounds);
    // Sets the value in the model and then saves it, so the figure covers both calls.
    const double modelSave = Seconds(
        [&] {
            manager.SetShareValue(76, flip ^= 1);
            manager.SaveShareValue(76);
        },
        rounds);

    std::printf("keys read per load: %zu\n", keys.size());
    std::printf("load whole record: %.3f ms (raw reads of the same keys %.3f ms), ratio %.2f\n", modelLoad * 1e3,
                rawLoad * 1e3, modelLoad / rawLoad);
    std::printf("save one setting:  %.3f ms (raw write of the key %.3f ms, ratio %.2f; "
                "raw write of the key and the four flags %.3f ms, ratio %.2f)\n",
                modelSave * 1e3, rawSaveOne * 1e3, modelSave / rawSaveOne, rawSaveFive * 1e3, modelSave / rawSaveFive);

    // RemoveDirectoryW takes only empty folders, so the files go before their folder, and Config
    // before the root.
    DeleteFileW(ini.c_str());
    DeleteFileW(related.c_str());
    RemoveDirectoryW((root + L"Config").c_str());
    DeleteFileW((root + L"QuorbalinInputQuorbalin" + options.version + L"208").c_str());
    RemoveDirectoryW(root.c_str());
    return 0;
}
