/*
 * Sets up an application, a layout and a host window around one tab strip, and drives them with
 * messages. StripApp must exist before a StripHost is created, and a layout must be added before
 * the host that names it. StripHost notes events as they pass; Pump() and Settle() run both the
 * message queue and the timeline, without which no tab would slide.
 */
#include "TabStripFixture.h"

#include "support/TestSandbox.h"
#include "toolkit/MessageLoop.h"

namespace tabtest {
namespace {

std::wstring ImagePath(const char* file)
{
    std::wstring path = L"Z:";
    // A path such as /a/b becomes Z:\a\b, the Unix root being drive Z: under Wine.
    for (const char* p = QB_OFFICE_IMAGES; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    path += L"\\";
    for (const char* p = file; *p; ++p) path += static_cast<wchar_t>(*p);
    return path;
}

const char* const kUiDef = R"(<uidef>
  <font face="宋体" size="12"/>
  <skin>
    <imglist name="skin_custom_tab_new" src="imgx:png_custom_tab_new" states="3"/>
    <imglist name="skin_custom_tab_close" src="imgx:png_custom_tab_close" states="4" vertical="1"/>
    <imglist name="skin_custom_tab_normal" src="imgx:png_custom_tab_normal" states="4" vertical="1" margin="8,8,8,2"/>
    <imglist name="skin_custom_tab_home" src="imgx:png_custom_tab_home" states="4" vertical="1" margin="8,8,8,2"/>
  </skin>
</uidef>)";

// The numbers the tests expect come from here: a home tab 76 wide, a hidden new-tab button, and a
// close button 6 from the tab's top and right.
const char* const kDefaultChildren = R"(
      <tabStyle textInset="3,0,27,0" skin="skin_custom_tab_normal" colorText="#333333" font="face:微软雅黑,size:12"/>
      <newBtnStyle size="40,30" skin="skin_custom_tab_new" show="0"/>
      <closeBtnStyle name="tabCloseBtn" pos="-6,6" offset="-1,0" skin="skin_custom_tab_close"/>
      <tabHomeStyle size="76,33" skin="skin_custom_tab_home" colorText="#333333" font="face:微软雅黑,size:12" align="right" padding_right="14" show="1"/>
      <tabs/>)";

} // namespace

const char* const kMainStripAttrs = R"(tabDesiredSize="160" enableDrag="0" autoResizeWidth="930" enableAutoResizeWidth="1")";

std::string StripLayout(const std::string& stripAttrs, const std::string& children, int hostWidth)
{
    return "<host title=\"strip test\"><root colorBkgnd=\"#E7EAED\" width=\"" + std::to_string(hostWidth) +
           "\" height=\"80\"><caption pos=\"0,0,-0,38\">"
           "<customTabCtrl name=\"tab_head\" pos=\"16,5,500,@33\" " + stripAttrs + ">" +
           (children.empty() ? std::string(kDefaultChildren) : children) +
           "</customTabCtrl></caption></root></host>";
}

StripApp::StripApp() : provider_(std::make_shared<qbui::SResProviderMemory>())
{
    // Fixes the scale at 100 percent, so that the sizes in the layouts are the pixels the tests
    // expect.
    SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
    auto factory = qbui::CreateRenderFactoryGdi();
    factory->SetImgDecoderFactory(qbui::CreateImgDecoderFactory(L"imgdecoder-gdip"));
    app_ = std::make_unique<qbui::SApplication>(std::move(factory), GetModuleHandleW(nullptr), L"QbTabStripTestHost");
    // The strip's elements are added to the application's vocabulary here, before any test creates
    // a host whose layout uses customTabCtrl.
    RegisterCustomTabElements(app_->Vocabulary());
    for (const char* name : {"png_custom_tab_new", "png_custom_tab_close", "png_custom_tab_normal", "png_custom_tab_home"})
        provider_->Add(L"imgx", std::wstring(name, name + strlen(name)),
                       qbtest::ReadTextFile(ImagePath((std::string(name) + ".png").c_str())));
    provider_->Add(L"uidef", L"xml_init", kUiDef);
    app_->AddResProvider(provider_, L"uidef:xml_init");
}

StripApp::~StripApp() = default;

void StripApp::AddLayout(const std::wstring& name, const std::string& xml) { provider_->Add(L"LAYOUT", name, xml); }

bool StripHost::OnFireEvent(qbui::EventArgs& e)
{
    // Sender and tab are plain pointers that keep nothing alive: once a tab is closed, its entry
    // must not be followed. Events of other types keep 0, 0 and null.
    Seen s{e.id, e.name ? e.name : L"", e.sender, 0, 0, nullptr};
    if (auto* n = dynamic_cast<EventCustomTabNew*>(&e)) s.a = n->index, s.tab = n->tab;
    if (auto* c = dynamic_cast<EventCustomTabClose*>(&e)) s.a = c->index, s.tab = c->tab;
    if (auto* c = dynamic_cast<EventCustomTabSelChanged*>(&e)) s.a = c->oldIndex, s.b = c->newIndex;
    if (auto* d = dynamic_cast<EventCustomTabDbClick*>(&e)) s.a = d->order, s.b = d->index;
    // Noted before the base class passes the event on, so an event raised by a handler comes after
    // the one that caused it.
    events.push_back(s);
    return SHostWnd::OnFireEvent(e);
}

void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    // Runs at least one round, even for 0 ms. The unsigned difference of tick counts stays right
    // when the counter wraps.
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        qbui::SMessageLoop::RunTimelineFrame();
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

bool Settle(SCustomTabCtrl* strip)
{
    DWORD start = GetTickCount();
    while (strip->IsAnimating() && GetTickCount() - start < 2000) Pump(10);
    return !strip->IsAnimating();
}

LPARAM PointParam(POINT pt) { return MAKELPARAM(pt.x, pt.y); }

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void Click(qbui::SHostCore& host, POINT pt)
{
    // The move comes first, so that the pointer is already over the target when the button goes
    // down.
    host.SendMessage(WM_MOUSEMOVE, 0, PointParam(pt));
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(pt));
    host.SendMessage(WM_LBUTTONUP, 0, PointParam(pt));
}

} // namespace tabtest
