// Opens one layout in a host window and keeps it up for a while, so that a
// screenshot can be taken (scripts/ui-shot does both).
//
//   UiShot.exe [--module FILE] [--folder DIR] [--zip NAME] [--uidef REF]
//              [--shadow] [--stay-ms N] LAYOUT
//
// LAYOUT is "TYPE:NAME" in the module's resources (--module, default: this
// program) or a file name in the folder (--folder) or in the module's zipped
// skin (--zip, resource type "ZIPRES"). A <host> document opens with the
// layout vocabulary (UI definition --uidef, default "uidef:xml_init" for a
// module), a <Window> document with the markup vocabulary. Elements that the
// programs register themselves show as framed stand-ins.
#include <windows.h>
#include <shellapi.h>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/WndShadow.h"
#include "toolkit/HostWnd.h"
#include "toolkit/Markup.h"

using namespace qbui;

namespace {

class SStandIn : public SWindow {
    QBUI_CLASS_NAME(SStandIn, SWindow, L"standin")
public:
    explicit SStandIn(std::wstring kind) : kind_(std::move(kind)) {}
    void OnPaint(IRenderTarget& target) override
    {
        SWindow::OnPaint(target);
        RECT r = GetWindowRect();
        target.DrawRectangle(r, 0xA0808080, 1);
        target.DrawText(L"<" + kind_ + L">", r, GetFont(), 0xFF808080, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

private:
    std::wstring kind_;
};

class ShotMarkupWindow : public WindowImplBase {
public:
    ShotMarkupWindow(std::wstring file, std::wstring zip) : file_(std::move(file)), zip_(std::move(zip)) {}

protected:
    LPCTSTR GetWindowClassName() const override { return L"QbUiShotMarkup"; }
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return file_; }
    UILIB_RESOURCETYPE GetResourceType() const override { return zip_.empty() ? UILIB_FILE : UILIB_ZIPRESOURCE; }
    LPCTSTR GetResourceID() const override { return zip_.c_str(); }
    std::unique_ptr<CControlUI> CreateControl(LPCTSTR name) override { return std::make_unique<SStandIn>(name); }

private:
    std::wstring file_, zip_;
};

void CALLBACK Quit(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

int Fail(const wchar_t* what)
{
    fwprintf(stderr, L"UiShot: %ls\n", what);
    return 1;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring modulePath, folder, zip, uidef, layout;
    bool shadow = false;
    UINT stay = 8000;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        bool more = i + 1 < argc;
        if (a == L"--module" && more) modulePath = argv[++i];
        else if (a == L"--folder" && more) folder = argv[++i];
        else if (a == L"--zip" && more) zip = argv[++i];
        else if (a == L"--uidef" && more) uidef = argv[++i];
        else if (a == L"--stay-ms" && more) stay = static_cast<UINT>(_wtoi(argv[++i]));
        else if (a == L"--shadow") shadow = true;
        else if (!a.empty() && a[0] != L'-' && layout.empty()) layout = a;
        else return Fail((L"unknown argument " + a).c_str());
    }
    LocalFree(argv);
    if (layout.empty()) return Fail(L"no layout given");
    qb::SetDebugLogPath(L"UiShot.log");

    HMODULE module = instance;
    if (!modulePath.empty()) {
        module = LoadLibraryExW(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!module) return Fail((L"cannot open " + modulePath).c_str());
    }
    std::shared_ptr<IResProvider> provider;
    if (!folder.empty()) provider = std::make_shared<SResProviderFiles>(folder);
    else if (!zip.empty()) {
        auto z = std::make_shared<SResProviderZip>();
        if (!z->OpenResource(module, L"ZIPRES", zip)) return Fail(L"cannot read the zipped skin");
        provider = z;
    } else {
        provider = std::make_shared<SResProviderPE>(module);
    }

    // Which vocabulary: look at the document's root element.
    std::wstring type, name;
    SplitResRef(layout, type, name);
    std::vector<uint8_t> bytes;
    XmlDoc doc;
    if (!provider->GetRawBuffer(type, name, bytes) || !doc.Parse(bytes.data(), bytes.size(), layout))
        return Fail((L"cannot load " + layout + L": " + doc.Error()).c_str());

    if (shadow) qb::CWndShadow::Initialize(instance);
    qb::CWndShadow windowShadow;
    SetTimer(nullptr, 0, stay, Quit);

    if (doc.Root()->name == L"Window") {
        CMarkupApp markupApp(module);
        if (!folder.empty()) markupApp.SetResourcePath(folder);
        ShotMarkupWindow window(layout, zip);
        if (!window.Create(nullptr, L"", WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, 0))
            return Fail(L"the window could not be built; see UiShot.log");
        window.CenterWindow();
        window.ShowWindow(true);
        if (shadow) windowShadow.Create(window.GetHWND());
        CPaintManagerUI::MessageLoop();
        return 0;
    }

    auto factory = CreateRenderFactoryGdi();
    factory->SetImgDecoderFactory(CreateImgDecoderFactory(L"imgdecoder-gdip"));
    SApplication app(std::move(factory), module);
    app.Vocabulary().fallback = [](const std::wstring& kind) { return std::make_unique<SStandIn>(kind); };
    if (uidef.empty() && folder.empty()) uidef = L"uidef:xml_init";
    app.AddResProvider(provider, uidef.empty() ? nullptr : uidef.c_str());
    SHostWnd host(layout);
    if (!host.Create(nullptr)) return Fail(L"the window could not be built; see UiShot.log");
    host.CenterWindow();
    host.ShowWindow(SW_SHOWNORMAL);
    if (shadow) windowShadow.Create(host.m_hWnd);
    app.Run(host.m_hWnd);
    return 0;
}
