/*
 * Checks reading zip archives, directly and through the resource provider, from fixture files and
 * from archives built in memory. Opening covers the directory at the end of the archive, while an
 * entry's own header, size and checksum come into play at Read, so an archive can open and still
 * refuse an entry. A refused Read must leave the output empty and give a reason in Error().
 * MakeZip writes one small archive whose offsets and sizes the last test sets to values near 4
 * GiB.
 */
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/ResProvider.h"
#include "toolkit/ZipArchive.h"

using qbui::ZipArchive;

TEST(ZipArchive, ReadsStoredDeflatedAndUtf8NamedEntries)
{
    std::string bytes = tktest::ReadBytes(tktest::FixturePath(L"skin.zip"));
    ASSERT_FALSE(bytes.empty());
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(bytes.data(), bytes.size())) << zip.Error().c_str();
    std::vector<uint8_t> out;
    ASSERT_TRUE(zip.Read(L"stored.txt", out));
    EXPECT_EQ("stored entry", std::string(out.begin(), out.end()));
    ASSERT_TRUE(zip.Read(L"子目录\\中文.txt", out));  // either separator, any case
    EXPECT_EQ("中文内容", std::string(out.begin(), out.end()));
    ASSERT_TRUE(zip.Read(L"BUTTON3.PNG", out));
    // The first byte of the PNG signature shows that binary data came through unchanged.
    EXPECT_EQ(0x89, out[0]);
    EXPECT_FALSE(zip.Read(L"absent.xml", out));
    // The vector still held the picture from the read before, so a failed read has to clear it.
    EXPECT_TRUE(out.empty());
}

TEST(ZipArchive, RefusesDamagedArchives)
{
    struct Case {
        // Whether Open accepts the file. The directory of crc.zip is intact, so its damage shows
        // when the entry is read; btn4v.png is a picture and no archive.
        const wchar_t* file;
        bool opens;
    } cases[] = {{L"truncated.zip", false}, {L"baddir.zip", false}, {L"crc.zip", true}, {L"btn4v.png", false}};
    for (const auto& c : cases) {
        std::string bytes = tktest::ReadBytes(tktest::FixturePath(c.file));
        ASSERT_FALSE(bytes.empty());
        ZipArchive zip;
        EXPECT_EQ(c.opens, zip.Open(bytes.data(), bytes.size())) << c.file;
        EXPECT_EQ(c.opens, zip.Error().empty()) << c.file;
        if (c.opens) {
            // The first entry's data was altered: its checksum refuses it; nothing half-read comes back.
            std::vector<uint8_t> out;
            auto names = zip.Names();
            ASSERT_FALSE(names.empty());
            EXPECT_FALSE(zip.Read(names.front(), out));
            EXPECT_TRUE(out.empty());
            EXPECT_NE(std::wstring::npos, zip.Error().find(L"checksum"));
        }
    }
    ZipArchive empty;
    EXPECT_FALSE(empty.Open(nullptr, 0));
}

TEST(ZipArchive, ProviderReadsEntriesByPlainName)
{
    std::string bytes = tktest::ReadBytes(tktest::FixturePath(L"skin.zip"));
    qbui::SResProviderZip provider;
    ASSERT_TRUE(provider.OpenMemory(bytes.data(), bytes.size()));
    std::vector<uint8_t> out;
    EXPECT_TRUE(provider.HasResource(L"", L"stored.txt"));
    EXPECT_TRUE(provider.GetRawBuffer(L"", L"stored.txt", out));
    EXPECT_FALSE(provider.GetRawBuffer(L"", L"missing.xml", out));
}

namespace {

// Zip fields are little-endian: 0x1234 is written as 34 12. Put32 builds on this by writing the
// low half first.
void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The CRC-32 that zip uses, worked out bit by bit without a table. Subtracting the low bit from
// zero gives a mask of ones or zeros, so the polynomial is mixed in just when the bit shifted out
// is 1.
uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A one-entry archive (stored "a.txt") whose directory fields can be set at will.
struct ZipFields {
    // Written in the directory entry; 0 is correct, because the local header starts the archive.
    uint32_t localOffset = 0;
    // Written in both headers. 5 matches "hello"; the unpacked size stays 5 whatever is set here.
    uint32_t packedSize = 5;
    uint32_t dirOffset = 0;  // 0: where the directory really is
    uint32_t dirSize = 0;    // 0: its real size
};

// Lays out a 30-byte local header, name and data (40 bytes together), then a directory entry of 46
// + 5 bytes at offset 40, then a 22-byte end record: 113 bytes in all. The fields change the
// numbers written, not the layout.
std::string MakeZip(const ZipFields& f)
{
    const std::string name = "a.txt", data = "hello";
    std::string zip;
    Put32(zip, 0x04034b50);
    // Version 2.0, no flags, method 0 (stored), then time and date.
    Put16(zip, 20); Put16(zip, 0); Put16(zip, 0); Put16(zip, 0); Put16(zip, 0);
    Put32(zip, Crc32(data)); Put32(zip, f.packedSize); Put32(zip, 5);
    Put16(zip, static_cast<uint32_t>(name.size())); Put16(zip, 0);
    zip += name + data;
    const uint32_t dir = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x02014b50);
    Put16(zip, 20); Put16(zip, 20); Put16(zip, 0); Put16(zip, 0); Put16(zip, 0); Put16(zip, 0);
    Put32(zip, Crc32(data)); Put32(zip, f.packedSize); Put32(zip, 5);
    Put16(zip, static_cast<uint32_t>(name.size())); Put16(zip, 0); Put16(zip, 0); Put16(zip, 0); Put16(zip, 0);
    Put32(zip, 0); Put32(zip, f.localOffset);
    zip += name;
    const uint32_t dirSize = static_cast<uint32_t>(zip.size()) - dir;
    Put32(zip, 0x06054b50);
    // Both disk numbers are 0, and the entry count appears twice: on this disk and in total.
    Put16(zip, 0); Put16(zip, 0); Put16(zip, 1); Put16(zip, 1);
    Put32(zip, f.dirSize ? f.dirSize : dirSize); Put32(zip, f.dirOffset ? f.dirOffset : dir); Put16(zip, 0);
    return zip;
}

} // namespace

// Offsets near 4 GiB once wrapped the bounds checks of the 32-bit build and
// read before the buffer. The checks work in the fields' 32-bit width in every
// build, so a check written as `offset + size > total` would fail here too.
TEST(ZipArchive, OffsetsNearFourGigabytesAreRefusedNotWrapped)
{
    {
        ZipArchive zip;
        // The unaltered archive must read back correctly, so that the refusals below come from the
        // changed field and not from a mistake in MakeZip.
        const std::string whole = MakeZip({});
        ASSERT_TRUE(zip.Open(whole.data(), whole.size())) << zip.Error().c_str();
        std::vector<uint8_t> out;
        ASSERT_TRUE(zip.Read(L"a.txt", out)) << zip.Error().c_str();
        EXPECT_EQ("hello", std::string(out.begin(), out.end()));
    }
    // The braces fill ZipFields in order: local offset, packed size, directory offset, directory
    // size. Added in 32 bits, 0xFFFFFFE2 plus the 30-byte header gives 0, and data at offset 35
    // with size 0xFFFFFFF0 ends at 19, which looks as if it were inside the archive. Bad directory
    // fields stop Open; bad entry fields stop Read.
    struct Case {
        const char* what;
        ZipFields fields;
        bool opens;
    } cases[] = {
        {"local header 16 bytes below 4 GiB", {0xFFFFFFF0u}, true},
        {"local header whose end wraps to 0", {0xFFFFFFE2u}, true},
        {"local header at the last offset", {0xFFFFFFFFu}, true},
        {"data size that wraps past the end", {0, 0xFFFFFFF0u}, true},
        {"directory 16 bytes below 4 GiB", {0, 5, 0xFFFFFFF0u}, false},
        {"directory size that wraps", {0, 5, 0, 0xFFFFFFF0u}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = MakeZip(c.fields);
        ZipArchive zip;
        ASSERT_EQ(c.opens, zip.Open(bytes.data(), bytes.size())) << zip.Error().c_str();
        if (!c.opens) continue;
        // Starts with content, so that an empty vector afterwards proves Read cleared it.
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_FALSE(zip.Read(L"a.txt", out));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(zip.Error().empty());
    }
}
