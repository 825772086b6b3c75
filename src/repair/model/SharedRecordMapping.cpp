/*
 * Finds or creates the named mapping of the settings record and maps it into the process. Open()
 * forms the names, takes the init mutex, lets CreateOrOpen() go through the possible mappings from
 * the page file down to a file of this process's own, and fills a newly created record before it
 * gives the mutex back. CreateOrOpen() hands its result on in mapping_, source_ and created_, and
 * created_ decides whether the defaults are written.
 */
#include "repair/model/SharedRecordMapping.h"

#include "foundation/DebugLog.h"
#include "repair/model/SettingRegistry.h"
#include "foundation/SecurityAttributesBuilder.h"

namespace qb::repair {
namespace {

constexpr DWORD kRecordSize = static_cast<DWORD>(kSettingsRecordSize);
constexpr DWORD kInitWaitMs = 10000;

std::wstring TempFolderOr(const std::wstring& folder)
{
    if (!folder.empty()) return folder;
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, buffer);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

} // namespace

// With version 10.3.0.21227 and 208 settings the suffix is "10.3.0.21227208"; the main mapping is
// then "__Qb__10.3.0.21227208", and process 4321 adds its id to get "__Qb__10.3.0.212272084321".
// The temp folder must end with a backslash, as the file name is appended directly.
SharedRecordNames SharedRecordNames::Make(const SharedRecordOptions& options)
{
    const std::wstring prefix = std::wstring(L"__") + L"Qb" + L"__";
    const std::wstring suffix = options.version + std::to_wstring(options.settingCount);
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring temp = TempFolderOr(options.tempFolder);
    SharedRecordNames names;
    names.mainMapping = prefix + suffix;
    names.tempMapping = prefix + L"TEMP__" + suffix;
    names.perProcessMapping = prefix + suffix + pid;
    names.backingFile = temp + L"QuorbalinInput" + L"Quorbalin" + suffix;
    names.perProcessBackingFile = names.backingFile + pid;
    // Our own processes create the record under this mutex, so that of two
    // starting at once exactly one fills in the defaults and the other waits.
    names.initMutex = prefix + suffix + L"_Init";
    return names;
}

bool SharedRecordMapping::Open(const SharedRecordOptions& options)
{
    names_ = SharedRecordNames::Make(options);
    created_ = false;
    source_ = SharedRecordSource::None;

    // Everyone, and the input method inside app-container processes, may open
    // the record. A failed entry is reported by the builder and left out.
    SecurityAttributesBuilder security;  // freed once the mapping exists
    security.AddAccountAccess(L"Everyone", GENERIC_ALL);
    security.AddAccountAccess(L"ALL APPLICATION PACKAGES", GENERIC_ALL);
    SECURITY_ATTRIBUTES* attributes = security.GetAttributes();

    UniqueHandle mutex(CreateMutexW(attributes, FALSE, names_.initMutex.c_str()));
    if (!mutex) mutex.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, names_.initMutex.c_str()));
    const DWORD wait = mutex ? WaitForSingleObject(mutex.get(), kInitWaitMs) : WAIT_FAILED;
    // An abandoned mutex still passes to the waiter, so it counts as owned and is released below.
    // After a timeout, or without a mutex, the work goes on unserialised.
    const bool owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (!owned) DebugLog(L"settings record: creation not serialised (wait %lu)", wait);

    bool ok = CreateOrOpen(options, attributes);
    if (ok && !options.refuseView)
        view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (ok && !view_) {
        DebugLog(L"settings record: no view (%lu)", GetLastError());
        mapping_.reset();
        ok = false;
    }
    // Still under the mutex, so a process waiting for it finds a filled record. A record that was
    // merely opened is left alone, since filling it again would wipe the settings in use.
    if (ok && created_) {
        if (options.delayBeforeFillMs) Sleep(options.delayBeforeFillMs);
        FillRecordDefaults(View());
    }
    if (owned) ReleaseMutex(mutex.get());
    if (!ok) {
        created_ = false;
        source_ = SharedRecordSource::None;
    }
    return ok;
}

bool SharedRecordMapping::CreateOrOpen(const SharedRecordOptions& options, SECURITY_ATTRIBUTES* security)
{
    mapping_.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, names_.mainMapping.c_str()));
    if (mapping_) {
        source_ = SharedRecordSource::PageFile;
        return true;
    }
    if (!options.refusePageFile) {
        mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, kRecordSize,
                                          names_.mainMapping.c_str()));
        // CreateFileMappingW also succeeds for a name that exists, and the last error tells the
        // two cases apart; it must be read before another call changes it.
        if (mapping_) {
            // Another process may have created it since our open failed.
            created_ = GetLastError() != ERROR_ALREADY_EXISTS;
            source_ = SharedRecordSource::PageFile;
            return true;
        }
    }

    source_ = SharedRecordSource::TempFile;
    mapping_.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, names_.tempMapping.c_str()));
    // Full access may be refused where plain reading and writing is granted, so a second try asks
    // for less.
    if (!mapping_) mapping_.reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, TRUE, names_.tempMapping.c_str()));
    if (mapping_) return true;

    UniqueFile file(CreateFileW(names_.backingFile.c_str(), GENERIC_ALL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DebugLog(L"settings record: backing file refused (%lu)", GetLastError());
        return false;
    }
    mapping_.reset(CreateFileMappingW(file.get(), security, PAGE_READWRITE, 0, kRecordSize, names_.tempMapping.c_str()));
    if (mapping_) {
        created_ = GetLastError() != ERROR_ALREADY_EXISTS;
        return true;
    }

    // The process id in both names keeps this record to one process, so created_ is set below
    // without a look at the last error and the defaults get filled in.
    source_ = SharedRecordSource::PerProcessFile;
    file.reset(CreateFileW(names_.perProcessBackingFile.c_str(), GENERIC_ALL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    mapping_.reset(CreateFileMappingW(file.get(), security, PAGE_READWRITE, 0, kRecordSize,
                                      names_.perProcessMapping.c_str()));
    if (!mapping_) return false;
    // Without a new name the delayed move means deletion at the next restart. The result is not
    // checked, so the record is used either way.
    MoveFileExW(names_.perProcessBackingFile.c_str(), nullptr, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
    created_ = true;
    return true;
}

} // namespace qb::repair
