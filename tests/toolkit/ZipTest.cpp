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
    EXPECT_EQ(0x89, out[0]);
    EXPECT_FALSE(zip.Read(L"absent.xml", out));
    EXPECT_TRUE(out.empty());
}

TEST(ZipArchive, RefusesDamagedArchives)
{
    struct Case {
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
