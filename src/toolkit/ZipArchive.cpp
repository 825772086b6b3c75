/*
 * Reads a zip archive from a private copy of its bytes. Open finds the end record by searching
 * backwards, then walks the central directory it points to and fills the entry list. Read looks up
 * an entry there, steps over its local header, copies or inflates the data and verifies the
 * checksum. Open has to succeed before entries can be read. The error text is written even by the
 * const Read, so calls on one object must not overlap between threads.
 */
#include "toolkit/ZipArchive.h"

#include <windows.h>
#include <zlib.h>
#include <cstring>

#include "foundation/Text.h"

namespace qbui {
namespace {

// These are compared with U32 results, so the bytes lie in the archive in reverse order:
// 0x06054b50 is stored as 50 4B 05 06.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Bounds the unpacked size an entry may declare, since Read allocates that much before unpacking.
constexpr uint32_t kMaxEntrySize = 64u * 1024 * 1024;

// Assembles little-endian values byte by byte, so p needs no alignment. The caller must already
// have checked that the bytes exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is cast first because a value of 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Whether `length` bytes from `offset` lie inside `total`. Compared against
// what remains, never as `offset + length > total`: the zip's fields are 32
// bits wide, and a sum near 4 GiB wraps (in the 32-bit build, in size_t as well).
bool Within(uint32_t total, uint32_t offset, uint32_t length) { return offset <= total && length <= total - offset; }

// Applied to both sides of a comparison, so "Skin\A.png" and "skin/a.png" meet as the same key.
std::wstring Normalise(std::wstring name)
{
    for (auto& c : name)
        if (c == L'\\') c = L'/';
    return qb::ToLower(std::move(name));
}

} // namespace

bool ZipArchive::Open(const void* data, size_t size)
{
    entries_.clear();
    error_.clear();
    // 22 bytes is an end record without a comment. The upper limit leaves room to add header and
    // name lengths to a position without wrapping 32 bits.
    if (!data || size < 22 || size > 0x7fffffff) {
        error_ = L"not a zip archive (size)";
        return false;
    }
    bytes_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    const uint8_t* b = bytes_.data();
    // Every position below is a 32-bit field's width, as the archive's are.
    const uint32_t total = static_cast<uint32_t>(size);

    // The end record sits in the last 22 + 65535 bytes (its comment may follow it).
    constexpr uint32_t kNoEnd = UINT32_MAX;
    uint32_t end = kNoEnd;
    uint32_t lowest = total > 22 + 65535 ? total - 22 - 65535 : 0;
    // The index is tested and then decremented, so the loop can reach 0 without wrapping. With 100
    // bytes it starts at 79 and first looks at 78, the last place where 22 bytes fit.
    for (uint32_t i = total - 22 + 1; i-- > lowest;) {
        // The signature alone could be chance bytes, so the comment length must fit in the
        // remaining data too.
        if (U32(b + i) == kEndSignature && Within(total, i + 22, U16(b + i + 20))) {
            end = i;
            break;
        }
    }
    if (end == kNoEnd) {
        error_ = L"not a zip archive (no end record)";
        return false;
    }
    uint16_t count = U16(b + end + 10);
    uint32_t dirSize = U32(b + end + 12);
    uint32_t dirOffset = U32(b + end + 16);
    // These values are the zip64 markers for a number that is kept in another record.
    if (count == 0xFFFF || dirOffset == 0xFFFFFFFF) {
        error_ = L"zip64 archives are not supported";
        return false;
    }
    // Bounded by the end record and not by the buffer, as the directory must finish before it.
    if (!Within(end, dirOffset, dirSize)) {
        error_ = L"damaged zip archive (directory out of range)";
        return false;
    }
    uint32_t p = dirOffset;
    for (uint16_t i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a directory entry; the range is tested first so that the
        // signature read stays inside the buffer.
        if (!Within(end, p, 46) || U32(b + p) != kCentralSignature) {
            error_ = L"damaged zip archive (directory entry " + std::to_wstring(i) + L")";
            entries_.clear();
            return false;
        }
        Entry e;
        e.flags = U16(b + p + 8);
        e.method = U16(b + p + 10);
        e.crc = U32(b + p + 16);
        e.packedSize = U32(b + p + 20);
        e.size = U32(b + p + 24);
        uint16_t nameLen = U16(b + p + 28), extraLen = U16(b + p + 30), commentLen = U16(b + p + 32);
        e.localOffset = U32(b + p + 42);
        const uint32_t tail = static_cast<uint32_t>(nameLen) + extraLen + commentLen;  // at most 3 × 65535
        if (!Within(end, p + 46, tail)) {
            error_ = L"damaged zip archive (entry name out of range)";
            entries_.clear();
            return false;
        }
        std::string raw(reinterpret_cast<const char*>(b + p + 46), nameLen);
        // Bit 11 marks UTF-8 names; others are in the archiver's code page, taken as ANSI.
        e.name = (e.flags & 0x800) ? qb::Utf8ToWide(raw) : qb::AnsiToWide(raw);
        // A trailing slash marks a folder, which has no data to read. It is left out of the list,
        // but p still advances past it.
        if (!e.name.empty() && e.name.back() != L'/') entries_.push_back(e);
        p += 46 + tail;
    }
    return true;
}

// Searches linearly and returns the first match when names repeat. The pointer goes into entries_
// and is invalid after the next Open.
const ZipArchive::Entry* ZipArchive::Find(const std::wstring& name) const
{
    std::wstring key = Normalise(name);
    while (!key.empty() && key.front() == L'/') key.erase(0, 1);
    for (const auto& e : entries_)
        if (Normalise(e.name) == key) return &e;
    return nullptr;
}

bool ZipArchive::Contains(const std::wstring& name) const { return Find(name) != nullptr; }

std::vector<std::wstring> ZipArchive::Names() const
{
    std::vector<std::wstring> names;
    for (const auto& e : entries_) names.push_back(e.name);
    return names;
}

bool ZipArchive::Read(const std::wstring& name, std::vector<uint8_t>& out) const
{
    out.clear();
    const Entry* e = Find(name);
    if (!e) {
        error_ = L"'" + name + L"' is not in the archive";
        return false;
    }
    if (e->flags & 1) {
        error_ = L"'" + name + L"' is encrypted";
        return false;
    }
    if (e->size > kMaxEntrySize) {
        error_ = L"'" + name + L"' is too large";
        return false;
    }
    const uint8_t* b = bytes_.data();
    const uint32_t total = static_cast<uint32_t>(bytes_.size());  // Open keeps it below 2 GiB
    const uint32_t lo = e->localOffset;
    if (!Within(total, lo, 30) || U32(b + lo) != kLocalSignature) {
        error_ = L"'" + name + L"': damaged local header";
        return false;
    }
    // Name and extra lengths come from the local header because they may differ from the
    // directory's. With lo = 100, a 5-byte name and no extra field, the data starts at 135. Sizes
    // come from the directory, since a local header may leave them zero.
    const uint32_t names = static_cast<uint32_t>(U16(b + lo + 26)) + U16(b + lo + 28);
    if (!Within(total, lo + 30, names) || !Within(total, lo + 30 + names, e->packedSize)) {
        error_ = L"'" + name + L"': data out of range";
        return false;
    }
    const uint8_t* packed = b + lo + 30 + names;
    out.resize(e->size);
    if (e->method == 0) {
        if (e->packedSize != e->size) {
            error_ = L"'" + name + L"': stored sizes differ";
            return false;
        }
        if (e->size) memcpy(out.data(), packed, e->size);
    } else if (e->method == 8) {
        z_stream z{};
        // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            error_ = L"'" + name + L"': inflate unavailable";
            return false;
        }
        z.next_in = const_cast<Bytef*>(packed);
        z.avail_in = e->packedSize;
        uint8_t dummy = 0;
        // An empty entry can still hold a short deflate stream, and zlib refuses a null output
        // pointer. With avail_out at 0, nothing is written to dummy.
        z.next_out = e->size ? out.data() : &dummy;
        z.avail_out = e->size;
        // The whole output buffer is supplied, so one call must finish. Data that unpacks to more
        // than the declared size does not reach Z_STREAM_END and is refused below.
        int rc = inflate(&z, Z_FINISH);
        uLong produced = z.total_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != e->size) {
            error_ = L"'" + name + L"': damaged compressed data";
            out.clear();
            return false;
        }
    } else {
        error_ = L"'" + name + L"': compression method " + std::to_wstring(e->method) + L" not supported";
        out.clear();
        return false;
    }
    // The starting value is also the checksum of an empty entry, so that case needs no data pass.
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!out.empty()) crc = crc32(crc, out.data(), static_cast<uInt>(out.size()));
    if (crc != e->crc) {
        error_ = L"'" + name + L"': checksum mismatch";
        out.clear();
        return false;
    }
    return true;
}

} // namespace qbui
