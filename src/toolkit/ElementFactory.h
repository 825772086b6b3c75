#pragma once
// The element names of a layout vocabulary, their factories, their attribute
// spelling and the named element IDs.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qbui {

class SWindow;

// How an element spells its attributes: the two vocabularies differ in a few
// names ("padding" is inside a box in the layout vocabulary, around a child
// in the markup vocabulary). An element keeps the spelling it was made with,
// so an attribute means the same whether or not the element is in a window.
enum class AttributeSpelling { Layout, Markup };

// Element names of one layout vocabulary mapped to factories.
class ElementFactory {
public:
    using Creator = std::function<std::unique_ptr<SWindow>()>;
    void Register(const std::wstring& name, Creator creator) { creators_[name] = std::move(creator); }
    bool Has(const std::wstring& name) const { return creators_.count(name) != 0; }
    // A new element of that name, spelling its attributes as this vocabulary does.
    std::unique_ptr<SWindow> Create(const std::wstring& name) const;
    void SetSpelling(AttributeSpelling spelling) { spelling_ = spelling; }
    AttributeSpelling Spelling() const { return spelling_; }
    // Named element IDs: an element named so gets that id unless it has one.
    void SetNamedId(const std::wstring& name, int id) { namedIds_[name] = id; }
    int NamedId(const std::wstring& name) const
    {
        auto it = namedIds_.find(name);
        return it == namedIds_.end() ? 0 : it->second;
    }
    // A fallback for names not registered (the second vocabulary's builder callback).
    std::function<std::unique_ptr<SWindow>(const std::wstring&)> fallback;

private:
    std::map<std::wstring, Creator> creators_;
    std::map<std::wstring, int> namedIds_;
    AttributeSpelling spelling_ = AttributeSpelling::Layout;
};

} // namespace qbui
