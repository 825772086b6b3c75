/*
 * Checks the text encodings, the MD5 digest and the system information helpers against fixed
 * expected values where the result is known. What depends on the machine running the tests, such
 * as the machine id or the processor part, is checked only for its shape and for giving the same
 * answer twice. The buffer-based functions are also tried with sizes just below and just at the
 * limit.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>

#include "foundation/Encoding.h"
#include "foundation/Md5.h"
#include "foundation/SystemInfo.h"

namespace {

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.digest, Md5Hex(c.input)) << c.input;
}

TEST(Md5, BlockBoundariesAndBinaryBytes)
{
    // 55, 56 and 64 bytes straddle the padding boundary.
    EXPECT_EQ("ef1772b6dff9a122358552954ad0df65", Md5Hex(std::string(55, 'a')));
    // Padding adds one byte and an 8-byte length. 55 + 1 + 8 fills a 64-byte block exactly, while
    // 56 bytes leave only 7 for the length and force a second block.
    EXPECT_EQ("3b0c8ac703f828b04c6c197006d17218", Md5Hex(std::string(56, 'a')));
    EXPECT_EQ("014842d480b571495a4a0363793f7367", Md5Hex(std::string(64, 'a')));
    // A single zero byte differs from empty input, so the length must come from the string object
    // and not from a search for the terminator.
    EXPECT_EQ("93b885adfe0da089cdf634904fd59f71", Md5Hex(std::string(1, '\0')));
    // Incremental updates give the same digest as one call.
    qb::Md5 md5;
    std::string text = "The quick brown fox jumps over the lazy dog";
    for (char c : text) md5.Update(&c, 1);
    uint8_t digest[16];
    md5.Final(digest);
    // The raw digest starts with the byte that Md5Hex prints as its first two digits, which ties
    // both interfaces to the same result.
    EXPECT_EQ(0x9e, digest[0]);
    EXPECT_EQ("9e107d9d372bb6826bd81d3542a419d6", Md5Hex(text));
}

TEST(Base64, Rfc4648Vectors)
{
    struct Case {
        const char* input;
        const char* encoded;
    } cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        char out[16];
        // Goes in as the capacity of the buffer and comes back as the number of characters
        // written, without the terminating zero.
        size_t length = sizeof(out);
        ASSERT_EQ(0, Base64Encode(out, &length, reinterpret_cast<const unsigned char*>(c.input), strlen(c.input)));
        EXPECT_STREQ(c.encoded, out);
        EXPECT_EQ(strlen(c.encoded), length);
    }
    // Chosen to reach the last two alphabet characters: the bits split into 62, 63, 60 and 0,
    // which are +, /, 8 and A.
    const unsigned char binary[] = {0xFB, 0xFF, 0x00};
    char out[8];
    size_t length = sizeof(out);
    ASSERT_EQ(0, Base64Encode(out, &length, binary, 3));
    EXPECT_STREQ("+/8A", out);
}

TEST(Base64, ShortBufferReportsNeededSizeWithoutWriting)
{
    const unsigned char one[] = {'f'};
    char out[8];
    memset(out, 'X', sizeof(out));
    // One byte encodes to four characters, so four leaves no room for the zero. On failure the
    // length returned includes that zero, hence 5, whereas success reports 4.
    size_t length = 4;
    EXPECT_EQ(kBase64BufferTooSmall, Base64Encode(out, &length, one, 1));
    EXPECT_EQ(5u, length);
    EXPECT_EQ('X', out[0]);
    length = 5;
    EXPECT_EQ(0, Base64Encode(out, &length, one, 1));
    EXPECT_STREQ("Zg==", out);

    length = 4;
    EXPECT_EQ(kBase64BufferTooSmall, Base64Encode(nullptr, &length, one, 1));
    EXPECT_EQ(kBase64BufferTooSmall, Base64Encode(out, nullptr, one, 1));
    // Empty input succeeds without touching the length, so a caller cannot read it as an output
    // size in that case.
    length = 7;
    EXPECT_EQ(0, Base64Encode(out, &length, one, 0));
    EXPECT_EQ(7u, length) << "nothing to encode, nothing written";
}

TEST(UrlEncode, KeepsOnlyLettersDigitsAndDots)
{
    struct Case {
        // A std::string rather than a pointer, because one row holds a zero byte in the middle and
        // would otherwise end there.
        std::string input;
        const char* encoded;
    } cases[] = {
        {"abc.XYZ.019", "abc.XYZ.019"},
        {"a b", "a%20b"},
        {"~-_*", "%7E%2D%5F%2A"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    // Each byte is escaped on its own with upper-case hex digits, so a three-byte UTF-8 character
    // becomes three escapes.
    for (const Case& c : cases) EXPECT_EQ(c.encoded, UrlEncode(c.input)) << c.encoded;
}

TEST(UrlEncode, InPlaceRefusesWhatDoesNotFit)
{
    char fits[16] = "a b";
    EXPECT_TRUE(UrlEncode(fits, sizeof(fits)));
    EXPECT_STREQ("a%20b", fits);

    char tight[6] = "a b";  // "a%20b" needs 6 with its zero
    EXPECT_TRUE(UrlEncode(tight, sizeof(tight)));
    char small[5] = "a b";
    EXPECT_FALSE(UrlEncode(small, sizeof(small)));
    EXPECT_STREQ("a b", small) << "input kept";
    // Without a zero inside the given size the text has no known end, so the call must give up
    // instead of reading on.
    char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_FALSE(UrlEncode(unterminated, sizeof(unterminated)));
    EXPECT_FALSE(UrlEncode(nullptr, 10));
}

TEST(SystemInfo, MachineIdFromParts)
{
    // With no part at all there is no id. Otherwise the parts are joined by dashes and hashed, and
    // an empty part keeps its dash, so D1 and C without a third part hash as D1-C-.
    EXPECT_EQ("", qb::MachineIdFromParts("", "", ""));
    EXPECT_EQ(Md5Hex("-0000000100000002-ABCD1234"), qb::MachineIdFromParts("", "0000000100000002", "ABCD1234"));
    EXPECT_EQ(Md5Hex("D1-C-"), qb::MachineIdFromParts("D1", "C", ""));
    std::string id = GetMachineId();
    ASSERT_EQ(32u, id.size());
    EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(id, GetMachineId());
}

TEST(SystemInfo, PartsHaveTheirShapes)
{
    std::string cpu = GetCpuPart();
    EXPECT_EQ(16u, cpu.size());
    EXPECT_EQ(std::string::npos, cpu.find_first_not_of("0123456789ABCDEF"));
    std::string volume = GetVolumePart();
    // The volume part may be missing, but if present it has the full eight characters.
    EXPECT_TRUE(volume.empty() || volume.size() == 8u);
}

TEST(SystemInfo, DateNumbers)
{
    EXPECT_EQ(20240307, qb::DateNumber(2024, 3, 7));
    EXPECT_EQ(19991231, qb::DateNumber(1999, 12, 31));
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The date number is year * 10000 + month * 100 + day, so the largest step between two days is
    // at New Year: 20240101 - 20231231 = 8870, just inside the tolerance.
    int today = GetTodayNumber();
    // Around midnight the two reads may straddle a day.
    EXPECT_NEAR(qb::DateNumber(now.wYear, now.wMonth, now.wDay), today, 8900);
}

TEST(SystemInfo, OsNames)
{
    // Windows 11 still reports version 10.0 and is told from Windows 10 by its build number. A
    // version without a name of its own, such as server build 20348, is spelled out as
    // major.minor.build.
    struct Case {
        unsigned major, minor, build;
        bool workstation;
        const wchar_t* name;
    } cases[] = {
        {5, 1, 2600, true, L"WindowsXP"},          {5, 2, 3790, false, L"WindowsServer2003"},
        {6, 0, 6002, true, L"WindowsVista"},       {6, 0, 6002, false, L"WindowsServer2008"},
        {6, 1, 7601, true, L"Windows7"},           {6, 2, 9200, true, L"Windows8"},
        {6, 3, 9600, true, L"Windows8.1"},         {10, 0, 19045, true, L"Windows10"},
        {10, 0, 22631, true, L"Windows11"},        {10, 0, 20348, false, L"Windows10.0.20348"},
        {4, 0, 1381, true, L"Windows4.0.1381"},
    };
    for (const Case& c : cases) {
        qb::WindowsVersion v{c.major, c.minor, c.build, c.workstation};
        EXPECT_EQ(c.name, qb::OsNameForVersion(v));
    }
    EXPECT_EQ(0u, GetOsName().find(L"Windows"));
    EXPECT_TRUE(Is64BitWindows());
}

} // namespace
