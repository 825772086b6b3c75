/*
 * Gives the toolkit tests their surroundings: fixture paths as Wine sees them, a log sent to a
 * temporary folder, an application fed from memory, a message pump and a look at rendered pixels.
 * TestApp loads its images through FixturePath and ReadBytes, and layouts or definitions added
 * later join them in the same provider. LogCapture and KeyboardCuesOff change settings outside
 * themselves when built and put them back when destroyed, so their scope decides how long the
 * change lasts.
 */
#include "ToolkitTestSupport.h"

#include "foundation/DebugLog.h"
#include "toolkit/MessageLoop.h"

namespace tktest {
namespace {

// Turns "/a/b" into "Z:\a\b\", ready for a file name to be appended. One byte becomes one wide
// character, so the path has to be ASCII.
std::wstring UnixToWine(const char* unix)
{
    std::wstring path = L"Z:";
    for (const char* p = unix; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    return path + L"\\";
}

} // namespace

std::wstring FixturePath(const wchar_t* name) { return UnixToWine(QB_TOOLKIT_FIXTURES) + name; }
std::wstring SourceFixturePath(const wchar_t* name) { return UnixToWine(QB_TOOLKIT_SOURCES) + name; }

std::string ReadBytes(const std::wstring& path) { return qbtest::ReadTextFile(path); }

LogCapture::LogCapture() : previous_(qb::GetDebugLogPath()) { qb::SetDebugLogPath(folder_ / L"log.txt"); }

// Runs before folder_ is destroyed, so the log has left the temporary folder by the time that
// folder goes.
LogCapture::~LogCapture() { qb::SetDebugLogPath(previous_); }

std::string LogCapture::Text() const { return qbtest::ReadTextFile(folder_ / L"log.txt"); }

TestApp::TestApp() : provider_(std::make_shared<qbui::SResProviderMemory>())
{
    auto factory = qbui::CreateRenderFactoryGdi();
    factory->SetImgDecoderFactory(qbui::CreateImgDecoderFactory(L"imgdecoder-gdip"));
    app_ = std::make_unique<qbui::SApplication>(std::move(factory), GetModuleHandleW(nullptr), L"QbToolkitTestHost");
    provider_->Add(L"PNG", L"btn4v", ReadBytes(FixturePath(L"btn4v.png")));
    provider_->Add(L"PNG", L"strip3h", ReadBytes(FixturePath(L"strip3h.png")));
    provider_->Add(L"PNG", L"glass", ReadBytes(FixturePath(L"glass.png")));
    provider_->Add(L"PNG", L"bad", ReadBytes(FixturePath(L"notapng.png")));
    app_->AddResProvider(provider_, nullptr);
}

TestApp::~TestApp() = default;

void TestApp::AddLayout(const std::wstring& name, const std::string& xml) { provider_->Add(L"LAYOUT", name, xml); }

bool TestApp::LoadUiDef(const std::string& xml)
{
    provider_->Add(L"uidef", L"xml_init", xml);
    return app_->Resources().LoadUiDef(L"uidef:xml_init");
}

void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message was taken off the queue here; posting it again lets an outer
                // loop see it too.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        qbui::SMessageLoop::RunTimelineFrame();
        if (ms) Sleep(5);
    } while (GetTickCount() - start < ms);
}

uint32_t PixelAt(const qbui::SHostCore& host, int x, int y)
{
    const qbui::SRenderTarget* target = host.RenderTarget();
    // The marker cannot be mistaken for a premultiplied colour: its blue, 0xEF, is larger than its
    // alpha, 0xDE.
    if (!target || x < 0 || y < 0 || x >= target->Width() || y >= target->Height()) return 0xDEADBEEF;
    return target->Surface().Bits()[static_cast<size_t>(y) * target->Width() + x];
}

KeyboardCuesOff::KeyboardCuesOff()
{
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &was_, 0);
    // This action takes the new value in the pointer argument itself, not through an address. The
    // old value has to be read first, or there would be nothing to restore.
    SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(FALSE)), 0);
}

KeyboardCuesOff::~KeyboardCuesOff()
{
    SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(was_)), 0);
}

} // namespace tktest
