/*
 * Turns the bytes of a page into text, and that text into a flat list of blocks made of styled
 * runs, with links, inline scripts, title and base address beside them. DecodePageBytes picks the
 * encoding; ParseHtml then walks the text once, cuts out tags with ReadTag and feeds text, opening
 * tags and closing tags in page order to a Builder. The Builder keeps no tree, just counters and
 * stacks of open elements, and stamps their state on each run as it is added. GetElementText and
 * SetElementText later find an element again by the id stamped on its runs.
 */
#include "webengine/HtmlDocument.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <string_view>

namespace qbwke {
namespace {

// Folds ASCII letters alone, so the result does not depend on the locale and the length stays the
// same.
std::wstring Lower(std::wstring s)
{
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// The no-break space is not in this set, so a decoded &nbsp; survives CollapseSpaces.
bool IsHtmlSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }

struct NamedEntity {
    const wchar_t* name;
    wchar_t value;
};
// Names are matched with their exact case, and a name not listed here stays in the text as
// written.
const NamedEntity kEntities[] = {
    {L"amp", L'&'},     {L"lt", L'<'},       {L"gt", L'>'},      {L"quot", L'"'},    {L"apos", L'\''},
    {L"nbsp", 0xA0},    {L"copy", 0xA9},     {L"reg", 0xAE},     {L"middot", 0xB7},  {L"mdash", 0x2014},
    {L"ndash", 0x2013}, {L"hellip", 0x2026}, {L"laquo", 0xAB},   {L"raquo", 0xBB},   {L"times", 0xD7},
    {L"ldquo", 0x201C}, {L"rdquo", 0x201D},  {L"lsquo", 0x2018}, {L"rsquo", 0x2019}, {L"bull", 0x2022},
    {L"yen", 0xA5},     {L"trade", 0x2122},  {L"emsp", 0x2003},  {L"ensp", 0x2002},
};

void AppendCodePoint(std::wstring& out, unsigned long cp)
{
    // Zero, surrogates and values past the Unicode range become U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
        // A surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives 0xD83D and
        // whose low ten bits 0x200 give 0xDE00.
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

std::wstring DecodeEntities(const std::wstring& s)
{
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != L'&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(L';', i + 1);
        // A semicolon more than 12 places on cannot end a reference, so a lone '&' is kept as
        // text. The rest of the text is then still scanned for references.
        if (semi == std::wstring::npos || semi - i > 12) {
            out += s[i];
            continue;
        }
        std::wstring name = s.substr(i + 1, semi - i - 1);
        bool done = false;
        if (name.size() > 1 && name[0] == L'#') {
            unsigned long cp = 0;
            bool hex = name[1] == L'x' || name[1] == L'X';
            size_t start = hex ? 2 : 1;
            // "&#x;" has no digits after its prefix, so it is not valid and stays as written.
            bool valid = start < name.size();
            for (size_t k = start; k < name.size() && valid; ++k) {
                wchar_t c = name[k];
                int d = (c >= L'0' && c <= L'9') ? c - L'0'
                        : (hex && c >= L'a' && c <= L'f') ? c - L'a' + 10
                        : (hex && c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
                // Clamping at 0x110000 keeps a long row of digits from overflowing, and
                // AppendCodePoint turns that value into U+FFFD.
                if (d < 0) valid = false;
                else cp = std::min<unsigned long>(cp * (hex ? 16 : 10) + d, 0x110000);
            }
            if (valid) {
                AppendCodePoint(out, cp);
                done = true;
            }
        } else {
            for (const auto& e : kEntities) {
                if (name == e.name) {
                    out += e.value;
                    done = true;
                    break;
                }
            }
        }
        // Jumping to the semicolon means decoded output is not read again: "&amp;lt;" gives
        // "&lt;", not "<".
        if (done)
            i = semi;
        else
            out += s[i];
    }
    return out;
}

// Every run of white space becomes one space, leading and trailing ones too;
// the builder drops those at the start and end of a block.
std::wstring CollapseSpaces(const std::wstring& s)
{
    std::wstring out;
    bool space = false;
    for (wchar_t c : s) {
        if (IsHtmlSpace(c)) {
            space = true;
            continue;
        }
        // The space is written when the next visible character arrives, so a run of any length
        // gives just one.
        if (space) out += L' ';
        space = false;
        out += c;
    }
    if (space) out += L' ';
    return out;
}

struct Tag {
    std::wstring name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;

    // Gives an empty string both for a missing attribute and for one without a value; HasAttribute
    // tells the two apart. With duplicates the first one counts.
    std::wstring Attribute(const wchar_t* key) const
    {
        for (const auto& a : attributes)
            if (a.first == key) return a.second;
        return {};
    }
    bool HasAttribute(const wchar_t* key) const
    {
        for (const auto& a : attributes)
            if (a.first == key) return true;
        return false;
    }
};

// Reads the tag starting at s[i] == '<'. False when it is not a tag (the '<' is text).
bool ReadTag(const std::wstring& s, size_t& i, Tag& tag)
{
    // Works on a copy of the position. The caller's i moves only on success, while tag may be
    // partly filled after a failure.
    size_t j = i + 1;
    if (j < s.size() && s[j] == L'/') {
        tag.closing = true;
        ++j;
    }
    // A name must start with a letter, so the '<' in "a < b" stays text.
    if (j >= s.size() || !std::iswalpha(s[j])) return false;
    size_t nameStart = j;
    while (j < s.size() && !IsHtmlSpace(s[j]) && s[j] != L'>' && s[j] != L'/') ++j;
    tag.name = Lower(s.substr(nameStart, j - nameStart));
    for (;;) {
        while (j < s.size() && (IsHtmlSpace(s[j]) || s[j] == L'/')) {
            if (s[j] == L'/' && j + 1 < s.size() && s[j + 1] == L'>') tag.selfClosing = true;
            ++j;
        }
        if (j >= s.size()) return false;  // unterminated tag: the rest is text
        if (s[j] == L'>') {
            i = j + 1;
            return true;
        }
        size_t keyStart = j;
        // A slash ends the key just when '>' follows it, which leaves "/>" for the loop above to
        // mark as self-closing.
        while (j < s.size() && !IsHtmlSpace(s[j]) && s[j] != L'>' && s[j] != L'=' &&
               !(s[j] == L'/' && j + 1 < s.size() && s[j + 1] == L'>'))
            ++j;
        std::wstring key = Lower(s.substr(keyStart, j - keyStart));
        while (j < s.size() && IsHtmlSpace(s[j])) ++j;
        std::wstring value;
        if (j < s.size() && s[j] == L'=') {
            ++j;
            while (j < s.size() && IsHtmlSpace(s[j])) ++j;
            if (j < s.size() && (s[j] == L'"' || s[j] == L'\'')) {
                wchar_t quote = s[j++];
                size_t end = s.find(quote, j);
                if (end == std::wstring::npos) return false;
                value = s.substr(j, end - j);
                j = end + 1;
            } else {
                // An unquoted value runs up to white space or '>', slashes included: <a href=/x/>
                // has the value "/x/" and is not self-closing.
                size_t valueStart = j;
                while (j < s.size() && !IsHtmlSpace(s[j]) && s[j] != L'>') ++j;
                value = s.substr(valueStart, j - valueStart);
            }
        }
        if (key.empty()) {
            ++j;  // a stray character such as '"' between attributes
            continue;
        }
        // Values are stored decoded, so an href of "a?x=1&amp;y=2" reaches the Builder as
        // "a?x=1&y=2".
        tag.attributes.emplace_back(key, DecodeEntities(value));
    }
}

// Elements that have no closing tag. Open keeps them off the id stack, and off the link stack for
// click handlers, since no Close would take them off again.
bool IsVoid(const std::wstring& n)
{
    return n == L"br" || n == L"hr" || n == L"img" || n == L"input" || n == L"meta" || n == L"link" ||
           n == L"base" || n == L"col" || n == L"area" || n == L"wbr" || n == L"source";
}

// Tags that end the current block both when they open and when they close. Table cells are not
// among them, so a row stays one block.
bool IsBlockTag(const std::wstring& n)
{
    static const wchar_t* const kBlocks[] = {
        L"p",      L"div",   L"section", L"article", L"header", L"footer",     L"nav",    L"main",
        L"aside",  L"ul",    L"ol",      L"li",      L"table",  L"tr",         L"form",   L"blockquote",
        L"dl",     L"dt",    L"dd",      L"h1",      L"h2",     L"h3",         L"h4",     L"h5",
        L"h6",     L"pre",   L"hr",      L"body",    L"html",   L"figure",     L"figcaption",
        L"center", L"fieldset", L"address", L"caption", L"thead", L"tbody", L"tfoot"};
    for (const wchar_t* b : kBlocks)
        if (n == b) return true;
    return false;
}

// Collects the page from Text, Open and Close, called in page order, and Finish must run before
// doc is taken. While open_ is set, the last entry of doc.blocks still takes runs. The counters
// and stacks describe the elements open right now, and a run copies that state when it is made, so
// a later tag does not restyle earlier text.
class Builder {
public:
    HtmlDocument doc;

    void Text(const std::wstring& raw)
    {
        if (inHead_ && !inBody_) {
            // Stray text in the head is not shown, but content that belongs
            // to the body (missing <body>) is.
            bool onlySpace = std::all_of(raw.begin(), raw.end(), IsHtmlSpace);
            if (onlySpace) return;
        }
        std::wstring text = DecodeEntities(raw);
        // Entities are decoded first, so white space written as a character reference collapses
        // like any other.
        if (pre_ == 0) text = CollapseSpaces(text);
        if (text.empty()) return;
        Block& block = Current();
        // Collapsing works on one piece of text at a time. This drops a leading space where the
        // previous piece ended in one, so "a " followed by " b" shows a single space, and where a
        // block or a line begins.
        if (pre_ == 0 && text[0] == L' ' &&
            (block.runs.empty() || block.runs.back().text.empty() || block.runs.back().text.back() == L' ' ||
             block.runs.back().text.back() == L'\n'))
            text.erase(0, 1);
        if (text.empty()) return;
        TextRun run = StyledRun(block);
        run.text = std::move(text);
        // Text with equal style, link and id grows the last run. The id must match too, or
        // SetElementText would replace text outside its element.
        if (!block.runs.empty() && block.runs.back().bold == run.bold && block.runs.back().italic == run.italic &&
            block.runs.back().link == run.link && block.runs.back().id == run.id)
            block.runs.back().text += run.text;
        else
            block.runs.push_back(std::move(run));
    }

    void Open(const Tag& tag)
    {
        const std::wstring& n = tag.name;
        if (n == L"head") inHead_ = true;
        if (n == L"body") inBody_ = true;
        if (n == L"base" && doc.baseHref.empty()) doc.baseHref = tag.Attribute(L"href");
        // The old block must end before the branches below set a kind, or the kind would land on
        // the text before this tag.
        if (IsBlockTag(n)) Flush();
        if (n.size() == 2 && n[0] == L'h' && n[1] >= L'1' && n[1] <= L'6') {
            Current().kind = BlockKind::Heading;
            Current().level = n[1] - L'0';
        } else if (n == L"li") {
            Current().kind = BlockKind::ListItem;
        } else if (n == L"pre") {
            Current().kind = BlockKind::Preformatted;
            ++pre_;
        } else if (n == L"hr") {
            // A rule is complete at once. Flush keeps it although it has no runs, and what follows
            // starts a new block.
            Current().kind = BlockKind::Rule;
            Flush();
        } else if (n == L"br") {
            Block& block = Current();
            // The line break is stored inside a run, so a block that has none yet gets a plain
            // one. Flush trims spaces but not this character.
            if (block.runs.empty()) block.runs.push_back({});
            block.runs.back().text += L'\n';
        } else if (n == L"b" || n == L"strong") {
            ++bold_;
        } else if (n == L"i" || n == L"em") {
            ++italic_;
        } else if (n == L"a") {
            // A click handler takes precedence over the href.
            std::wstring action = tag.HasAttribute(L"onclick") ? L"javascript:" + tag.Attribute(L"onclick")
                                                                : tag.Attribute(L"href");
            int index = -1;
            if (tag.HasAttribute(L"href") || tag.HasAttribute(L"onclick")) {
                doc.links.push_back(action);
                index = static_cast<int>(doc.links.size() - 1);
            }
            // An anchor with neither attribute is pushed with -1, so that its closing tag removes
            // its own entry and not that of an outer anchor.
            PushLink(n, index);
        } else if (n == L"input") {
            std::wstring type = Lower(tag.Attribute(L"type"));
            if (type == L"button" || type == L"submit") {
                // The spaces around the button are not part of it.
                Text(L" ");
                bool pushed = false;
                if (tag.HasAttribute(L"onclick")) {
                    doc.links.push_back(L"javascript:" + tag.Attribute(L"onclick"));
                    pushed = PushLink(n, static_cast<int>(doc.links.size() - 1));
                }
                Text(L"[" + tag.Attribute(L"value") + L"]");
                // Popped only if PushLink took the entry; at the depth limit it adds nothing, and
                // a pop would remove the link of an enclosing element.
                if (pushed) links_.pop_back();
                Text(L" ");
            }
        } else if (tag.HasAttribute(L"onclick") && !IsVoid(n)) {
            // Any element with a click handler acts like a link to its script.
            doc.links.push_back(L"javascript:" + tag.Attribute(L"onclick"));
            PushLink(n, static_cast<int>(doc.links.size() - 1));
        } else if (n == L"td" || n == L"th") {
            // Sets the cells of a row apart. The ideographic space in the middle is not HTML white
            // space, so collapsing leaves it in.
            Text(L" \u3000 ");
        } else if (n == L"img" && tag.HasAttribute(L"alt") && !tag.Attribute(L"alt").empty()) {
            Text(L"[" + tag.Attribute(L"alt") + L"]");
        }
        // No closing tag will come for a self-closing element, so its link ends here and does not
        // spread over the text that follows.
        if (tag.selfClosing && !links_.empty() && links_.back().first == n) links_.pop_back();
        std::wstring id = tag.Attribute(L"id");
        if (!id.empty() && !IsVoid(n) && !tag.selfClosing && ids_.size() < 256) {
            // An empty run holds the element's place until a script fills it.
            ids_.push_back({n, id});
            Block& block = Current();
            // Done last in Open, so the run already carries the bold, italic and link state that
            // this tag itself has set.
            block.runs.push_back(StyledRun(block));
        }
    }

    void Close(const std::wstring& n)
    {
        if (n == L"head") inHead_ = false;
        if (IsBlockTag(n)) Flush();
        // The counters stop at zero, so a stray closing tag cannot cancel an element opened later.
        if (n == L"pre" && pre_ > 0) --pre_;
        if ((n == L"b" || n == L"strong") && bold_ > 0) --bold_;
        if ((n == L"i" || n == L"em") && italic_ > 0) --italic_;
        // A click handler ends with the element that opened it; links that
        // were never closed end with their enclosing element.
        for (size_t k = links_.size(); k > 0; --k) {
            // The innermost match goes, with all that was opened inside it: with div and a on the
            // stack, "</div>" removes both. A name that is not found changes nothing.
            if (links_[k - 1].first == n) {
                links_.resize(k - 1);
                break;
            }
        }
        for (size_t k = ids_.size(); k > 0; --k) {
            if (ids_[k - 1].first == n) {
                ids_.resize(k - 1);
                break;
            }
        }
    }

    // Text after the last block tag still sits in an open block, which has to be trimmed or
    // dropped like the others.
    void Finish() { Flush(); }

private:
    // Unclosed elements stop being tracked past a depth no real page reaches,
    // so hostile markup cannot make closing tags quadratic.
    bool PushLink(const std::wstring& tagName, int index)
    {
        if (links_.size() >= 256) return false;
        links_.push_back({tagName, index});
        return true;
    }

    TextRun StyledRun(const Block& block) const
    {
        TextRun run;
        run.bold = bold_ > 0 || block.kind == BlockKind::Heading;
        run.italic = italic_ > 0;
        // Goes outward from the innermost element to the first real link, passing over entries of
        // -1. It relies on the link of a new run being negative.
        for (auto it = links_.rbegin(); it != links_.rend() && run.link < 0; ++it) run.link = it->second;
        // A run carries the innermost id alone. Text of a nested element with its own id is
        // therefore not reached through the id of the outer one.
        if (!ids_.empty()) run.id = ids_.back().second;
        return run;
    }

    Block& Current()
    {
        // Blocks are created on first use, so a tag without content adds none. The returned
        // reference lasts until another block is added.
        if (!open_) {
            doc.blocks.push_back({});
            if (pre_ > 0) doc.blocks.back().kind = BlockKind::Preformatted;
            open_ = true;
        }
        return doc.blocks.back();
    }

    void Flush()
    {
        if (!open_) return;
        open_ = false;
        Block& block = doc.blocks.back();
        // Trailing space of a collapsed paragraph is not shown.
        while (!block.runs.empty() && block.kind != BlockKind::Preformatted) {
            // Trimming goes backward over runs that become empty, until one still has text or
            // holds the place of an element with an id.
            std::wstring& t = block.runs.back().text;
            while (!t.empty() && t.back() == L' ') t.pop_back();
            if (!t.empty() || !block.runs.back().id.empty()) break;
            block.runs.pop_back();
        }
        // An element that opened a block but put nothing in it, such as an empty heading, leaves
        // no trace.
        if (block.runs.empty() && block.kind != BlockKind::Rule) doc.blocks.pop_back();
    }

    bool open_ = false;
    bool inHead_ = false;
    bool inBody_ = false;
    // Counts and not flags: in <b><strong>x</strong>y</b> the y is still bold, as the count only
    // falls from 2 to 1.
    int pre_ = 0;
    int bold_ = 0;
    int italic_ = 0;
    std::vector<std::pair<std::wstring, int>> links_;  // open clickable elements: tag name, link index
    std::vector<std::pair<std::wstring, std::wstring>> ids_;  // open elements with an id: tag name, id
};

// Position of "</name" (any case) at or after `from`, or npos.
size_t FindClosing(const std::wstring& s, size_t from, const std::wstring& name)
{
    for (size_t i = s.find(L"</", from); i != std::wstring::npos; i = s.find(L"</", i + 2)) {
        // Once the name no longer fits before the end, no later position can match either.
        if (i + 2 + name.size() > s.size()) return std::wstring::npos;
        if (Lower(s.substr(i + 2, name.size())) != name) continue;
        size_t after = i + 2 + name.size();
        // The name must end here, so "</titlebar>" does not close a title.
        if (after == s.size() || IsHtmlSpace(s[after]) || s[after] == L'>' || s[after] == L'/') return i;
    }
    return std::wstring::npos;
}

// An absent or empty type means JavaScript. Anything not listed, such as application/json, is data
// and not collected as a script.
bool IsScriptType(const std::wstring& type)
{
    std::wstring t = Lower(type);
    return t.empty() || t == L"text/javascript" || t == L"application/javascript" || t == L"module" ||
           t == L"text/ecmascript";
}

} // namespace

HtmlDocument ParseHtml(const std::wstring& s)
{
    Builder b;
    bool haveTitle = false;
    // textStart marks the beginning of text not yet given to the Builder. Wherever markup is
    // consumed, the text before it is flushed first and textStart then moves past it.
    size_t i = 0, textStart = 0;
    auto flushText = [&](size_t end) {
        if (end > textStart) b.Text(s.substr(textStart, end - textStart));
    };
    while (i < s.size()) {
        if (s[i] != L'<') {
            ++i;
            continue;
        }
        if (s.compare(i, 4, L"<!--") == 0) {
            flushText(i);
            size_t end = s.find(L"-->", i + 4);
            // A comment that is never closed swallows the rest of the page.
            i = end == std::wstring::npos ? s.size() : end + 3;
            textStart = i;
            continue;
        }
        if (i + 1 < s.size() && (s[i + 1] == L'!' || s[i + 1] == L'?')) {
            flushText(i);
            size_t end = s.find(L'>', i);
            i = end == std::wstring::npos ? s.size() : end + 1;
            textStart = i;
            continue;
        }
        Tag tag;
        size_t next = i;
        // When this is not a tag, textStart stays where it is, so the '<' goes out later with the
        // text around it.
        if (!ReadTag(s, next, tag)) {
            ++i;
            continue;
        }
        // Text before the tag must reach the Builder before Open or Close changes the state, or it
        // would get the style of the new element.
        flushText(i);
        i = next;
        textStart = i;
        if (tag.closing) {
            b.Close(tag.name);
            continue;
        }
        const std::wstring& n = tag.name;
        // The content of these elements is not read as markup, so a '<' inside a script opens
        // nothing. It is cut out whole up to the matching closing tag.
        bool raw = n == L"script" || n == L"style" || n == L"title" || n == L"textarea" || n == L"noscript" ||
                   n == L"xmp" || n == L"template";
        if (!raw || tag.selfClosing) {
            b.Open(tag);
            continue;
        }
        size_t end = FindClosing(s, i, n);
        std::wstring content = s.substr(i, (end == std::wstring::npos ? s.size() : end) - i);
        // Without a closing tag the content is the whole rest of the page.
        if (end == std::wstring::npos) {
            i = s.size();
        } else {
            size_t gt = s.find(L'>', end);
            i = gt == std::wstring::npos ? s.size() : gt + 1;
        }
        textStart = i;
        // The first title counts, even an empty one; later ones are skipped.
        if (n == L"title") {
            if (!haveTitle) {
                std::wstring title = CollapseSpaces(DecodeEntities(content));
                while (!title.empty() && title.front() == L' ') title.erase(0, 1);
                while (!title.empty() && title.back() == L' ') title.pop_back();
                b.doc.title = title;
                haveTitle = true;
            }
        } else if (n == L"script") {
            // Scripts with a src are left out, so the list holds inline code in page order.
            if (!tag.HasAttribute(L"src") && IsScriptType(tag.Attribute(L"type"))) b.doc.scripts.push_back(content);
        } else if (n == L"textarea" || n == L"xmp") {
            // These two show their content as text. That of style, noscript and template is
            // dropped.
            b.Text(content);
        }
    }
    flushText(s.size());
    b.Finish();
    // doc is a member of b and not a local variable itself, so without the move it would be
    // copied.
    return std::move(b.doc);
}

// Joins the runs with this id in page order, with nothing between blocks. An element that exists
// but is empty gives true and an empty text.
bool GetElementText(const HtmlDocument& doc, const std::wstring& id, std::wstring& text)
{
    text.clear();
    bool found = false;
    for (const Block& block : doc.blocks) {
        for (const TextRun& run : block.runs) {
            if (id.empty() || run.id != id) continue;
            found = true;
            text += run.text;
        }
    }
    return found;
}

bool SetElementText(HtmlDocument& doc, const std::wstring& id, const std::wstring& text, bool lineBreaks)
{
    if (id.empty()) return false;
    TextRun* first = nullptr;
    bool firstInPre = false;
    for (Block& block : doc.blocks) {
        for (TextRun& run : block.runs) {
            if (run.id != id) continue;
            // The whole new text goes into the first run of the element, which keeps its style and
            // link; the others are emptied here and removed below.
            if (!first) {
                first = &run;
                firstInPre = block.kind == BlockKind::Preformatted;
            } else {
                run.text.clear();
            }
        }
    }
    if (!first) return false;
    std::wstring value;
    for (size_t i = 0; i < text.size(); ++i) {
        // Line ends are reduced to '\n': "a\r\nb\rc" becomes "a\nb\nc".
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
        value += text[i] == L'\r' ? L'\n' : text[i];
    }
    first->text = lineBreaks || firstInPre ? value : CollapseSpaces(value);
    // The other runs of the element go, and blocks left with nothing in them.
    for (Block& block : doc.blocks) {
        auto& runs = block.runs;
        // The first run stays even when the new text is empty, so the id can still be found next
        // time. Erasing may shift runs to other slots, so first must not be used after this loop.
        runs.erase(std::remove_if(runs.begin(), runs.end(),
                                  [&](const TextRun& r) { return &r != first && r.id == id && r.text.empty(); }),
                   runs.end());
    }
    doc.blocks.erase(std::remove_if(doc.blocks.begin(), doc.blocks.end(),
                                    [](const Block& b) { return b.runs.empty() && b.kind != BlockKind::Rule; }),
                     doc.blocks.end());
    return true;
}

namespace {

// Returns 0 for an unknown or empty name, which tells DecodePageBytes to try its next source.
UINT CodePageOf(std::string charset)
{
    for (auto& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"' || charset.back() == '\''))
        charset.pop_back();
    while (!charset.empty() && (charset.front() == ' ' || charset.front() == '"' || charset.front() == '\''))
        charset.erase(0, 1);
    if (charset == "utf-8" || charset == "utf8") return CP_UTF8;
    // GB2312 is a subset of GBK, so code page 936 reads pages labelled either way.
    if (charset == "gbk" || charset == "gb2312" || charset == "x-gbk" || charset == "cp936") return 936;
    if (charset == "gb18030") return 54936;
    if (charset == "big5") return 950;
    if (charset == "shift_jis" || charset == "sjis") return 932;
    if (charset == "euc-kr") return 949;
    if (charset == "iso-8859-1" || charset == "windows-1252" || charset == "latin1" || charset == "us-ascii")
        return 1252;
    return 0;
}

// Looks for the bare text "charset=" in the first 4096 bytes without parsing tags, so it finds
// both <meta charset="gbk"> and content="text/html; charset=gbk".
std::string CharsetFromMeta(const std::string& bytes)
{
    std::string head = bytes.substr(0, 4096);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    at += 8;
    while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
    size_t end = at;
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
                                 head[end] == '_'))
        ++end;
    return head.substr(at, end - at);
}

std::wstring Convert(UINT codePage, const char* data, size_t size)
{
    std::wstring out;
    // Large pages are converted in pieces that end on a line break, so that
    // the int-sized lengths of the conversion call never overflow.
    const size_t kChunk = 1 << 24;
    size_t pos = 0;
    while (pos < size) {
        size_t len = std::min(kChunk, size - pos);
        if (pos + len < size) {
            // A line feed byte is not part of a longer character in the code pages used here, so a
            // cut right after one splits no character.
            size_t nl = std::string_view(data + pos, len).rfind('\n');
            if (nl != std::string_view::npos && nl > 0) len = nl + 1;
        }
        // The first call measures and the second one writes. With no flags set, malformed bytes do
        // not make the conversion fail.
        int n = MultiByteToWideChar(codePage, 0, data + pos, static_cast<int>(len), nullptr, 0);
        if (n > 0) {
            size_t old = out.size();
            out.resize(old + n);
            MultiByteToWideChar(codePage, 0, data + pos, static_cast<int>(len), &out[old], n);
        }
        pos += len;
    }
    return out;
}

} // namespace

// A byte order mark outranks the header's charset, which outranks the one named in the page;
// without a known name the bytes are read as UTF-8.
std::wstring DecodePageBytes(const std::string& bytes, const std::string& headerCharset)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return Convert(CP_UTF8, bytes.data() + 3, bytes.size() - 3);
    if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
        bool little = bytes[0] == '\xFF';
        std::wstring out;
        // Pairs of bytes become UTF-16 units as they are, and an odd last byte is dropped. After
        // FF FE, the bytes 2D 4E give 0x4E2D.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned char a = bytes[i], b2 = bytes[i + 1];
            out += static_cast<wchar_t>(little ? (a | (b2 << 8)) : ((a << 8) | b2));
        }
        return out;
    }
    UINT codePage = CodePageOf(headerCharset);
    if (!codePage) codePage = CodePageOf(CharsetFromMeta(bytes));
    if (!codePage) codePage = CP_UTF8;
    return Convert(codePage, bytes.data(), bytes.size());
}

} // namespace qbwke
