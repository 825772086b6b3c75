/*
 * Turns the downloaded bytes into the values the repair tool uses. The caller first runs
 * ScrambleRepairConfig() over the bytes and then hands the plain text to ParseRepairConfig(),
 * which walks it with XmlLite, keeps the names of the open elements on a stack and gathers text
 * from the root's direct children. The gathered text reaches the results only once the whole
 * document has been read.
 */
#include "repair/online/RepairConfigDocument.h"

#include <windows.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <vector>

#include "foundation/Win32Handles.h"

namespace qb::repair {
namespace {

constexpr char kKey[] = "7d91fa0e6b2c84d5a09e3f17c6b248ea";
constexpr size_t kKeyLength = sizeof(kKey) - 1;
static_assert(kKeyLength == 32);
// The document is three levels deep and a few nodes long; anything far
// larger is not ours (and some readers loop on truncated input).
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxNodes = 4096;
constexpr size_t kMaxTextChars = 64 * 1024;

// Some XmlLite builds stop with an assertion on a document without any
// element; such text is no configuration anyway.
bool HasElementStart(std::string_view xml)
{
    // Declarations, comments and closing tags have '?', '!' or '/' after the bracket and are
    // passed over. Bytes from 0x80 up can begin a non-ASCII name in UTF-8.
    for (size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        if (i + 1 >= xml.size()) return false;
        const unsigned char c = static_cast<unsigned char>(xml[i + 1]);
        if (c == '_' || c == ':' || c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    return false;
}

std::wstring Trimmed(const std::wstring& text)
{
    const wchar_t* blanks = L" \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) return {};
    // For a blank, "true" and a line break, first is 1 and the last non-blank is at 4, so 4
    // characters are taken.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

void ScrambleRepairConfig(std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kKey[i % kKeyLength]);
}

bool ParseRepairConfig(std::string_view xml, RepairConfigValues& values)
{
    values = {};
    if (xml.empty() || xml.size() > UINT_MAX || !HasElementStart(xml)) return false;
    ComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(xml.data()), static_cast<UINT>(xml.size())));
    if (!stream) return false;
    ComPtr<IXmlReader> reader;
    if (FAILED(CreateXmlReader(__uuidof(IXmlReader), reader.put_void(), nullptr))) return false;
    // With DTDs prohibited, a document that has one makes Read() fail, so no entities of its own
    // get expanded.
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit))) return false;
    if (FAILED(reader->SetInput(stream.get()))) return false;

    std::vector<std::wstring> open;  // names of the elements we are inside
    bool sawRoot = false;
    std::wstring openText, urlText;
    XmlNodeType type = XmlNodeType_None;
    HRESULT hr;
    size_t nodes = 0;
    while ((hr = reader->Read(&type)) == S_OK) {
        if (++nodes > kMaxNodes || openText.size() + urlText.size() > kMaxTextChars) return false;
        switch (type) {
        case XmlNodeType_Element: {
            const wchar_t* name = nullptr;
            if (FAILED(reader->GetLocalName(&name, nullptr)) || !name) return false;
            if (open.empty()) {
                if (sawRoot || wcscmp(name, L"TheConfigure") != 0) return false;
                sawRoot = true;
            }
            // Set for an empty element too, so the server can replace a stored address with
            // nothing.
            if (open.size() == 1 && wcscmp(name, L"RepairExeUrl") == 0) values.hasUrl = true;
            // An empty element has no end node, so pushing its name would leave it on the stack
            // and spoil the depth of what follows.
            if (!reader->IsEmptyElement()) {
                if (open.size() >= kMaxDepth) return false;
                open.emplace_back(name);
            }
            break;
        }
        case XmlNodeType_EndElement:
            if (open.empty()) return false;
            open.pop_back();
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace:
            // Depth 2 is text directly inside a child of the root; deeper text is ignored. Pieces
            // are appended because one value can arrive as several nodes, such as "tr" as text and
            // "ue" as CDATA.
            if (open.size() == 2) {
                const wchar_t* text = nullptr;
                if (FAILED(reader->GetValue(&text, nullptr)) || !text) return false;
                if (open[1] == L"Open") openText += text;
                if (open[1] == L"RepairExeUrl") urlText += text;
            }
            break;
        default:
            break;
        }
    }
    if (FAILED(hr) || !sawRoot || !open.empty()) return false;
    values.openTrue = Trimmed(openText) == L"true";
    values.repairUrl = Trimmed(urlText);
    return true;
}

} // namespace qb::repair
