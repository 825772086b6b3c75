#include "Office/shell/UiRun.h"

#include "Office/services/UserAccount.h"
#include "Office/shell/MainDlg.h"
#include "Office/shell/OfficeEntry.h"
#include "Office/shell/PageView.h"
#include "Office/shell/ScriptBridge.h"
#include "Office/shell/TabStripLink.h"
#include "Office/shell/WkeBinding.h"
#include "Office/shell/WkeWebkit.h"
#include "foundation/DebugLog.h"
#include "foundation/Win32Handles.h"
#include "foundation/WndShadow.h"

#include <ole2.h>

#include <thread>

namespace {

const wchar_t* const kIdNames[] = {
    L"LoadingAni", L"_name_start", L"btn_close",  L"btn_login", L"btn_max",
    L"btn_min",    L"btn_restore", L"btn_useCover", L"page_view", L"tab_head",
    L"tab_page",   L"txNickname",  L"useImg",     L"useInfo",   L"webView",
};
const int kIdValues[] = {
    65548, 65535, 65537, 65545, 65538, 65540, 65539, 65544, 65549, 65536, 65546, 65542, 65543, 65541, 65547,
};
static_assert(sizeof(kIdNames) / sizeof(kIdNames[0]) == sizeof(kIdValues) / sizeof(kIdValues[0]),
              "every named ID has a value");

void ReportStartFailure(const wchar_t* message)
{
    qb::DebugLog(L"soui: %ls (SOUIEngine::Init)", message);
}

// The folder of the program becomes the current directory, so the toolkit's
// resource library and the web engine are found next to the program.
void EnterProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return;
    slash[1] = L'\0';
    SetCurrentDirectoryW(path);
}

void LoadSystemResources(qbui::SApplication& app)
{
    HMODULE module = LoadLibraryW(L"soui-sys-resource.dll");
    if (!module) return;  // the toolkit's built-in defaults serve
    {
        qbui::SResProviderPE provider(module);
        if (provider.Init()) app.LoadSystemNamedResource(provider);
    }
    FreeLibrary(module);
}

// The engine library and the user center's, the largest modules the program
// loads, are mapped on a thread of their own while the main window is built;
// the UI thread then only binds them. The extra references are never given
// back: both libraries stay loaded for the program's life anyway.
class LibraryPreload {
public:
    LibraryPreload()
        : thread_([userCenter = CUserAccount::Instance().LibraryName()] {
              // The engine's process starts as soon as its library is in,
              // beside the window's build, never holding it up.
              if (HMODULE wke = LoadLibraryW(L"wkeEx.dll")) StartWkeEngineProcess(wke);
              LoadLibraryW(userCenter.c_str());
          })
    {
    }
    ~LibraryPreload() { Wait(); }
    void Wait()
    {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace

SOUIEngine::~SOUIEngine() = default;

bool SOUIEngine::Init(HINSTANCE instance)
{
    auto factory = qbui::CreateRenderFactoryGdi();
    if (!factory) {
        ReportStartFailure(L"load interface [render] failed!");
        return false;
    }
    static const wchar_t* const kDecoders[] = {L"imgdecoder-wic", L"imgdecoder-stb", L"imgdecoder-png",
                                               L"imgdecoder-gdip"};
    std::unique_ptr<qbui::IImgDecoderFactory> decoder;
    for (const wchar_t* name : kDecoders)
        if (imageDecoderName == name) decoder = qbui::CreateImgDecoderFactory(name);
    if (!decoder) {
        ReportStartFailure(L"load interface [imgdecoder] failed!");
        return false;
    }
    factory->SetImgDecoderFactory(std::move(decoder));
    app_ = std::make_unique<qbui::SApplication>(std::move(factory), instance, L"SOUIHOST");
    return true;
}

NamedElementIds OfficeNamedElementIds()
{
    return {kIdNames, kIdValues, static_cast<int>(sizeof(kIdValues) / sizeof(kIdValues[0]))};
}

bool RegisterOfficeUi(qbui::SApplication& app, HINSTANCE instance)
{
    app.RegisterWindowClass<SWkeWebkit>();
    InstallScriptBridge();
    tabstrip::RegisterFactory(app);
    app.RegisterWindowClass<CPageView>();
    auto provider = std::make_shared<qbui::SResProviderPE>(instance);
    if (!provider->Init()) return false;
    NamedElementIds ids = OfficeNamedElementIds();
    app.InitXmlNamedID(ids.names, ids.ids, ids.count, true);
    return app.AddResProvider(provider, L"uidef:xml_init");
}

int RunOfficeUi(HINSTANCE instance)
{
    qb::CWndShadow::Initialize(instance);
    HRESULT ole = OleInitialize(nullptr);
    EnterProgramFolder();
    LibraryPreload preload;

    int result = 0;
    SOUIEngine engine;
    if (!engine.Init(instance)) {
        MessageBoxW(nullptr, L"无法正常初使化SOUI", L"错误", MB_ICONERROR);
    } else {
        qbui::SApplication& app = *engine.App();
        LoadSystemResources(app);
        RegisterOfficeUi(app, instance);
        {
            CMainDlg dialog;
            HWND hwnd = dialog.Create(GetActiveWindow(), 0, 0, 0, 0);
            // The engine is bound here, beside the window (its process is
            // started already, from the preload): its pages come with the
            // first tab, which the window's initialisation opens.
            preload.Wait();
            LoadWkeEngine();
            if (hwnd) {
                dialog.SendMessage(WM_INITDIALOG, 0, 0);
                dialog.CenterWindow();
                dialog.ShowWindow(SW_SHOWNORMAL);
                result = app.Run(hwnd);
                if (dialog.IsWindow()) dialog.DestroyWindow();
            } else {
                qb::DebugLog(L"main: main window not created");
            }
        }
        ShutdownWkeEngine();
        engine.Destroy();
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    return result;
}

int RunOfficeUiForCommand() { return RunOfficeUi(OfficeModuleInstance()); }
