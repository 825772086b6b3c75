#pragma once
// A lenient HTML reader: what a page shows (title, text blocks, links) and
// the inline scripts it runs. Malformed markup never fails; it reads as text.
#include <string>
#include <vector>

namespace qbwke {

struct TextRun {
    std::wstring text;  // "\n" inside a run is a forced line break
    bool bold = false;
    bool italic = false;
    int link = -1;      // index into HtmlDocument::links
    std::wstring id;    // id of the innermost element with an id around the run
};

enum class BlockKind { Paragraph, Heading, Preformatted, ListItem, Rule };

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    int level = 0;  // heading level 1..6
    std::vector<TextRun> runs;
};

struct HtmlDocument {
    std::wstring title;
    std::vector<Block> blocks;
    std::vector<std::wstring> links;    // href values as written
    std::vector<std::wstring> scripts;  // inline script texts, in page order
    std::wstring baseHref;
};

HtmlDocument ParseHtml(const std::wstring& html);

// Scripts change what a page shows through elements with an id. An element's
// text is the runs carrying its id (text inside a child with an id of its own
// belongs to that child); every such element keeps at least one run, so an
// empty one can be filled later. `lineBreaks` keeps "\n" as a line break (as
// innerText does); otherwise white space collapses outside <pre> (textContent).
// Both return false when no element has that id.
bool GetElementText(const HtmlDocument& doc, const std::wstring& id, std::wstring& text);
bool SetElementText(HtmlDocument& doc, const std::wstring& id, const std::wstring& text, bool lineBreaks);

// Text of a page's bytes: a byte-order mark wins, then the charset of the
// response header, then a <meta> charset, else UTF-8. Bytes that are not valid
// in the encoding become U+FFFD.
std::wstring DecodePageBytes(const std::string& bytes, const std::string& headerCharset);

} // namespace qbwke
