#pragma once
// A small read-only XML tree, parsed with XmlLite. Each node remembers where
// it came from so that layout errors can name the file and position.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qbui {

struct XmlAttr {
    std::wstring name;
    std::wstring value;
};

class XmlNode {
public:
    std::wstring name;
    std::vector<XmlAttr> attrs;
    std::wstring text;  // concatenated character data directly inside this node
    std::vector<std::unique_ptr<XmlNode>> children;
    XmlNode* parent = nullptr;
    std::wstring source;  // file or resource name
    unsigned line = 0;
    unsigned column = 0;

    const wchar_t* Attr(const wchar_t* key) const;  // exact name; null when absent
    const XmlNode* Child(const wchar_t* key) const; // first child of that name
    std::unique_ptr<XmlNode> Clone(XmlNode* newParent = nullptr) const;
    std::wstring Where() const;  // "file:line:column"
};

class XmlDoc {
public:
    // Parses UTF-8 (or BOM-marked) XML. On failure returns false and fills
    // Error() with "source:line:column: reason".
    bool Parse(const void* data, size_t size, const std::wstring& source);
    bool Parse(const std::string& utf8, const std::wstring& source) { return Parse(utf8.data(), utf8.size(), source); }

    const XmlNode* Root() const { return root_.get(); }
    XmlNode* Root() { return root_.get(); }
    const std::wstring& Error() const { return error_; }

    static constexpr unsigned kMaxDepth = 64;
    static constexpr size_t kMaxNodes = 100000;

private:
    std::unique_ptr<XmlNode> root_;
    std::wstring error_;
};

} // namespace qbui
