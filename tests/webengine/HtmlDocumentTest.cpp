/*
 * Feeds small pieces of HTML and raw page bytes to the webengine document functions and checks
 * what comes out. ParseHtml turns markup into a title, blocks of text runs, scripts and links;
 * Texts flattens the blocks into plain strings so that a whole page can be compared in one step.
 * The later tests change a parsed document through SetElementText, read it back with
 * GetElementText and flatten it again. DecodePageBytes, which turns bytes into wide text, is
 * tested apart from the parser.
 */
#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "webengine/HtmlDocument.h"

using namespace qbwke;

namespace {

// The text of each block, runs joined, headings marked "#n ", list items "* ".
std::vector<std::wstring> Texts(const HtmlDocument& doc)
{
    std::vector<std::wstring> out;
    for (const auto& b : doc.blocks) {
        std::wstring t;
        // The level is part of the text, so an h1 holding "Head" gives "#1 Head" and a wrong level
        // fails the comparison.
        if (b.kind == BlockKind::Heading) t = L"#" + std::to_wstring(b.level) + L" ";
        if (b.kind == BlockKind::ListItem) t = L"* ";
        if (b.kind == BlockKind::Rule) t = L"---";
        for (const auto& r : b.runs) t += r.text;
        out.push_back(t);
    }
    return out;
}

} // namespace

TEST(HtmlDocument, TitleBlocksAndTextAreReadLeniently)
{
    // Malformed input is kept as text where it cannot be read: an unterminated attribute leaves
    // the whole tag visible, and &bogus; and &#xZZ; stay as written. An unclosed comment, in
    // contrast, hides the rest of the page. Script and style elements vanish without splitting the
    // paragraph around them, so a, b and c join to "abc".
    struct Case {
        const wchar_t* html;
        const wchar_t* title;
        std::vector<std::wstring> blocks;
    } cases[] = {
        {L"<html><head><title> A  &amp; B </title></head><body><h1>Head</h1><p>one\n  two</p></body></html>",
         L"A & B", {L"#1 Head", L"one two"}},
        {L"<TITLE>Up</TITLE><P>x<BR>y</P>", L"Up", {L"x\ny"}},
        {L"<ul><li>a<li>b</ul><hr><pre>  keep\n  spaces</pre>", L"", {L"* a", L"* b", L"---", L"  keep\n  spaces"}},
        {L"<p>a<script>var x = '<p>not text</p>';</script>b<style>p{}</style>c</p>", L"", {L"abc"}},
        {L"<p>&lt;tag&gt; &#20013;&#x6587; &nbsp;&copy; &bogus; &#xZZ;</p>", L"",
         {L"<tag> \u4e2d\u6587 \u00a0\u00a9 &bogus; &#xZZ;"}},
        {L"text before any tag", L"", {L"text before any tag"}},
        {L"<p>a < b and c > d</p>", L"", {L"a < b and c > d"}},
        {L"<p class=\"unterminated>rest", L"", {L"<p class=\"unterminated>rest"}},
        {L"<!-- <p>hidden</p> --><p>shown</p><!-- open", L"", {L"shown"}},
        {L"<title>first</title><title>second</title>", L"first", {}},
        {L"<textarea>raw <b>kept</b></textarea>", L"", {L"raw <b>kept</b>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.html));
        HtmlDocument doc = ParseHtml(c.html);
        EXPECT_EQ(c.title, doc.title);
        EXPECT_EQ(c.blocks, Texts(doc));
    }
}

TEST(HtmlDocument, ScriptsLinksAndClickHandlersAreCollected)
{
    HtmlDocument doc = ParseHtml(
        L"<script>first()</script><script src='x.js'>ignored()</script><script type='text/template'>no()</script>"
        L"<p><a href='/next'>next</a> <a onclick=\"go('x')\">go</a> <button onclick='b()'>btn</button>"
        L"<input type=button value=OK onclick='ok()'></p><SCRIPT>second()</SCRIPT>");
    // A script with a src attribute or a template type is left out together with its body; the tag
    // name counts in either case.
    EXPECT_EQ((std::vector<std::wstring>{L"first()", L"second()"}), doc.scripts);
    // Addresses and click handlers share one list in page order, the handlers prefixed with
    // "javascript:".
    EXPECT_EQ((std::vector<std::wstring>{L"/next", L"javascript:go('x')", L"javascript:b()", L"javascript:ok()"}),
              doc.links);
    ASSERT_EQ(1u, doc.blocks.size());
    std::vector<int> linkOfRun;
    for (const auto& r : doc.blocks[0].runs) linkOfRun.push_back(r.link);
    // A run's link is an index into doc.links, and -1 marks plain text. The -1 between 2 and 3 is
    // a run of its own, although the markup has nothing between the button and the input.
    EXPECT_EQ((std::vector<int>{0, -1, 1, -1, 2, -1, 3}), linkOfRun);
    EXPECT_EQ(L"[OK]", doc.blocks[0].runs.back().text);
}

TEST(HtmlDocument, PageBytesAreDecodedByTheirDeclaredEncoding)
{
    EXPECT_EQ(L"\u4e2d", DecodePageBytes("\xE4\xB8\xAD", ""));
    EXPECT_EQ(L"\u4e2d", DecodePageBytes("\xD6\xD0", "gbk"));
    // With no encoding passed in, the one named in the page's own meta tag is used, and the tag
    // stays in the decoded text.
    EXPECT_EQ(L"<meta charset=\"gb2312\">\u4e2d", DecodePageBytes("<meta charset=\"gb2312\">\xD6\xD0", ""));
    EXPECT_EQ(L"\u4e2d", DecodePageBytes("\xEF\xBB\xBF\xE4\xB8\xAD", "gbk"));  // the mark wins
    // The length is given because the bytes contain a zero, at which a plain literal would end.
    // The literal is split so that A is not read as another digit of the \xFE escape.
    EXPECT_EQ(L"A", DecodePageBytes(std::string("\xFF\xFE" "A\0", 4), ""));
    // The invalid byte must become exactly one character, so "b" is still found at index 2.
    std::wstring bad = DecodePageBytes("a\xFF" "b", "utf-8");
    EXPECT_EQ(3u, bad.size());
    EXPECT_EQ(L'a', bad[0]);
    EXPECT_EQ(L'b', bad[2]);
}

TEST(HtmlDocument, ScriptsReplaceTheTextOfElementsById)
{
    struct Case {
        const wchar_t* html;
        const wchar_t* id;
        // The element's own text before the change: its blocks are joined with nothing between
        // them, as in "onetwo", and a child with its own id is left out, as in "xz".
        const wchar_t* before;
        const wchar_t* text;
        bool lineBreaks;
        std::vector<std::wstring> blocks;
    } cases[] = {
        // An inline element in a sentence.
        {L"<p>\u7528\u6237\uff1a<span id=\"u\">\u672a\u767b\u5f55</span>\u3002</p>", L"u", L"\u672a\u767b\u5f55",
         L"\u5c0f\u660e", false, {L"\u7528\u6237\uff1a\u5c0f\u660e\u3002"}},
        // An empty element keeps its place; textContent collapses white space.
        {L"<p>A</p><div id=\"d\"></div><p>B</p>", L"d", L"", L"x\n  y", false, {L"A", L"x y", L"B"}},
        // innerText keeps line breaks; so does a <pre> element.
        {L"<div id=\"d\">old</div>", L"d", L"old", L"a\r\nb", true, {L"a\nb"}},
        {L"<pre id=\"p\"></pre>", L"p", L"", L"{\n  \"a\": 1\n}", false, {L"{\n  \"a\": 1\n}"}},
        // An element over several blocks becomes one.
        {L"<div id=\"list\"><p>one</p><p>two</p></div><p>after</p>", L"list", L"onetwo", L"only", false,
         {L"only", L"after"}},
        // A child with an id of its own keeps its text.
        {L"<div id=\"a\">x<span id=\"b\">y</span>z</div>", L"a", L"xz", L"Q", false, {L"Qy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.html));
        HtmlDocument doc = ParseHtml(c.html);
        std::wstring before;
        ASSERT_TRUE(GetElementText(doc, c.id, before));
        EXPECT_EQ(c.before, before);
        ASSERT_TRUE(SetElementText(doc, c.id, c.text, c.lineBreaks));
        EXPECT_EQ(c.blocks, Texts(doc));
        // The element is still there for the next change.
        ASSERT_TRUE(SetElementText(doc, c.id, L"again", false));
        std::wstring after;
        EXPECT_TRUE(GetElementText(doc, c.id, after));
        EXPECT_EQ(L"again", after);
    }
}

TEST(HtmlDocument, ElementTextKeepsTheLinkAndRefusesUnknownIds)
{
    HtmlDocument doc = ParseHtml(L"<p><a id=\"l\" onclick=\"go()\">old</a> tail</p><hr id=\"rule\">");
    ASSERT_TRUE(SetElementText(doc, L"l", L"new", false));
    ASSERT_FALSE(doc.blocks.empty());
    ASSERT_FALSE(doc.blocks[0].runs.empty());
    EXPECT_EQ(L"new", doc.blocks[0].runs[0].text);
    // The new text takes over the link index of the run it replaces, so the click handler still
    // belongs to it.
    EXPECT_EQ(0, doc.blocks[0].runs[0].link);
    std::wstring text;
    // An unknown id, an empty one, a rule, which holds no text, and an id differing only in case
    // are all refused.
    for (const wchar_t* id : {L"missing", L"", L"rule", L"L"}) {
        EXPECT_FALSE(GetElementText(doc, id, text)) << qb::WideToUtf8(id);
        EXPECT_FALSE(SetElementText(doc, id, L"x", false)) << qb::WideToUtf8(id);
    }
    // The refused calls must have left the document as it was.
    EXPECT_EQ((std::vector<std::wstring>{L"new tail", L"---"}), Texts(doc));
}
