/*
 * Builds a tree of elements from XML bytes in memory and offers simple lookups on it. Parse pulls
 * nodes from an XmlLite reader and keeps a stack of open elements: a start tag is attached to the
 * top of the stack, text is added to it, and an end tag pops it. Parents own their children, while
 * the parent pointer is a plain back reference. Any failure discards the partial tree and leaves
 * only the error text.
 */
#include "toolkit/XmlDoc.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>
#include <cwchar>

#include "foundation/Win32Handles.h"

namespace qbui {

// The pointer refers to the node's own string, so it lasts only while the node and its attributes
// stay unchanged. An attribute with an empty value gives an empty string, not null.
const wchar_t* XmlNode::Attr(const wchar_t* key) const
{
    for (const auto& a : attrs)
        if (a.name == key) return a.value.c_str();
    return nullptr;
}

const XmlNode* XmlNode::Child(const wchar_t* key) const
{
    for (const auto& c : children)
        if (c->name == key) return c.get();
    return nullptr;
}

// Copies the whole subtree, giving each copied child the new node as its parent. newParent is only
// recorded: the caller still has to add the result to that node's children.
std::unique_ptr<XmlNode> XmlNode::Clone(XmlNode* newParent) const
{
    auto copy = std::make_unique<XmlNode>();
    copy->name = name;
    copy->attrs = attrs;
    copy->text = text;
    copy->source = source;
    copy->line = line;
    copy->column = column;
    copy->parent = newParent;
    for (const auto& c : children) copy->children.push_back(c->Clone(copy.get()));
    return copy;
}

std::wstring XmlNode::Where() const
{
    return source + L":" + std::to_wstring(line) + L":" + std::to_wstring(column);
}

namespace {

// Asks the reader rather than a node, so errors can be placed even where no node has been built.
std::wstring Position(const std::wstring& source, IXmlReader* reader)
{
    UINT line = 0, column = 0;
    reader->GetLineNumber(&line);
    reader->GetLinePosition(&column);
    return source + L":" + std::to_wstring(line) + L":" + std::to_wstring(column);
}

} // namespace

bool XmlDoc::Parse(const void* data, size_t size, const std::wstring& source)
{
    // The earlier tree goes first, so node pointers taken from a previous Parse are invalid even
    // if this one fails.
    root_.reset();
    error_.clear();
    // Destroys the nodes that `open` points to, so the caller must return at once. Messages that
    // use a node's name are built before the call, as arguments.
    auto fail = [&](const std::wstring& message) {
        root_.reset();
        error_ = message;
        return false;
    };
    if (!data || size == 0) return fail(source + L":0:0: empty document");
    // This limit also keeps the cast of size to UINT below from losing bits.
    if (size > 64u * 1024 * 1024) return fail(source + L":0:0: document too large");

    qb::ComPtr<IStream> stream(SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size)));
    if (!stream) return fail(source + L":0:0: out of memory");
    qb::ComPtr<IXmlReader> reader;
    if (FAILED(CreateXmlReader(__uuidof(IXmlReader), reader.put_void(), nullptr)))
        return fail(source + L":0:0: XML reader unavailable");
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    // One level more than the tree allows, so that the check on `open` below can report the 65th
    // level in plain words before the reader gives up.
    reader->SetProperty(XmlReaderProperty_MaxElementDepth, kMaxDepth + 1);
    if (FAILED(reader->SetInput(stream.get()))) return fail(source + L":0:0: cannot read input");

    // These pointers stay valid while child vectors grow, because the vectors move the owning
    // pointers and not the nodes.
    std::vector<XmlNode*> open;  // elements not yet closed
    size_t count = 0;
    XmlNodeType type;
    HRESULT hr;
    // Every node takes at least one byte of input; a reader that keeps
    // reporting nodes past that is looping on broken input.
    size_t reads = 0;
    // The end of input is S_FALSE and errors are failure codes; both end the loop and are told
    // apart after it.
    while ((hr = reader->Read(&type)) == S_OK) {
        if (++reads > size + 16) return fail(Position(source, reader.get()) + L": malformed XML (reader does not advance)");
        switch (type) {
        case XmlNodeType_None:
            return fail(Position(source, reader.get()) + L": malformed XML");
        case XmlNodeType_Element: {
            // XmlLite on some systems tolerates broken input; check the shape ourselves.
            if (open.empty() && root_) return fail(Position(source, reader.get()) + L": more than one root element");
            if (open.size() >= kMaxDepth) return fail(Position(source, reader.get()) + L": elements nested too deeply");
            if (++count > kMaxNodes) return fail(Position(source, reader.get()) + L": too many elements");
            auto node = std::make_unique<XmlNode>();
            const wchar_t* name = nullptr;
            reader->GetLocalName(&name, nullptr);
            node->name = name ? name : L"";
            node->source = source;
            // Taken before the attribute loop, which moves the reader's position away from the
            // element.
            reader->GetLineNumber(&node->line);
            reader->GetLinePosition(&node->column);
            // Must be asked while the reader is on the element itself, not on one of its
            // attributes. The answer matters because `<a/>` produces no end-element node.
            bool empty = reader->IsEmptyElement();
            for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
                const wchar_t *an = nullptr, *av = nullptr;
                reader->GetLocalName(&an, nullptr);
                reader->GetValue(&av, nullptr);
                std::wstring key = an ? an : L"";
                // Names are compared without their prefix, so p:id and q:id on one element count
                // as a repeat.
                if (node->Attr(key.c_str()))
                    return fail(Position(source, reader.get()) + L": attribute '" + key + L"' repeated");
                node->attrs.push_back({key, av ? av : L""});
            }
            // Saved now because node is empty once ownership has moved into the tree.
            XmlNode* raw = node.get();
            if (open.empty()) {
                root_ = std::move(node);
            } else {
                node->parent = open.back();
                open.back()->children.push_back(std::move(node));
            }
            if (!empty) open.push_back(raw);
            break;
        }
        case XmlNodeType_EndElement: {
            const wchar_t* name = nullptr;
            reader->GetLocalName(&name, nullptr);
            if (open.empty() || open.back()->name != (name ? name : L""))
                return fail(Position(source, reader.get()) + L": mismatched end tag");
            open.pop_back();
            break;
        }
        case XmlNodeType_Text:
        case XmlNodeType_CDATA: {
            const wchar_t* value = nullptr;
            reader->GetValue(&value, nullptr);
            if (open.empty()) return fail(Position(source, reader.get()) + L": text outside the root element");
            // Pieces are joined across child elements: `<a>x<b/>y</a>` gives a the text "xy".
            open.back()->text += value ? value : L"";
            break;
        }
        case XmlNodeType_DocumentType:
            return fail(Position(source, reader.get()) + L": document type declarations are not allowed");
        // Comments, processing instructions, the XML declaration and whitespace-only nodes are
        // passed over, so indentation does not end up in text.
        default:
            break;
        }
    }
    if (FAILED(hr)) {
        wchar_t code[16];
        swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
        return fail(Position(source, reader.get()) + L": malformed XML (" + code + L")");
    }
    if (!open.empty()) return fail(Position(source, reader.get()) + L": unexpected end of document, <" + open.back()->name + L"> not closed");
    if (!root_) return fail(source + L":0:0: no root element");
    return true;
}

} // namespace qbui
