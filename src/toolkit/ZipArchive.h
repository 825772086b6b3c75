#pragma once
// Reads entries of a zip archive held in memory (stored or deflated entries).
// Every offset and size is checked against the buffer; a damaged archive is
// refused, never read past its end.
#include <cstdint>
#include <string>
#include <vector>

namespace qbui {

class ZipArchive {
public:
    // Keeps a copy of the bytes. False with Error() set when the archive's
    // directory cannot be read.
    bool Open(const void* data, size_t size);
    // Extracts an entry by name (compared without regard to case, '\' and '/'
    // equal). False with Error() set when absent, damaged or unsupported.
    bool Read(const std::wstring& name, std::vector<uint8_t>& out) const;
    bool Contains(const std::wstring& name) const;
    std::vector<std::wstring> Names() const;
    const std::wstring& Error() const { return error_; }

private:
    struct Entry {
        std::wstring name;
        uint16_t method = 0;
        uint16_t flags = 0;
        uint32_t crc = 0;
        uint32_t packedSize = 0;
        uint32_t size = 0;
        uint32_t localOffset = 0;
    };
    const Entry* Find(const std::wstring& name) const;

    std::vector<uint8_t> bytes_;
    std::vector<Entry> entries_;
    mutable std::wstring error_;
};

} // namespace qbui
