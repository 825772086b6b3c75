#pragma once
// The second layout vocabulary: windows described by a <Window> document
// (with <Font>, <Default> and <Include> at window level) from a skin archive
// or folder; controls found by name; notifications by type routed through
// notify pumps, to pages registered under virtual-window names; modal windows.
#include <windows.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/Controls.h"
#include "toolkit/HostCore.h"

namespace qbui {

using CDuiString = std::wstring;
using CControlUI = SWindow;
using CContainerUI = SWindow;
using CLabelUI = SStatic;
using CTextUI = SStatic;
using CButtonUI = SButton;
using COptionUI = SRadio;
using CCheckBoxUI = SCheckBox;
using CProgressUI = SProgress;
using CVerticalLayoutUI = SVerticalLayout;
using CHorizontalLayoutUI = SHorizontalLayout;

// A notification: "click", "selectchanged", "windowinit", …
struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;  // the sender's (or nearest ancestor's) virtual-window name
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual std::unique_ptr<CControlUI> CreateControl(LPCTSTR className) = 0;
};

// A control made in code spells its attributes as this vocabulary does.
template <typename T, typename... Args>
std::unique_ptr<T> MakeControl(Args&&... args)
{
    auto control = std::make_unique<T>(std::forward<Args>(args)...);
    control->SetSpelling(AttributeSpelling::Markup);
    return control;
}

// The application object of this vocabulary: the instance, the skin folder
// or archive and the resources every window of the process reads. The
// program makes one before its first window and keeps it until its last
// window is gone; CPaintManagerUI's process-wide calls reach the live one.
class CMarkupApp {
public:
    explicit CMarkupApp(HINSTANCE instance);
    ~CMarkupApp();
    CMarkupApp(const CMarkupApp&) = delete;
    CMarkupApp& operator=(const CMarkupApp&) = delete;

    static CMarkupApp* Get();  // the live one, or null
    HINSTANCE Instance() const { return instance_; }
    UiResources& Resources() { return resources_; }
    void SetResourcePath(const CDuiString& folder);
    const CDuiString& GetResourcePath();
    bool SetResourceZip(HMODULE module, const CDuiString& type, const CDuiString& name);
    bool SetResourceZip(const void* data, size_t size);
    // Adds a skin folder as a resource source, once per folder.
    void AddSkinFolder(const CDuiString& folder);

private:
    LifetimeMark alive_;
    HINSTANCE instance_;
    CDuiString resourcePath_;
    std::unique_ptr<IImgDecoderFactory> decoder_;  // before resources_: outlives them
    UiResources resources_;
    CDuiString zipKey_;
    std::set<CDuiString> folders_;
};

// Routes notifications: to the pump registered under the notification's
// virtual-window name when there is one, otherwise to this pump's handlers.
class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // Until the token goes; empty when the name is empty or already taken
    // (the first pump keeps it).
    Registration AddVirtualWnd(const CDuiString& name, CNotifyPump* pump);
    void NotifyPump(TNotifyUI& msg);
    // Handlers of this pump by type, optionally only for one sender name
    // (compared without regard to case).
    void OnNotify(const CDuiString& type, std::function<void(TNotifyUI&)> handler);
    void OnNotify(const CDuiString& type, const CDuiString& senderName, std::function<void(TNotifyUI&)> handler);

protected:
    bool LoopDispatch(TNotifyUI& msg);

private:
    struct Handler {
        CDuiString type;
        CDuiString sender;
        std::function<void(TNotifyUI&)> run;
    };
    LifetimeMark alive_;
    std::map<CDuiString, CNotifyPump*> virtualWnds_;
    std::vector<Handler> handlers_;
};

class WindowImplBase;

// One per window: finds controls, keeps the notifiers and message filters.
// The process-wide calls go to the live CMarkupApp.
class CPaintManagerUI {
public:
    explicit CPaintManagerUI(SHostCore* host) : host_(host) {}
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    static HINSTANCE GetInstance();
    static void SetResourcePath(const CDuiString& folder);  // default: the program's folder
    static const CDuiString& GetResourcePath();
    // The skin archive every window of the process reads from; false (logged)
    // when the resource is missing or not a readable archive.
    static bool SetResourceZip(HMODULE module, const CDuiString& type, const CDuiString& name);
    static bool SetResourceZip(const void* data, size_t size);
    // The application object's resources (empty ones, logged, without it).
    static UiResources& SharedResources();
    static int MessageLoop();

    CControlUI* FindControl(const CDuiString& name) const;  // any depth; a miss is logged
    CControlUI* GetRoot() const { return host_ ? host_->GetRoot() : nullptr; }
    HWND GetPaintWindow() const { return host_ ? host_->GetHwnd() : nullptr; }
    SHostCore* Host() const { return host_; }
    // Registered until the token goes; empty when registered already. The
    // window destroys its tree before this manager, so elements may keep them.
    Registration AddNotifier(INotifyUI* notifier);
    Registration AddMessageFilter(IMessageFilterUI* filter);
    void SendNotify(TNotifyUI& msg);
    void SendNotify(CControlUI* control, const CDuiString& type, WPARAM wParam = 0, LPARAM lParam = 0);
    // Runs the message filters; true when one handled the message.
    bool FilterMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    LifetimeMark alive_;
    SHostCore* host_;
    std::vector<INotifyUI*> notifiers_;
    std::vector<IMessageFilterUI*> filters_;
};

// Builds controls from a markup file of the shared resources. For a <Window>
// document the window's attributes go to the manager's host settings and the
// root control is returned; for a fragment, its root control. The caller owns
// it until it adds it to a container.
class CDialogBuilder {
public:
    std::unique_ptr<CControlUI> Create(const CDuiString& file, CPaintManagerUI* manager,
                                       IDialogBuilderCallback* callback = nullptr);
};

enum UILIB_RESOURCETYPE { UILIB_FILE = 1, UILIB_ZIP = 2, UILIB_RESOURCE = 3, UILIB_ZIPRESOURCE = 4 };

class CWindowWnd : public SHostCore {
public:
    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    HWND Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT,
                int cx = 0, int cy = 0, HMENU menu = nullptr);
    void CenterWindow() { SHostCore::CenterWindow(GetWindow(m_hWnd, GW_OWNER)); }
    // Runs modally; returns the value given to Close.
    UINT ShowModal();
    void ShowWindow(bool show = true, bool takeFocus = true);
    void Close(UINT result = IDOK);
    void SetIcon(UINT resourceId);

protected:
    virtual LPCTSTR GetWindowClassName() const = 0;
    // Everything the window receives; the default runs the toolkit's handling.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Prepares what the window needs before it exists (layout, settings),
    // and tells afterwards whether its content could be built.
    virtual bool PrepareCreate() { return true; }
    virtual bool BuildSucceeded() const { return true; }
    bool PreProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class WindowImplBase : public CWindowWnd, public CNotifyPump, public INotifyUI, public IMessageFilterUI, public IDialogBuilderCallback {
public:
    WindowImplBase();
    // Destroys the element tree first, while the paint manager its controls
    // registered with still exists.
    ~WindowImplBase() override;

    CPaintManagerUI m_PaintManager;

    // ISwndContainer
    UiResources& Resources() override { return CPaintManagerUI::SharedResources(); }
    const ElementFactory& Vocabulary() override { return vocabulary_; }

    // INotifyUI: the default hands the notification to this window's pump.
    void Notify(TNotifyUI& msg) override;
    // IMessageFilterUI: runs before everything else; the default handles nothing.
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // IDialogBuilderCallback: custom controls by element name; none by default.
    std::unique_ptr<CControlUI> CreateControl(LPCTSTR className) override;

protected:
    virtual CDuiString GetSkinFolder() = 0;
    virtual CDuiString GetSkinFile() = 0;
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    virtual LPCTSTR GetResourceID() const { return L""; }
    virtual void InitWindow() {}
    // Messages the window does not handle itself; set handled to stop there.
    virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool PrepareCreate() override;
    bool BuildSucceeded() const override { return built_; }
    void OnHostCreated() override;
    bool OnHostEvent(EventArgs& e) override;

private:
    Registration selfNotifier_;  // after m_PaintManager: goes before it
    ElementFactory vocabulary_;
    XmlDoc skin_;
    bool built_ = false;
    IDialogBuilderCallback* callback_ = this;
    friend class CDialogBuilder;
};

} // namespace qbui
