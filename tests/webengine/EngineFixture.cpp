/*
 * Loads the engine library, fills a table of function pointers by export name and turns the
 * listener calls of its views into one list of events. Tests start something through the table,
 * then pump window messages until the list or their own condition shows the outcome. The fixture
 * is passed as `param` to each listener it attaches, so it must outlive its views, and its
 * destructor destroys them before it shuts the library down. Helpers for file URLs and PNG images
 * stand beside it.
 */
#include "EngineFixture.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include "foundation/Text.h"
#include "support/TestSandbox.h"

namespace wketest {

std::wstring EnginePath() { return qbtest::ProgramPath(L"wkeEx.dll"); }
std::wstring PartialEnginePath() { return qbtest::ProgramPath(L"wkeEx_partial\\wkeEx.dll"); }

namespace {
// T comes from the slot, so a wrong slot type is not noticed here. A missing export gives null
// without any report, and a test that depends on an optional one has to check it.
template <typename T>
void BindName(HMODULE module, T& slot, const char* name)
{
    slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
} // namespace

// If the library does not load, the slots all stay null and Loaded() is false. Initialization
// comes last, after the whole table is bound.
EngineTest::EngineTest(const std::wstring& path) : module_(LoadLibraryW(path.c_str()))
{
    if (!module_) return;
    HMODULE m = module_.get();
    BindName(m, api_.initialize, "wkeInitializeEx");
    BindName(m, api_.shutdown, "wkeShutdown");
    BindName(m, api_.setTrustedOrigins, "wkeSetTrustedOrigins");
    BindName(m, api_.create, "wkeCreateWebView");
    BindName(m, api_.destroy, "wkeDestroyWebView");
    BindName(m, api_.setUserAgent, "wkeSetUserAgent");
    BindName(m, api_.onTitleChanged, "wkeOnTitleChanged");
    BindName(m, api_.onUrlChanged, "wkeOnURLChanged");
    BindName(m, api_.onLoadingFinish, "wkeOnLoadingFinish");
    BindName(m, api_.onNavigation, "wkeOnNavigation");
    BindName(m, api_.onPaintUpdated, "wkeOnPaintUpdated");
    BindName(m, api_.loadUrl, "wkeLoadURLW");
    BindName(m, api_.resize, "wkeResize");
    BindName(m, api_.getViewDc, "wkeGetViewDC");
    BindName(m, api_.fireMouse, "wkeFireMouseEvent");
    BindName(m, api_.fireWheel, "wkeFireMouseWheelEvent");
    BindName(m, api_.keyDown, "wkeFireKeyDownEvent");
    BindName(m, api_.keyUp, "wkeFireKeyUpEvent");
    BindName(m, api_.keyPress, "wkeFireKeyPressEvent");
    BindName(m, api_.setFocus, "wkeSetFocus");
    BindName(m, api_.killFocus, "wkeKillFocus");
    BindName(m, api_.caretRect, "wkeGetCaretRect");
    BindName(m, api_.cursorType, "wkeGetCursorInfoType");
    BindName(m, api_.runJs, "wkeRunJSW");
    BindName(m, api_.getString, "wkeGetStringW");
    BindName(m, api_.bind, "jsBindFunction");
    BindName(m, api_.arg, "jsArg");
    BindName(m, api_.toString, "jsToString");
    BindName(m, api_.toStringW, "jsToStringW");
    BindName(m, api_.stringW, "jsStringW");
    BindName(m, api_.undefined, "jsUndefined");
    BindName(m, api_.testCall, "wkeTestCallGlobalFunction");
    BindName(m, api_.testRecord, "wkeTestGetRecord");
    BindName(m, api_.countTargets, "wkeTestCountPageTargets");
    BindName(m, api_.loadHtml, "wkeLoadHTMLW");
    BindName(m, api_.argCount, "jsArgCount");
    BindName(m, api_.typeOf, "jsTypeOf");
    BindName(m, api_.toDouble, "jsToDouble");
    BindName(m, api_.makeInt, "jsInt");
    BindName(m, api_.width, "wkeGetWidth");
    BindName(m, api_.height, "wkeGetHeight");
    BindName(m, api_.postJs, "wkePostJSW");
    BindName(m, api_.onCursorChanged, "wkeOnCursorChanged");
    BindName(m, api_.onCaretChanged, "wkeOnCaretChanged");
    if (api_.initialize) api_.initialize(nullptr);
}

// Views go first, then the library's shutdown. module_ is a member and is released only after this
// body, so the bound pointers still lead to loaded code.
EngineTest::~EngineTest()
{
    if (!module_) return;
    if (api_.destroy)
        for (wkeWebView v : views_) api_.destroy(v);
    if (api_.shutdown) api_.shutdown();
}

// The array only borrows the strings of `origins`, so it is good for this one call. False also
// covers a library without the export.
bool EngineTest::Trust(const std::vector<std::wstring>& origins)
{
    std::vector<const wchar_t*> texts;
    for (const std::wstring& origin : origins) texts.push_back(origin.c_str());
    return api_.setTrustedOrigins && api_.setTrustedOrigins(texts.data(), static_cast<int>(texts.size()));
}

wkeWebView EngineTest::NewView(int width, int height)
{
    wkeWebView view = api_.create();
    if (!view) return nullptr;
    // Noted straight after creation, so the destructor destroys the view whatever the test does
    // next.
    views_.push_back(view);
    // Sized before the listeners are attached, so anything reported during this call is not
    // recorded.
    api_.resize(view, width, height);
    api_.onTitleChanged(view, OnTitle, this);
    api_.onUrlChanged(view, OnUrl, this);
    api_.onLoadingFinish(view, OnFinish, this);
    api_.onNavigation(view, OnNavigation, this);
    api_.onPaintUpdated(view, OnPaint, this);
    return view;
}

std::vector<Event> EngineTest::EventsExceptPaint() const
{
    std::vector<Event> out;
    for (const auto& e : events_)
        if (e.kind != "paint") out.push_back(e);
    return out;
}

// Stores first, so onEvent already finds the event in Events(). It is handed the local `e` and not
// the list's element, so the callback may clear or grow the list.
void EngineTest::Add(wkeWebView view, Event e)
{
    events_.push_back(e);
    if (onEvent) onEvent(view, e);
}

void WKE_CALL EngineTest::OnTitle(wkeWebView view, void* param, const wkeString title)
{
    auto* self = static_cast<EngineTest*>(param);
    self->Add(view, {"title", self->api_.getString(title)});
}

void WKE_CALL EngineTest::OnUrl(wkeWebView view, void* param, const wkeString url)
{
    auto* self = static_cast<EngineTest*>(param);
    self->Add(view, {"url", self->api_.getString(url)});
}

// `number` takes the loading result and `reason` the engine's text. The reason shows in printed
// events but does not count when events are compared.
void WKE_CALL EngineTest::OnFinish(wkeWebView view, void* param, const wkeString url, wkeLoadingResult result,
                                   const wkeString reason)
{
    auto* self = static_cast<EngineTest*>(param);
    self->Add(view, {"finished", self->api_.getString(url), static_cast<int>(result), self->api_.getString(reason)});
}

bool WKE_CALL EngineTest::OnNavigation(wkeWebView view, void* param, wkeNavigationType type, wkeString url)
{
    auto* self = static_cast<EngineTest*>(param);
    self->Add(view, {"navigation", self->api_.getString(url), static_cast<int>(type)});
    // Read after Add(), so an onEvent callback can still change the answer for this very
    // navigation.
    return self->allowNavigation;
}

void WKE_CALL EngineTest::OnPaint(wkeWebView view, void* param, const HDC, int, int, int, int)
{
    auto* self = static_cast<EngineTest*>(param);
    self->Add(view, {"paint"});
}

// Tests `done` before it waits, so a condition that already holds returns true without handling a
// message. The time limit is checked only between rounds, so a slow message handler can overrun
// it.
bool EngineTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 it gives 32
        // ms.
        if (GetTickCount() - start > timeoutMs) return false;
        // Wakes for a message or after 20 ms, so a condition that changes without any message is
        // noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Accepts a finished event from whichever view and however old, so the list has to be cleared
// before the load is started.
bool EngineTest::WaitFinished(DWORD timeoutMs)
{
    return PumpUntil(
        [this] {
            for (const auto& e : events_)
                if (e.kind == "finished") return true;
            return false;
        },
        timeoutMs);
}

// True means that the load ended, not that it succeeded. The result is in the event's `number`.
bool EngineTest::Load(wkeWebView view, const std::wstring& url)
{
    events_.clear();
    api_.loadUrl(view, url.c_str());
    return WaitFinished();
}

std::string EngineTest::Record(wkeWebView view)
{
    // The first call, without a buffer, asks for the length. For a length of 5 the buffer gets 6
    // characters, one for the terminator, and is cut back to 5 afterwards. A negative length gives
    // an empty record.
    int n = api_.testRecord(view, nullptr, 0);
    if (n < 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    api_.testRecord(view, out.data(), n + 1);
    out.resize(n);
    return out;
}

int EngineTest::Call(wkeWebView view, const wchar_t* name, const wchar_t* args, std::wstring* out)
{
    // One call with room enough: a second call would run the function twice.
    std::wstring text(1 << 20, L'\0');
    int length = 0;
    int kind = api_.testCall(view, name, args, text.data(), static_cast<int>(text.size()), &length);
    // A negative kind is a failed call and leaves `out` untouched.
    if (kind < 0) return kind;
    text.resize(length);
    if (out) *out = text;
    return kind;
}

// GoogleTest finds this by argument lookup and uses it to print events when a comparison fails.
void PrintTo(const Event& e, std::ostream* os)
{
    *os << e.kind << "(" << qb::WideToUtf8(e.text) << ", " << e.number << ", " << qb::WideToUtf8(e.reason) << ")";
}

std::wstring FileUrl(const std::wstring& path)
{
    wchar_t url[2048];
    DWORD size = 2048;
    // `size` goes in as the room in characters. A path that cannot be converted gives an empty
    // string.
    if (FAILED(UrlCreateFromPathW(path.c_str(), url, &size, 0))) return {};
    return url;
}

// Copies the pixels into a bitmap of its own and starts GDI+ just for this call.
bool SavePng(HDC dc, int width, int height, const std::wstring& path)
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool ok = false;
    {
        // Made from `dc` and not from the new memory context, which holds a monochrome bitmap at
        // first and would lose the colours.
        HBITMAP copy = CreateCompatibleBitmap(dc, width, height);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, copy);
        BitBlt(mem, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        // GDI+ must not be given a bitmap that is still selected into a device context, so the old
        // one is put back first.
        SelectObject(mem, old);
        DeleteDC(mem);
        Gdiplus::Bitmap image(copy, nullptr);
        CLSID png{};
        CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
        ok = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
        DeleteObject(copy);
    }
    // The block above ends the life of `image` before this, because GDI+ objects must be gone when
    // it shuts down.
    Gdiplus::GdiplusShutdown(token);
    return ok;
}

} // namespace wketest
