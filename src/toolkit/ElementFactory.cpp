// Element factories: a new element spells its attributes as its vocabulary does.
#include "toolkit/Element.h"

namespace qbui {

std::unique_ptr<SWindow> ElementFactory::Create(const std::wstring& name) const
{
    auto it = creators_.find(name);
    std::unique_ptr<SWindow> element = it != creators_.end() ? it->second() : fallback ? fallback(name) : nullptr;
    if (element) element->SetSpelling(spelling_);
    return element;
}

} // namespace qbui
