#pragma once
// The named shared memory that holds the settings record for every process
// of the suite: opened when it exists, created otherwise, with file-backed
// fallbacks in the temporary folder when no page-file mapping can be had.
#include <windows.h>

#include <cstdint>
#include <string>

#include "foundation/Win32Handles.h"

namespace qb::repair {

struct SharedRecordOptions {
    // The mapping names carry the product version and the settings count, so
    // builds with another record never share one.
    std::wstring version = L"10.3.0.21227";
    int settingCount = 208;
    std::wstring tempFolder;  // empty: the system's temporary folder
    // Test hooks: act as if the page-file mapping or the view were refused,
    // and wait between creating a record and filling it.
    bool refusePageFile = false;
    bool refuseView = false;
    DWORD delayBeforeFillMs = 0;
};

struct SharedRecordNames {
    std::wstring mainMapping;
    std::wstring tempMapping;
    std::wstring perProcessMapping;
    std::wstring backingFile;
    std::wstring perProcessBackingFile;
    std::wstring initMutex;

    static SharedRecordNames Make(const SharedRecordOptions& options);
};

enum class SharedRecordSource { None, PageFile, TempFile, PerProcessFile };

class SharedRecordMapping {
public:
    // Creates or opens the record. On success View() is the record; a record
    // this call created has been filled with the defaults. False when no
    // mapping or no view could be had.
    bool Open(const SharedRecordOptions& options);

    uint8_t* View() const { return static_cast<uint8_t*>(view_.get()); }
    bool Created() const { return created_; }
    SharedRecordSource Source() const { return source_; }
    const SharedRecordNames& Names() const { return names_; }

private:
    bool CreateOrOpen(const SharedRecordOptions& options, SECURITY_ATTRIBUTES* security);

    SharedRecordNames names_;
    UniqueHandle mapping_;
    UniqueMappedView view_;
    bool created_ = false;
    SharedRecordSource source_ = SharedRecordSource::None;
};

} // namespace qb::repair
