/*
 * Sets up the application object and fills its resources and vocabulary. The constructor connects
 * the image decoder and publishes the object through g_app; providers and named IDs are then
 * added, and Run enters the message loop. Both loading paths register a provider first and load
 * its UI definition by reference second, so that the lookup can reach it.
 */
#include "toolkit/App.h"

#include <algorithm>
#include <vector>

#include "foundation/DebugLog.h"
#include "toolkit/MessageLoop.h"

namespace qbui {
namespace {

SApplication* g_app = nullptr;

// A snapshot of another provider's resources, so that nothing refers to a
// module after it has been unloaded.
class CopiedProvider : public IResProvider {
public:
    void Add(const std::wstring& ref, std::vector<uint8_t> bytes) { items_.emplace_back(ref, std::move(bytes)); }
    bool GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out) override
    {
        // Keys are compared as "type:name" without regard to case, and the first match wins, so
        // Add must be given references in that same form. A miss leaves `out` untouched.
        for (const auto& it : items_)
            if (_wcsicmp(it.first.c_str(), (type + L":" + name).c_str()) == 0) return out = it.second, true;
        return false;
    }
    bool HasResource(const std::wstring& type, const std::wstring& name) override
    {
        std::vector<uint8_t> unused;
        return GetRawBuffer(type, name, unused);
    }

private:
    std::vector<std::pair<std::wstring, std::vector<uint8_t>>> items_;
};

} // namespace

SApplication::SApplication(std::unique_ptr<IRenderFactory> renderFactory, HINSTANCE instance, const wchar_t* hostClassName)
    : renderFactory_(std::move(renderFactory)), instance_(instance), hostClassName_(hostClassName ? hostClassName : L"QbUiHost")
{
    if (renderFactory_) resources_.SetDecoder(renderFactory_->GetImgDecoderFactory());
    RegisterLayoutVocabulary(vocabulary_);
    g_app = this;
}

SApplication::~SApplication()
{
    // A second application object may have replaced the pointer; its entry must survive the end of
    // this one.
    if (g_app == this) g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() { return g_app; }

void SApplication::InitXmlNamedID(const wchar_t* const names[], const int ids[], int count, bool sorted)
{
    if (!names || !ids || count <= 0) return;
    if (sorted) {
        for (int i = 1; i < count; ++i) {
            // Equal neighbours count as out of order too. One report per table is enough, hence
            // the break.
            if (wcscmp(names[i - 1], names[i]) >= 0) {
                qb::DebugLog(L"ui: named ID table not sorted at '%ls'", names[i]);
                break;
            }
        }
    }
    for (int i = 0; i < count; ++i)
        if (names[i]) vocabulary_.SetNamedId(names[i], ids[i]);
}

bool SApplication::AddResProvider(std::shared_ptr<IResProvider> provider, const wchar_t* uidef)
{
    if (!provider) return false;
    resources_.AddProvider(provider);
    if (!uidef || !*uidef) return true;
    return resources_.LoadUiDef(uidef);
}

bool SApplication::LoadSystemNamedResource(IResProvider& provider, const wchar_t* uidef)
{
    // Copy the UI definition and every image it names, then read it from the copy.
    std::wstring type, name;
    SplitResRef(uidef, type, name);
    std::vector<uint8_t> bytes;
    if (!provider.GetRawBuffer(type, name, bytes)) {
        qb::DebugLog(L"ui: system resources have no %ls", uidef);
        return false;
    }
    XmlDoc doc;
    if (!doc.Parse(bytes.data(), bytes.size(), uidef)) {
        qb::DebugLog(L"ui: %ls", doc.Error().c_str());
        return false;
    }
    auto copy = std::make_shared<CopiedProvider>();
    copy->Add(uidef, bytes);
    if (const XmlNode* skins = doc.Root()->Child(L"skin")) {
        for (const auto& s : skins->children) {
            const wchar_t* src = s->Attr(L"src");
            std::vector<uint8_t> image;
            std::wstring t, n;
            if (src) SplitResRef(src, t, n);
            // Stored under `src` exactly as the definition spells it, since that is the reference
            // looked up later. An image the provider lacks is skipped and does not fail the load.
            if (src && provider.GetRawBuffer(t, n, image)) copy->Add(src, std::move(image));
        }
    }
    // Providers and definitions added later (the program's own) take precedence.
    resources_.AddProvider(copy);
    return resources_.LoadUiDef(uidef);
}

int SApplication::Run(HWND mainWnd)
{
    // A window that is already gone could not end the loop by being destroyed, so this returns 0
    // without entering it.
    if (!mainWnd || !IsWindow(mainWnd)) return 0;
    return SMessageLoop::Run();
}

} // namespace qbui
