/*
 * Turns XML layouts into windows: window attributes, fonts and element defaults go into the host
 * and its resources, then the one root control is built. For a WindowImplBase, Create first runs
 * PrepareCreate, which loads the skin, then makes the window, whose OnHostCreated builds the tree,
 * calls InitWindow and sends "windowinit". Window messages pass through overridable hooks and
 * filters before the toolkit's own handling. Control events become TNotifyUI messages, which the
 * paint manager gives to its notifiers and the window passes on to its handler table. The windows
 * share one application object, which has to exist before a WindowImplBase is created.
 */
#include "toolkit/Markup.h"

#include <algorithm>
#include <memory>
#include <set>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"

namespace qbui {
namespace {

CMarkupApp* g_app = nullptr;  // not owned: the program's application object while it lives
// Bounds both window-level and control-level includes, so a file that includes itself ends with a
// log line instead of endless recursion.
constexpr int kMaxIncludeDepth = 8;

UiResources& NoResources()
{
    static UiResources resources;  // stays empty: nothing to build with
    return resources;
}

// `name="value" other='value'`, as the defaults of element names are written.
bool ParseAttributeList(const std::wstring& text, std::vector<XmlAttr>& out)
{
    // Collected locally, so `out` keeps its old content when the text turns out to be malformed.
    // Blank text is valid and gives an empty list.
    std::vector<XmlAttr> attrs;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && iswspace(text[i])) ++i;
        if (i >= text.size()) break;
        size_t eq = text.find(L'=', i);
        if (eq == std::wstring::npos || eq + 1 >= text.size()) return false;
        std::wstring name = Trim(text.substr(i, eq - i));
        // The quote has to follow the equals sign directly, while blanks before the sign are
        // trimmed off the name. The value runs to the next quote of the same kind and may contain
        // the other kind.
        wchar_t quote = text[eq + 1];
        if (name.empty() || (quote != L'"' && quote != L'\'')) return false;
        size_t close = text.find(quote, eq + 2);
        if (close == std::wstring::npos) return false;
        // For text="OK" the equals sign is at 4 and the closing quote at 8, so the value is the 8
        // - 4 - 2 = 2 characters from position 6.
        attrs.push_back({name, text.substr(eq + 2, close - eq - 2)});
        i = close + 1;
    }
    out = std::move(attrs);
    return true;
}

// A value that cannot be used is logged and the remaining attributes are still applied. Both
// callers carry on whatever this returns, so one bad value does not stop the window. Unknown names
// are passed over silently.
bool ApplyWindowAttributes(const XmlNode& window, HostSettings& s)
{
    bool ok = true;
    for (const auto& a : window.attrs) {
        std::wstring key = qb::ToLower(a.name);
        bool good = true;
        if (key == L"size") good = ParseSize(a.value, s.initialSize);
        else if (key == L"caption") good = ParseRect(a.value, s.captionBand), s.hasCaptionBand = good;
        else if (key == L"sizebox") {
            // A sizebox of four zeros is valid but leaves the window not resizable; one edge other
            // than zero is enough to make it so.
            good = ParseRect(a.value, s.margin);
            s.resizable = good && (s.margin.left || s.margin.top || s.margin.right || s.margin.bottom);
        } else if (key == L"mininfo") good = ParseSize(a.value, s.minSize);
        else if (key == L"translucent" || key == L"layered") good = ParseBool(a.value, s.translucent);
        else if (key == L"title" || key == L"text") s.title = a.value;
        if (!good) {
            qb::DebugLog(L"ui: %ls: value '%ls' of window attribute '%ls' cannot be used", window.Where().c_str(), a.value.c_str(), a.name.c_str());
            ok = false;
        }
    }
    return ok;
}

bool ReadFont(const XmlNode& node, UiResources& res, int& nextIndex)
{
    FontSpec spec;
    // A font without an id takes the number after the previous font's. Three fonts of which only
    // the second has an id, 5, get 0, 5 and 6.
    int index = nextIndex, size = 0;
    bool flag = false, isDefault = false;
    if (const wchar_t* v = node.Attr(L"id"); v && (!ParseInt(v, index) || index < 0)) return false;
    if (const wchar_t* v = node.Attr(L"name")) spec.face = v;
    if (const wchar_t* v = node.Attr(L"size")) {
        if (!ParseInt(v, size) || size <= 0 || size > 500) return false;
        spec.size = size;
    }
    // For these switches an unreadable value counts as false, whereas a bad id or size rejects the
    // font.
    if (const wchar_t* v = node.Attr(L"bold")) spec.bold = ParseBool(v, flag) && flag;
    if (const wchar_t* v = node.Attr(L"underline")) spec.underline = ParseBool(v, flag) && flag;
    if (const wchar_t* v = node.Attr(L"italic")) spec.italic = ParseBool(v, flag) && flag;
    if (const wchar_t* v = node.Attr(L"default")) isDefault = ParseBool(v, flag) && flag;
    res.SetIndexedFont(index, spec, isDefault);
    nextIndex = index + 1;
    return true;
}

// Declared ahead because this and ProcessWindowNode call each other when files are included.
bool ProcessWindowChildren(const XmlNode& parent, UiResources& res, int depth, int& fontIndex,
                           std::vector<std::unique_ptr<XmlDoc>>& includes, const XmlNode*& control);

// One window-level node: a font, element defaults, an included file of them,
// or the one root control.
bool ProcessWindowNode(const XmlNode& c, UiResources& res, int depth, int& fontIndex,
                       std::vector<std::unique_ptr<XmlDoc>>& includes, const XmlNode*& control)
{
    if (c.name == L"Font") {
        if (ReadFont(c, res, fontIndex)) return true;
        qb::DebugLog(L"ui: %ls: font cannot be read", c.Where().c_str());
        return false;
    }
    if (c.name == L"Default") {
        std::vector<XmlAttr> attrs;
        const wchar_t* name = c.Attr(L"name");
        const wchar_t* value = c.Attr(L"value");
        if (!name || !value || !ParseAttributeList(value, attrs)) {
            qb::DebugLog(L"ui: %ls: default attributes cannot be read", c.Where().c_str());
            return false;
        }
        res.SetElementDefaults(name, attrs);
        return true;
    }
    if (c.name == L"Include") {
        const wchar_t* source = c.Attr(L"source");
        if (!source || depth >= kMaxIncludeDepth) {
            qb::DebugLog(L"ui: %ls: include without source, or nested too deeply", c.Where().c_str());
            return false;
        }
        auto doc = std::make_unique<XmlDoc>();
        if (!res.LoadXml(source, *doc)) return false;
        const XmlNode* root = doc->Root();
        // Kept by the caller because `control` may end up pointing into this document, which must
        // therefore last until the control is built. Moving the unique_ptr leaves the document
        // where it is, so `root` stays valid.
        includes.push_back(std::move(doc));
        // The file may consist of a single such element or wrap several in a root element, whose
        // own name and attributes are then ignored. The font counter is passed by reference, so
        // numbering continues across files.
        if (root->name == L"Font" || root->name == L"Default" || root->name == L"Include")
            return ProcessWindowNode(*root, res, depth + 1, fontIndex, includes, control);
        return ProcessWindowChildren(*root, res, depth + 1, fontIndex, includes, control);
    }
    if (!control) {
        // Only the node is remembered here. Building waits until the remaining nodes are read, so
        // fonts and defaults written after the control still count for it.
        control = &c;
        return true;
    }
    qb::DebugLog(L"ui: %ls: a window holds one root control; <%ls> is a second", c.Where().c_str(), c.name.c_str());
    return false;
}

// Stops at the first failure; fonts and defaults registered before it stay in the resources.
bool ProcessWindowChildren(const XmlNode& parent, UiResources& res, int depth, int& fontIndex,
                           std::vector<std::unique_ptr<XmlDoc>>& includes, const XmlNode*& control)
{
    for (const auto& c : parent.children)
        if (!ProcessWindowNode(*c, res, depth, fontIndex, includes, control)) return false;
    return true;
}

// A control-level <Include source="x.xml"/>: the file's root control becomes its child.
class SInclude : public SWindow {
    QBUI_CLASS_NAME(SInclude, SWindow, L"Include")
public:
    bool InitFromXml(const XmlNode* node) override
    {
        // Nested includes are separate objects reached through CreateChild, with no parameter to
        // carry the count, so it is shared per thread. It is raised around that one call, and the
        // returns before it leave it unchanged.
        static thread_local int depth = 0;
        const wchar_t* source = node->Attr(L"source");
        if (!source || depth >= kMaxIncludeDepth) {
            qb::DebugLog(L"ui: %ls: include without source, or nested too deeply", node->Where().c_str());
            return false;
        }
        if (!SWindow::InitFromXml(node)) return false;
        XmlDoc doc;
        if (!Resources().LoadXml(source, doc)) return false;
        ++depth;
        bool ok = CreateChild(doc.Root()) != nullptr;
        --depth;
        return ok;
    }
    // Elements written inside the Include element are ignored; the only child built comes from the
    // file.
    bool CreateChildren(const XmlNode*) override { return true; }
};

// A control and its children, attached to the host (for its resources and
// vocabulary) but in no tree yet.
std::unique_ptr<SWindow> BuildControl(const XmlNode* node, SHostCore* host)
{
    std::unique_ptr<SWindow> control = host->Vocabulary().Create(node->name);
    if (!control) {
        qb::DebugLog(L"ui: %ls: unknown element <%ls>", node->Where().c_str(), node->name.c_str());
        return nullptr;
    }
    // Has to come before InitFromXml, which needs the host's resources and vocabulary for
    // attributes and children. If that fails, the unique_ptr deletes the half-built control.
    control->SetContainer(host);
    if (!control->InitFromXml(node)) return nullptr;
    return control;
}

} // namespace

// ---- CNotifyPump -------------------------------------------------------------------

Registration CNotifyPump::AddVirtualWnd(const CDuiString& name, CNotifyPump* pump)
{
    // The first pump under a name keeps it: a duplicate is refused with an empty token, which
    // removes nothing when it goes.
    if (name.empty() || !pump || virtualWnds_.count(name)) return {};
    virtualWnds_[name] = pump;
    return Registration([this, name] {
        if (alive_.Check(L"notify pump")) virtualWnds_.erase(name);
    });
}

void CNotifyPump::OnNotify(const CDuiString& type, std::function<void(TNotifyUI&)> handler)
{
    // An empty sender name makes LoopDispatch run the handler whoever sent the message.
    handlers_.push_back({type, L"", std::move(handler)});
}

void CNotifyPump::OnNotify(const CDuiString& type, const CDuiString& senderName, std::function<void(TNotifyUI&)> handler)
{
    handlers_.push_back({type, senderName, std::move(handler)});
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg)
{
    // Handlers added during this pass first run for the next message.
    auto handlers = handlers_;  // a handler may add handlers
    bool ran = false;
    for (auto& h : handlers) {
        if (h.type != msg.sType) continue;
        // Types are compared with regard to case, sender names without. A handler bound to a
        // sender skips messages that have none. The matching handlers run one after another in the
        // order added; none of them ends the pass.
        if (!h.sender.empty() && (!msg.pSender || _wcsicmp(h.sender.c_str(), msg.pSender->GetName().c_str()) != 0)) continue;
        h.run(msg);
        ran = true;
    }
    return ran;
}

void CNotifyPump::NotifyPump(TNotifyUI& msg)
{
    if (!msg.sVirtualWnd.empty()) {
        auto it = virtualWnds_.find(msg.sVirtualWnd);
        // A name nobody registered falls through to this pump's own handlers. The comparison with
        // `this` prevents endless recursion when a pump is registered with itself.
        if (it != virtualWnds_.end() && it->second != this) {
            it->second->NotifyPump(msg);
            return;
        }
    }
    LoopDispatch(msg);
}

// ---- CMarkupApp ------------------------------------------------------------------------

CMarkupApp::CMarkupApp(HINSTANCE instance)
    : instance_(instance ? instance : GetModuleHandleW(nullptr)), decoder_(CreateImgDecoderFactory(L"imgdecoder-gdip"))
{
    // Only a plain pointer is handed over; the application object keeps the decoder.
    resources_.SetDecoder(decoder_.get());
    if (g_app) qb::DebugLog(L"ui: a second markup application object; the newer one serves");
    g_app = this;
}

CMarkupApp::~CMarkupApp()
{
    // An older object that is destroyed later must not cut off the newer one. When the newer one
    // goes first, the older does not take over again.
    if (g_app == this) g_app = nullptr;
}

CMarkupApp* CMarkupApp::Get() { return g_app; }

void CMarkupApp::SetResourcePath(const CDuiString& folder)
{
    resourcePath_ = folder;
    // The path ends in a backslash because PrepareCreate appends the skin folder to it directly.
    if (!resourcePath_.empty() && resourcePath_.back() != L'\\') resourcePath_ += L'\\';
}

const CDuiString& CMarkupApp::GetResourcePath()
{
    if (resourcePath_.empty()) {
        wchar_t path[MAX_PATH] = {};
        DWORD n = GetModuleFileNameW(instance_, path, MAX_PATH);
        // A result of 0 is a failure and MAX_PATH means the path was cut off. In both cases the
        // member stays empty and the next call tries again.
        if (n > 0 && n < MAX_PATH) {
            resourcePath_ = path;
            // Keeps everything up to and including the last backslash, so C:\App\x.exe becomes
            // C:\App\.
            resourcePath_.erase(resourcePath_.find_last_of(L'\\') + 1);
        }
    }
    return resourcePath_;
}

bool CMarkupApp::SetResourceZip(HMODULE module, const CDuiString& type, const CDuiString& name)
{
    CDuiString key = qb::ToLower(type + L":" + name);
    // Each window with a zip skin asks for its archive, so the one added last is recognised by
    // type and name, ignoring case. The module is not part of the key.
    if (key == zipKey_) return true;
    auto zip = std::make_shared<SResProviderZip>();
    if (!zip->OpenResource(module, type, name)) return false;
    resources_.AddProvider(zip);
    zipKey_ = key;
    return true;
}

bool CMarkupApp::SetResourceZip(const void* data, size_t size)
{
    auto zip = std::make_shared<SResProviderZip>();
    if (!zip->OpenMemory(data, size)) return false;
    resources_.AddProvider(zip);
    // With the key forgotten, a later request for a resource archive adds it again, after this
    // one.
    zipKey_.clear();
    return true;
}

void CMarkupApp::AddSkinFolder(const CDuiString& folder)
{
    // insert reports true only for a folder not seen before, so several windows with the same
    // folder add one provider. Lower case is used because Windows paths ignore case.
    if (folders_.insert(qb::ToLower(folder)).second) resources_.AddProvider(std::make_shared<SResProviderFiles>(folder));
}

// ---- CPaintManagerUI ----------------------------------------------------------------

namespace {

CMarkupApp* LiveApp(const wchar_t* what)
{
    if (!g_app) qb::DebugLog(L"ui: %ls without a markup application object", what);
    return g_app;
}

} // namespace

HINSTANCE CPaintManagerUI::GetInstance() { return g_app ? g_app->Instance() : GetModuleHandleW(nullptr); }

void CPaintManagerUI::SetResourcePath(const CDuiString& folder)
{
    if (CMarkupApp* app = LiveApp(L"resource path")) app->SetResourcePath(folder);
}

const CDuiString& CPaintManagerUI::GetResourcePath()
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const CDuiString none;
    CMarkupApp* app = LiveApp(L"resource path");
    return app ? app->GetResourcePath() : none;
}

UiResources& CPaintManagerUI::SharedResources()
{
    CMarkupApp* app = LiveApp(L"shared resources");
    return app ? app->Resources() : NoResources();
}

bool CPaintManagerUI::SetResourceZip(HMODULE module, const CDuiString& type, const CDuiString& name)
{
    CMarkupApp* app = LiveApp(L"skin archive");
    return app && app->SetResourceZip(module, type, name);
}

bool CPaintManagerUI::SetResourceZip(const void* data, size_t size)
{
    CMarkupApp* app = LiveApp(L"skin archive");
    return app && app->SetResourceZip(data, size);
}

int CPaintManagerUI::MessageLoop() { return SMessageLoop::Run(); }

CControlUI* CPaintManagerUI::FindControl(const CDuiString& name) const
{
    return host_ ? host_->FindChildByName(name) : nullptr;
}

namespace {

// Lists of listeners: each listener once, in the order added, until its token goes.
template <typename T>
Registration AddOnce(std::vector<T*>& list, T* item, const LifetimeMark& owner)
{
    // A second registration returns an empty token, so letting that token go leaves the first one
    // in place.
    if (!item || std::find(list.begin(), list.end(), item) != list.end()) return {};
    list.push_back(item);
    // The token refers to the manager's own list and lifetime mark, and asks the mark before it
    // touches the list.
    return Registration([&list, item, &owner] {
        if (!owner.Check(L"paint manager")) return;
        auto it = std::find(list.begin(), list.end(), item);
        if (it != list.end()) list.erase(it);
    });
}

} // namespace

Registration CPaintManagerUI::AddNotifier(INotifyUI* notifier) { return AddOnce(notifiers_, notifier, alive_); }
Registration CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) { return AddOnce(filters_, filter, alive_); }

bool CPaintManagerUI::FilterMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    auto filters = filters_;
    for (IMessageFilterUI* f : filters) {
        // The loop runs over a copy, so a filter that an earlier one removed is looked up in the
        // live list first and not called through a pointer that may be stale.
        if (std::find(filters_.begin(), filters_.end(), f) == filters_.end()) continue;
        bool handled = false;
        // Written by filters that do not handle the message too, so the value counts only when
        // this function returns true.
        result = f->MessageHandler(message, wParam, lParam, handled);
        if (handled) return true;
    }
    return false;
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg)
{
    // 0 means not set; a time the sender filled in is kept.
    if (!msg.dwTimestamp) msg.dwTimestamp = GetTickCount();
    // A notifier may remove itself (or others) while being told.
    auto notifiers = notifiers_;
    for (INotifyUI* n : notifiers)
        if (std::find(notifiers_.begin(), notifiers_.end(), n) != notifiers_.end()) n->Notify(msg);
}

void CPaintManagerUI::SendNotify(CControlUI* control, const CDuiString& type, WPARAM wParam, LPARAM lParam)
{
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    // Without a control the name is empty, so the receiving pump uses its own handlers.
    msg.sVirtualWnd = control ? control->FindVirtualWnd() : CDuiString();
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg);
}

// ---- CDialogBuilder ---------------------------------------------------------------------

std::unique_ptr<CControlUI> CDialogBuilder::Create(const CDuiString& file, CPaintManagerUI* manager, IDialogBuilderCallback* callback)
{
    if (!manager || !manager->Host()) {
        qb::DebugLog(L"ui: %ls: building needs a window's paint manager", file.c_str());
        return nullptr;
    }
    SHostCore* host = manager->Host();
    UiResources& res = host->Resources();
    XmlDoc doc;
    if (!res.LoadXml(file, doc)) return nullptr;
    const XmlNode* node = doc.Root();
    std::vector<std::unique_ptr<XmlDoc>> includes;
    // A file whose root is not a Window is taken as a bare control and built directly.
    if (node->name == L"Window") {
        ApplyWindowAttributes(*node, host->Settings());
        const XmlNode* control = nullptr;
        int fontIndex = 0;
        if (!ProcessWindowChildren(*node, res, 0, fontIndex, includes, control)) return nullptr;
        if (!control) {
            qb::DebugLog(L"ui: %ls: the window has no control", node->Where().c_str());
            return nullptr;
        }
        node = control;
    }
    auto* window = dynamic_cast<WindowImplBase*>(host);
    // The vocabulary's fallback reads callback_ while controls are built. It is swapped for this
    // one build and then put back, so a nested Create with another callback leaves the outer one
    // intact. Nothing may return between the swap and the restore. Hosts that are not a
    // WindowImplBase ignore the callback.
    IDialogBuilderCallback* saved = window ? window->callback_ : nullptr;
    if (window && callback) window->callback_ = callback;
    std::unique_ptr<SWindow> built = BuildControl(node, host);
    if (window) window->callback_ = saved;
    return built;
}

// ---- CWindowWnd ---------------------------------------------------------------------------

HWND CWindowWnd::Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HMENU)
{
    // Runs before the window exists, so the layout's size and title are in the settings by the
    // time they are needed. A name given by the caller then replaces the layout's title.
    if (!PrepareCreate()) return nullptr;
    if (name && *name) Settings().title = name;
    // The layout's size wins over the creator's: made at that size, the
    // window needs no resize (and second layout) before it first shows.
    if (Settings().initialSize.cx > 0 && Settings().initialSize.cy > 0) cx = cy = 0;
    HWND hwnd = CreateHost(GetWindowClassName(), parent, style, exStyle, x, y, cx, cy);
    // The window can exist although its content failed to build. It is destroyed here, so the
    // caller gets either a complete window or null.
    if (hwnd && !BuildSucceeded()) {
        ::DestroyWindow(hwnd);
        return nullptr;
    }
    if (hwnd && !Settings().title.empty()) SetWindowTextW(hwnd, Settings().title.c_str());
    return hwnd;
}

UINT CWindowWnd::ShowModal() { return static_cast<UINT>(RunModalLoop()); }

void CWindowWnd::ShowWindow(bool show, bool takeFocus)
{
    if (m_hWnd) ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::Close(UINT result) { EndModal(static_cast<int>(result)); }

void CWindowWnd::SetIcon(UINT resourceId)
{
    if (!m_hWnd) return;
    HINSTANCE instance = CPaintManagerUI::GetInstance();
    // Loaded separately because Windows shows the large icon in places such as Alt+Tab and the
    // small one in the title bar. If one size fails the other is still set.
    HICON big = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                              GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    HICON small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (!big && !small) qb::DebugLog(L"ui: icon %u not in the resources", resourceId);
    if (big) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

LRESULT CWindowWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleHostMessage(message, wParam, lParam);
}

bool CWindowWnd::PreProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // True marks the result as final: HandleMessage itself ends in HandleHostMessage for whatever
    // the hooks leave alone.
    result = HandleMessage(message, wParam, lParam);
    return true;
}

// ---- WindowImplBase -----------------------------------------------------------------------

WindowImplBase::WindowImplBase() : m_PaintManager(this)
{
    RegisterMarkupVocabulary(vocabulary_);
    vocabulary_.Register(L"Include", [] { return std::unique_ptr<SWindow>(std::make_unique<SInclude>()); });
    // Reads callback_ when it runs, not when it is set up, so the swap in CDialogBuilder::Create
    // takes effect. A null result makes BuildControl report an unknown element.
    vocabulary_.fallback = [this](const std::wstring& name) { return callback_ ? callback_->CreateControl(name.c_str()) : nullptr; };
}

// Takes the controls down in the destructor body, while the vocabulary and paint manager still
// exist; they would be gone by the time the base destructor runs.
WindowImplBase::~WindowImplBase() { DestroyTree(); }

// Joins the two halves of notification: the paint manager calls this as a notifier, and the pump
// picks the handlers.
void WindowImplBase::Notify(TNotifyUI& msg) { NotifyPump(msg); }

// Like the default OnMouseMove and HandleCustomMessage below, this clears `handled` so that
// HandleMessage goes on to its next step.
LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled)
{
    handled = false;
    return 0;
}

std::unique_ptr<CControlUI> WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled)
{
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, bool& handled)
{
    handled = false;
    return 0;
}

namespace {

// Messages that only the toolkit's own handling sees.
bool IsWindowInternal(UINT m)
{
    // Asked just before HandleCustomMessage, which is spared these messages. MessageHandler and
    // the filters have had them by then.
    switch (m) {
    case WM_NCCREATE: case WM_CREATE: case WM_NCCALCSIZE: case WM_NCHITTEST: case WM_NCPAINT: case WM_NCACTIVATE:
    case WM_PAINT: case WM_ERASEBKGND: case WM_DESTROY: case WM_NCDESTROY:
        return true;
    default:
        // The last 256 values of the WM_APP range, 0xBF00 to 0xBFFF, both ends included.
        return m >= WM_APP + 0x3F00 && m <= WM_APP + 0x3FFF;
    }
}

} // namespace

// The first step that handles the message supplies the result and ends the chain. A mouse move
// that OnMouseMove leaves alone still goes to HandleCustomMessage and then to the toolkit.
LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    LRESULT result = MessageHandler(message, wParam, lParam, handled);
    if (handled) return result;
    if (m_PaintManager.FilterMessage(message, wParam, lParam, result)) return result;
    if (message == WM_MOUSEMOVE) {
        result = OnMouseMove(message, wParam, lParam, handled);
        if (handled) return result;
    }
    if (!IsWindowInternal(message)) {
        result = HandleCustomMessage(message, wParam, lParam, handled);
        if (handled) return result;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

bool WindowImplBase::PrepareCreate()
{
    // The application object holds what every window reads; it must outlive them.
    CMarkupApp* app = LiveApp(L"a window");
    if (!app) return false;
    if (GetResourceType() == UILIB_ZIPRESOURCE) {
        if (!app->SetResourceZip(app->Instance(), L"ZIPRES", GetResourceID())) return false;
    } else {
        CDuiString folder = app->GetResourcePath() + GetSkinFolder();
        DWORD attributes = GetFileAttributesW(folder.c_str());
        // The failure value has all bits set and would pass the directory test, so it is compared
        // first. A missing folder is no error here; LoadXml below decides whether the skin can be
        // found.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) app->AddSkinFolder(folder);
    }
    // Kept in a member because OnHostCreated builds the controls from the same document once the
    // window exists.
    if (!Resources().LoadXml(GetSkinFile(), skin_)) return false;
    if (skin_.Root()->name == L"Window") ApplyWindowAttributes(*skin_.Root(), Settings());
    return true;
}

void WindowImplBase::OnHostCreated()
{
    // Stays false on each early return below, which is how Create learns that the content failed.
    built_ = false;
    const XmlNode* node = skin_.Root();
    if (!node) return;
    std::vector<std::unique_ptr<XmlDoc>> includes;
    if (node->name == L"Window") {
        const XmlNode* control = nullptr;
        int fontIndex = 0;
        if (!ProcessWindowChildren(*node, Resources(), 0, fontIndex, includes, control)) return;
        if (!control) {
            qb::DebugLog(L"ui: %ls: the window has no control", node->Where().c_str());
            return;
        }
        node = control;
    }
    std::unique_ptr<SWindow> root = BuildControl(node, this);
    if (!root) return;
    SetRoot(std::move(root));
    built_ = true;
    // Registered once the tree is in place and before InitWindow, so notifications sent during
    // InitWindow already reach Notify.
    selfNotifier_ = m_PaintManager.AddNotifier(this);
    InitWindow();
    // InitWindow may have closed the window, so the handle is tested again.
    if (m_hWnd) m_PaintManager.SendNotify(GetRoot(), L"windowinit");
}

bool WindowImplBase::OnHostEvent(EventArgs& e)
{
    TNotifyUI msg;
    switch (e.id) {
    case EVT_CMD: msg.sType = L"click"; break;
    case EVT_CHECK_CHANGED: msg.sType = L"selectchanged"; break;
    case EVT_TAB_SELCHANGED: msg.sType = L"tabselect"; break;
    case EVT_VALUE_CHANGED: msg.sType = L"valuechanged"; break;
    // Events without a name of their own in this switch go out under the event's name, such as
    // "itemclick" from a list row.
    default: msg.sType = e.name ? e.name : L""; break;
    }
    msg.pSender = e.sender;
    msg.sVirtualWnd = e.sender ? e.sender->FindVirtualWnd() : CDuiString();
    msg.dwTimestamp = GetTickCount();
    GetCursorPos(&msg.ptMouse);
    // GetCursorPos gives screen coordinates, while the message carries client ones. Without a
    // window they stay as they are.
    if (m_hWnd) ScreenToClient(m_hWnd, &msg.ptMouse);
    m_PaintManager.SendNotify(msg);
    // Reports the event as taken whether or not a handler ran.
    return true;
}

} // namespace qbui
