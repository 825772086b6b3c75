/*
 * Gives a road test its own servers, environment and blank settings, and takes them down again
 * afterwards. SetUp pads and serves the installer, starts both servers, points the environment at
 * them, then backs up and deletes the settings files; StartProgram relies on all of that being in
 * place. The run's prefix and the list of registrations tie the steps together, since TearDown
 * finds leftover files by the one and registry keys by the other. The free functions wait for a
 * condition and build the JSON text of calls and software lists.
 */
#include "RoadSupport.h"

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "foundation/http/HttpPageClient.h"

#include <shlobj.h>

#include <algorithm>

namespace roadtest {

namespace {

constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Where our user-center library remembers the signed-in user.
std::wstring AccountFilePath()
{
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    return std::wstring(appData) + L"\\Quorbalin\\UserCenter\\Account.ini";
}

} // namespace

void OfficeRoad::SetUp()
{
    wchar_t prefix[64];
    swprintf(prefix, 64, L"QbRoad%lu_%lu", GetCurrentProcessId(), GetTickCount());
    prefix_ = prefix;

    // The installer served is the test installer padded to a size that another
    // program can be padded to as well (see StaleProgram).
    const std::string installer = qbtest::ReadTextFile(qbtest::HelperPath(L"fake_installer.exe"));
    const std::string other = qbtest::ReadTextFile(qbtest::HelperPath(L"marker_program.exe"));
    ASSERT_FALSE(installer.empty() || other.empty());
    // The margin over the larger file means both get zero padding: with 300000 and 200000 bytes
    // the size is 304096, so one grows by 4096 and the other by 104096. StaleProgram's resize
    // therefore never cuts its program short.
    servedSize_ = std::max(installer.size(), other.size()) + 4096;
    ASSERT_TRUE(qbtest::WriteTextFile(folder_ / L"installer.exe", installer + std::string(servedSize_ - installer.size(), '\0')));
    soft_ = std::make_unique<qbtest::LocalServer>(
        "softcatalog/server.py", std::vector<std::string>{"--installer", qbtest::UnixPath(folder_ / L"installer.exe")});
    ASSERT_TRUE(soft_->Start());
    SetTimeAnswer("{\"millisecond\": \"1700000000123\"}");
    time_ = std::make_unique<qbtest::LocalServer>(
        "softcatalog/time_server.py",
        std::vector<std::string>{"--answer-file", qbtest::UnixPath(folder_ / L"time.json")});
    ASSERT_TRUE(time_->Start());

    home_ = soft_->Url(L"/office/index.html");
    // A process gets its environment when it is created, so these must be set before StartProgram.
    env_.push_back(std::make_unique<officetest::ScopedEnv>(L"QB_OFFICE_HOME", home_));
    env_.push_back(std::make_unique<officetest::ScopedEnv>(L"QB_STAT_HOST", time_->Url(L"/")));
    env_.push_back(std::make_unique<officetest::ScopedEnv>(L"QB_STATS_URL", time_->Url(L"/count")));
    env_.push_back(std::make_unique<officetest::ScopedEnv>(L"QB_USERCENTER_TEST_PORT", L"1"));

    // The program resolves the same folders as this process does; it starts
    // with nobody signed in and leaves the files as they were.
    configure_.Init(GetModuleHandleW(nullptr));
    configure_.PrepareUserInfoPaths();
    std::wstring account = AccountFilePath();
    ASSERT_FALSE(account.empty());
    const std::wstring settings = configure_.CfgRootPath + L"Config\\Config.ini";
    for (const std::wstring& path : {account, settings, configure_.UseVestigeIniPath, configure_.UserInfoIniPath}) {
        // The backup has to come before the delete, which would leave nothing to keep.
        backups_.push_back(std::make_unique<bridgetest::FileBackup>(path));
        DeleteFileW(path.c_str());
    }
    // The input method's settings file, as a Unicode profile that keeps every
    // character of a nickname (an ANSI file keeps only the code page's).
    SHCreateDirectoryExW(nullptr, (configure_.CfgRootPath + L"Config").c_str(), nullptr);
    // The two bytes are the UTF-16 little-endian byte order mark. This must follow the loop above,
    // which deletes the same path.
    ASSERT_TRUE(qbtest::WriteTextFile(settings, std::string("\xFF\xFE", 2)));
}

void OfficeRoad::TearDown()
{
    // Null when the test never called StartProgram or SetUp failed early, as TearDown runs even
    // then.
    if (session_) {
        EXPECT_TRUE(session_->Process().Close(30000)) << "the program closes normally";
        EXPECT_EQ(1, session_->Process().WaitForExit(0)) << "and returns 1";
    }
    session_.reset();
    for (const std::wstring& subkey : registrations_) RegDeleteTreeW(HKEY_CURRENT_USER, (kUninstall + subkey).c_str());
    // Files this run left in the download folder (their names start with the run's prefix).
    if (const std::wstring downloads = DownloadFolder(); !downloads.empty()) {
        WIN32_FIND_DATAW found;
        // The prefix must not be empty here: the pattern would become "*" and the loop would
        // delete every file in the folder. SetUp assigns it before anything that can fail.
        HANDLE search = FindFirstFileW((downloads + prefix_ + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((downloads + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    // Last, once the program has ended and can no longer write to these files.
    backups_.clear();
}

void OfficeRoad::StartProgram()
{
    session_ = std::make_unique<bridgetest::BridgeSession>();
    ASSERT_TRUE(session_->Start()) << session_->Problem();
    ASSERT_TRUE(session_->WaitForLoad());
}

std::vector<std::string> OfficeRoad::ServerLog()
{
    CHttpPageClient client;
    if (!client.Perform(qb::WideToUtf8(soft_->Url(L"/log")))) return {"log not read"};
    // With exceptions turned off, bad JSON gives a discarded value, which is not an array and so
    // ends in the one-entry list below.
    auto list = nlohmann::json::parse(client.Body.begin(), client.Body.end(), nullptr, false);
    if (!list.is_array()) return {"log not JSON"};
    std::vector<std::string> log;
    for (const auto& line : list) log.push_back(line.get<std::string>());
    return log;
}

std::string OfficeRoad::StaleProgram() const
{
    std::string program = qbtest::ReadTextFile(qbtest::HelperPath(L"marker_program.exe"));
    program.resize(servedSize_, '\0');
    return program;
}

std::wstring OfficeRoad::DownloadFolder()
{
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    // On success n excludes the terminator; a value of MAX_PATH or more is the size needed, with
    // no path written. The path ends in a backslash, so the folder name follows directly.
    return n > 0 && n < MAX_PATH ? std::wstring(temp) + L"Quorbalin\\" : std::wstring();
}

std::string OfficeRoad::SoftUrl(const std::wstring& path) const { return qb::WideToUtf8(soft_->Url(path)); }

void OfficeRoad::SetTimeAnswer(const std::string& body) { ASSERT_TRUE(qbtest::WriteTextFile(folder_ / L"time.json", body)); }

void OfficeRoad::Register(const std::wstring& subkey, const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    // Noted before the key is created, so a registration that fails halfway is removed too.
    registrations_.push_back(subkey);
    qb::UniqueRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (kUninstall + subkey).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    for (const auto& [name, value] : values)
        RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start > milliseconds) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
}

std::string Args(const std::vector<std::string>& texts)
{
    std::string args;
    for (const std::string& text : texts) {
        if (!args.empty()) args += ", ";
        // dump adds the quotes and escapes, so a"b becomes "a\"b"; it throws on text that is not
        // valid UTF-8.
        args += nlohmann::json(text).dump();
    }
    return args;
}

std::string SoftElement(int id, const std::string& registryName, const std::string& file, const std::string& extra)
{
    nlohmann::json element = {{"soft_id", id},
                              {"name", "soft " + std::to_string(id)},
                              {"registry_name", registryName},
                              {"start_program_name", "run.exe"},
                              {"file", file}};
    std::string text = element.dump();
    // Goes in just before the closing brace: {"a":1} with "b":2 becomes {"a":1,"b":2}. The extra
    // text is bare members, without braces or a leading comma.
    if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
    return text;
}

} // namespace roadtest
