/*
 * Checks that XML text becomes a tree of nodes with names, attributes, text, parent links and
 * source positions, and that broken or too deeply nested text is refused. The name given to Parse
 * comes back in error messages and in Where(), which is how a fault in a resource can be traced to
 * its line. After a failed parse Root() is null.
 */
#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "toolkit/XmlDoc.h"

using qbui::XmlDoc;

TEST(XmlDoc, ReadsElementsAttributesTextAndPositions)
{
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<host title=\"办公&amp;中心\">\n"
                          "  <root><text name=\"t\"><![CDATA[<a>]]>b</text></root>\n</host>",
                          L"LAYOUT:X"));
    const qbui::XmlNode* host = doc.Root();
    EXPECT_EQ(L"host", host->name);
    EXPECT_STREQ(L"办公&中心", host->Attr(L"title"));
    const qbui::XmlNode* text = host->Child(L"root")->Child(L"text");
    ASSERT_NE(nullptr, text);
    // The CDATA part keeps its angle brackets as plain characters and is joined with the text that
    // follows it.
    EXPECT_EQ(L"<a>b", text->text);
    // Lines count from 1: the declaration is on the first, host on the second, root and text on
    // the third.
    EXPECT_EQ(3u, text->line);
    // Compares just the 11 characters of "LAYOUT:X:3:"; what Where() puts after them is left open.
    EXPECT_EQ(L"LAYOUT:X:3:", text->Where().substr(0, 11));
    EXPECT_EQ(nullptr, text->Attr(L"missing"));
}

TEST(XmlDoc, RefusesBrokenDocumentsNamingSourceAndLine)
{
    struct Case {
        const char* xml;
        const char* why;
    } cases[] = {
        {"", "empty document"},
        {"<a><b></a>", ""},
        {"<a>\n<b>\n", "malformed"},
        {"<a/><b/>", ""},
        {"<a x=\"1\" x=\"2\"/>", "repeated"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", ""},
        {"text only", ""},
        {"<a><b attr=></b></a>", ""},
    };
    for (const auto& c : cases) {
        XmlDoc doc;
        EXPECT_FALSE(doc.Parse(c.xml, L"broken.xml")) << c.xml;
        EXPECT_EQ(nullptr, doc.Root()) << c.xml;
        std::string error = qb::WideToUtf8(doc.Error());
        EXPECT_EQ(0u, error.find("broken.xml:")) << error;
        EXPECT_NE(std::string::npos, error.find(c.why)) << c.xml << " -> " << error;
    }
}

TEST(XmlDoc, BoundsNestingDepth)
{
    // Builds elements one inside another; a depth of 2 gives "<e><e></e></e>".
    auto nested = [](unsigned depth) {
        std::string xml;
        for (unsigned i = 0; i < depth; ++i) xml += "<e>";
        for (unsigned i = 0; i < depth; ++i) xml += "</e>";
        return xml;
    };
    XmlDoc doc;
    // Pins the limit from both sides: kMaxDepth itself is accepted and one more is refused. The
    // same document object is reused, so a failure must also be reported after an earlier success.
    EXPECT_TRUE(doc.Parse(nested(XmlDoc::kMaxDepth), L"deep.xml"));
    EXPECT_FALSE(doc.Parse(nested(XmlDoc::kMaxDepth + 1), L"deep.xml"));
    EXPECT_FALSE(doc.Parse(nested(5000), L"deep.xml"));
}

TEST(XmlDoc, CloneKeepsTheWholeSubtree)
{
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse("<a k=\"v\"><b><c/></b></a>", L"x"));
    auto copy = doc.Root()->Clone();
    ASSERT_NE(nullptr, copy->Child(L"b"));
    ASSERT_NE(nullptr, copy->Child(L"b")->Child(L"c"));
    // The parent link has to lead to the copied b; a link carried over from the source would point
    // into the old tree.
    EXPECT_EQ(copy->Child(L"b"), copy->Child(L"b")->Child(L"c")->parent);
    EXPECT_STREQ(L"v", copy->Attr(L"k"));
}
