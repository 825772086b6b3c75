/*
 * Turns a layout resource into a live window and hands its messages and events to the window
 * class. Create loads the XML and fills the settings from the host element before CreateHost makes
 * the native window. During that call OnHostCreated builds the element tree from the same document
 * and reports success through built_, which Create checks afterwards. Later, events go through
 * OnFireEvent to the handlers registered by sender name and event id.
 */
#include "toolkit/HostWnd.h"

#include "foundation/DebugLog.h"
#include "foundation/Text.h"

namespace qbui {
namespace {

// What a window sees without an application object: nothing to build with.
UiResources& NoResources()
{
    // Static because a reference to it is returned; windows without an application all share it.
    static UiResources resources;
    return resources;
}

const ElementFactory& NoVocabulary()
{
    static const ElementFactory vocabulary;
    return vocabulary;
}

HICON LoadIconRef(const std::wstring& ref)
{
    std::wstring type, name;
    SplitResRef(ref, type, name);  // "ICON_LOGO:32" is the icon ICON_LOGO at 32 pixels
    int size = 0;
    // Sizes 1 to 256 are accepted; "ICON_LOGO" without a size, or "ICON_LOGO:0", gives null.
    if (type.empty() || !ParseInt(name, size) || size <= 0 || size > 256) return nullptr;
    SApplication* app = SApplication::getSingletonPtr();
    return static_cast<HICON>(LoadImageW(app ? app->GetInstance() : GetModuleHandleW(nullptr), type.c_str(), IMAGE_ICON, size, size, 0));
}

} // namespace

SHostWnd::SHostWnd(const std::wstring& layoutRef) : layoutRef_(layoutRef) {}

// The tree must go here, while handlers_ and layout_ still exist and virtual calls still reach
// this class.
SHostWnd::~SHostWnd() { DestroyTree(); }

UiResources& SHostWnd::Resources()
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->Resources() : NoResources();
}

const ElementFactory& SHostWnd::Vocabulary()
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->Vocabulary() : NoVocabulary();
}

// Attribute names match in any case and unknown ones are skipped. A bad value is logged and makes
// the result false, but the remaining attributes are still applied.
bool SHostWnd::ApplyHostAttributes(const XmlNode& host)
{
    HostSettings& s = Settings();
    bool ok = true;
    for (const auto& a : host.attrs) {
        std::wstring key = qb::ToLower(a.name);
        std::wstring value = Resources().Resolve(a.value);
        // appwnd is parsed into flag because it and wndtype can only switch appMain on: a false
        // appwnd after wndtype "appMain" leaves it on.
        bool good = true, flag = false;
        if (key == L"title") s.title = value;
        else if (key == L"margin") good = ParseRect(value, s.margin);
        else if (key == L"minsize") good = ParseSize(value, s.minSize);
        else if (key == L"resizable") good = ParseBool(value, s.resizable);
        else if (key == L"translucent") good = ParseBool(value, s.translucent);
        else if (key == L"appwnd") good = ParseBool(value, flag), s.appMain = s.appMain || flag;
        else if (key == L"wndtype") s.appMain = s.appMain || value == L"appMain";
        else if (key == L"bigicon") s.bigIcon = LoadIconRef(value), good = s.bigIcon != nullptr;
        else if (key == L"smallicon") s.smallIcon = LoadIconRef(value), good = s.smallIcon != nullptr;
        if (!good) {
            qb::DebugLog(L"ui: %ls: value '%ls' of attribute '%ls' cannot be used", host.Where().c_str(), a.value.c_str(), a.name.c_str());
            ok = false;
        }
    }
    return ok;
}

HWND SHostWnd::Create(HWND owner, int x, int y, int cx, int cy)
{
    return Create(owner, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN, 0, x, y, cx, cy);
}

HWND SHostWnd::Create(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) {
        qb::DebugLog(L"ui: %ls: no application object", layoutRef_.c_str());
        return nullptr;
    }
    if (!Resources().LoadXml(layoutRef_, layout_)) return nullptr;
    const XmlNode* host = layout_.Root();
    const XmlNode* root = host->Child(L"root");
    // Any second child, even another root, is refused.
    if (host->name != L"host" || !root || host->children.size() != 1) {
        qb::DebugLog(L"ui: %ls: a window layout is one <host> holding one <root>", host->Where().c_str());
        return nullptr;
    }
    // The result is ignored on purpose: a bad attribute is logged but does not stop the window.
    ApplyHostAttributes(*host);
    int w = 0, h = 0;
    if (const wchar_t* v = root->Attr(L"width")) ParseInt(v, w);
    if (const wchar_t* v = root->Attr(L"height")) ParseInt(v, h);
    Settings().initialSize = {w, h};
    // Cleared first, so an earlier successful Create cannot hide a failed build.
    built_ = false;
    HWND hwnd = CreateHost(app->GetHostClassName().c_str(), owner, style, exStyle, x, y, cx, cy);
    // The native window can exist without a usable tree; it is destroyed so callers get a complete
    // window or null.
    if (hwnd && !built_) {
        ::DestroyWindow(hwnd);
        return nullptr;
    }
    if (hwnd) SetWindowTextW(hwnd, Settings().title.c_str());  // what screen readers announce
    return hwnd;
}

void SHostWnd::OnHostCreated()
{
    const XmlNode* root = layout_.Root() ? layout_.Root()->Child(L"root") : nullptr;
    // Leaves built_ false, so Create gives up the window.
    if (!root) return;
    // SetRoot comes first so that the root has its host when InitFromXml runs.
    SetRoot(std::make_unique<SWindow>());
    built_ = GetRoot()->InitFromXml(root);
    if (!built_) qb::DebugLog(L"ui: %ls: window layout not built", layoutRef_.c_str());
}

bool SHostWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }

bool SHostWnd::PreProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    return ProcessWindowMessage(m_hWnd, message, wParam, lParam, result);
}

// Duplicates are kept, but OnFireEvent stops at the first match, so the earliest registration
// wins.
void SHostWnd::OnEvent(const std::wstring& senderName, int eventId, std::function<void(EventArgs&)> handler)
{
    handlers_.push_back({senderName, eventId, std::move(handler)});
}

void SHostWnd::OnClick(const std::wstring& senderName, std::function<void()> handler)
{
    OnEvent(senderName, EVT_CMD, [h = std::move(handler)](EventArgs&) { h(); });
}

bool SHostWnd::OnFireEvent(EventArgs& e)
{
    for (const auto& h : handlers_) {
        if (h.eventId == e.id && h.sender == e.nameFrom) {
            auto run = h.run;  // the handler may register others or destroy the window
            run(e);
            // Only e is touched after the run, as handlers_ may have been reallocated or
            // destroyed.
            e.handled = true;
            return true;
        }
    }
    return false;
}

// An OnFireEvent override must call the base version to keep the registered handlers running.
bool SHostWnd::OnHostEvent(EventArgs& e) { return OnFireEvent(e); }

} // namespace qbui
