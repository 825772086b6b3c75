/*
 * Checks the parsers that turn attribute text into colours, numbers, rectangles, fonts, image
 * references and positions. Most checks come in pairs: the result flag, and the output variable,
 * which is filled beforehand so that a refused text can be seen to leave it alone. Callers lean on
 * this rule, since they put a default in the variable and then parse over it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "toolkit/Element.h"
#include "toolkit/Values.h"

using namespace qbui;

TEST(Values, Colours)
{
    // Six digits get an opaque alpha, eight carry their own in front, and three are doubled:
    // "#abc" becomes 0xFFAABBCC. In rgba() the alpha comes last in the text but lands in the top
    // byte, so 1,2,3,4 gives 0x04010203.
    struct Case {
        const wchar_t* text;
        bool ok;
        Color value;
    } cases[] = {
        {L"#E7EAED", true, 0xFFE7EAED}, {L"#FF222222", true, 0xFF222222}, {L"#80ffffff", true, 0x80FFFFFF},
        {L"#abc", true, 0xFFAABBCC},    {L"rgba(1,2,3,4)", true, 0x04010203}, {L"rgb(255,0,0)", true, 0xFFFF0000},
        {L"E7EAED", false, 0},          {L"#E7EAEG", false, 0},           {L"#12345", false, 0},
        {L"rgb(256,0,0)", false, 0},    {L"", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that must survive a refused text unchanged.
        Color value = 0x12345678;
        EXPECT_EQ(c.ok, ParseColor(c.text, value)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 0x12345678u, value) << c.text;
    }
}

TEST(Values, IntegersAndLists)
{
    int v = 7;
    EXPECT_TRUE(ParseInt(L"0x10", v));
    EXPECT_EQ(16, v);
    EXPECT_TRUE(ParseInt(L" -12 ", v));
    EXPECT_EQ(-12, v);
    EXPECT_FALSE(ParseInt(L"12ab", v));
    EXPECT_FALSE(ParseInt(L"99999999999", v));
    // Still the value from " -12 ": neither of the two refused texts wrote to v.
    EXPECT_EQ(-12, v);
    RECT r{};
    EXPECT_TRUE(ParseRect(L"0,30,80,60", r));
    EXPECT_EQ(60, r.bottom);
    EXPECT_FALSE(ParseRect(L"0,30,80", r));
    EXPECT_FALSE(ParseRect(L"0,30,80,6x", r));
}

// A number that does not fit is refused and the caller keeps its default:
// "4294967295" once came back as -1.
TEST(Values, OutOfRangeNumbersAreRefused)
{
    // Decimal text has to fit a signed int. Unsigned hex may use 32 bits and is taken as a bit
    // pattern, so 0xFFFFFFFF gives -1. With a minus sign the magnitude counts instead: 0x80000000
    // is the largest accepted and gives INT_MIN.
    struct Case {
        const wchar_t* text;
        bool ok;
        int value;
    } cases[] = {
        {L"4294967295", false, 0},   {L"2147483648", false, 0},       {L"2147483647", true, INT_MAX},
        {L"-2147483648", true, INT_MIN}, {L"-2147483649", false, 0},  {L"-4294967295", false, 0},
        {L"+2147483648", false, 0},  {L"0xFFFFFFFF", true, -1},       {L"0x7FFFFFFF", true, INT_MAX},
        {L"0x100000000", false, 0},  {L"-0x80000000", true, INT_MIN}, {L"-0x80000001", false, 0},
        {L"-0xFFFFFFFF", false, 0},  {L"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        int value = 7;
        EXPECT_EQ(c.ok, ParseInt(c.text, value)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 7, value) << c.text;
    }
    // Lists and the attributes built on them refuse the same numbers whole.
    RECT r{1, 2, 3, 4};
    EXPECT_FALSE(ParseRect(L"0,0,4294967295,10", r));
    // The two good numbers in front of the bad one do not lead to a partly filled rectangle.
    EXPECT_EQ(3, r.right);
    SIZE size{5, 6};
    EXPECT_FALSE(ParseSize(L"-2147483649,1", size));
    EXPECT_EQ(5, size.cx);
    FontSpec spec;
    spec.size = 13;
    // 4294967309 is 2^32 + 13, so a wrapped parse would also end at 13; here it is the false
    // result that shows the refusal.
    EXPECT_FALSE(ParseFontSpec(L"size:4294967309", spec));
    EXPECT_EQ(13, spec.size);
    Color colour = 0x12345678;
    EXPECT_FALSE(ParseColor(L"rgb(4294967295,0,0)", colour));
    EXPECT_EQ(0x12345678u, colour);

    // 1e99 is an ordinary number for a double but too large for a float, and the texts "nan" and
    // "inf" are refused as well.
    struct FloatCase {
        const wchar_t* text;
        bool ok;
    } floats[] = {{L"1.5,2", true}, {L"1e99,1", false}, {L"1,-1e99", false}, {L"nan,1", false}, {L"inf,1", false}};
    for (const auto& c : floats) {
        float a = 3, b = 4;
        EXPECT_EQ(c.ok, ParseFloatPair(c.text, a, b)) << c.text;
        if (!c.ok) {
            // In "1,-1e99" the first number is good, yet a keeps its 3: nothing is stored before
            // both have passed.
            EXPECT_EQ(3.0f, a) << c.text;
        }
    }
    PosSpec pos;
    EXPECT_FALSE(ParsePos(L"nan,0", pos));
}

TEST(Values, FontSpecs)
{
    FontSpec spec;
    ASSERT_TRUE(ParseFontSpec(L"face:微软雅黑,size:13", spec));
    EXPECT_EQ(L"微软雅黑", spec.face);
    EXPECT_EQ(13, spec.size);
    // Parsing adds to what the spec already holds: naming the weight alone leaves the size of 13
    // from the call before.
    ASSERT_TRUE(ParseFontSpec(L"bold:1", spec));
    EXPECT_TRUE(spec.bold);
    EXPECT_EQ(13, spec.size);
    FontSpec untouched = spec;
    // A good face in front does not save a text with a negative size.
    EXPECT_FALSE(ParseFontSpec(L"face:x,size:-3", spec));
    EXPECT_FALSE(ParseFontSpec(L"colour:red", spec));
    EXPECT_EQ(untouched.size, spec.size);
}

TEST(Values, ImageReferences)
{
    ImageRef ref;
    ASSERT_TRUE(ParseImageRef(L"file='RepairCancel.png' source='0,30,80,60'", ref));
    EXPECT_EQ(L"RepairCancel.png", ref.file);
    EXPECT_TRUE(ref.hasSource);
    EXPECT_EQ(30, ref.source.top);
    ASSERT_TRUE(ParseImageRef(L"logo.png", ref));
    EXPECT_EQ(L"logo.png", ref.file);
    // The same ref is used again, so a plain file name must also clear the source rectangle left
    // by the previous parse.
    EXPECT_FALSE(ref.hasSource);
    // Three refusals: a rectangle with three numbers, a quote that is not closed, and a source
    // without a file.
    EXPECT_FALSE(ParseImageRef(L"file='x.png' source='0,0,1'", ref));
    EXPECT_FALSE(ParseImageRef(L"file='x.png", ref));
    EXPECT_FALSE(ParseImageRef(L"source='0,0,1,1'", ref));
}

TEST(Values, PosExpressions)
{
    // Two or four items are accepted, three are not. The "@" form passes as the fourth item in
    // "16,5,500,@33" but is refused as the first in "@1,2".
    struct Case {
        const wchar_t* text;
        bool ok;
        int count;
    } cases[] = {
        {L"0,0,-0,38", true, 4}, {L"16,5,500,@33", true, 4}, {L"-7,7", true, 2}, {L"0,[0,-0,-0", true, 4},
        {L"10,%50", true, 2},    {L"", true, 0},             {L"1,2,3", false, 0}, {L"@1,2", false, 0},
        {L"a,b", false, 0},      {L"1,-x", false, 0},
    };
    for (const auto& c : cases) {
        PosSpec spec;
        EXPECT_EQ(c.ok, ParsePos(c.text, spec)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.count, spec.count) << c.text;
        }
    }
    PosSpec spec;
    ASSERT_TRUE(ParsePos(L"16,5,500,@33", spec));
    // The prefix goes into kind and the number behind it into value, so "@33" is stored as '@' and
    // 33.
    EXPECT_EQ(L'@', spec.items[3].kind);
    EXPECT_EQ(33.0f, spec.items[3].value);
}
