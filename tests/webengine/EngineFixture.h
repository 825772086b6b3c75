#pragma once
// Loads the engine library by path and binds its operations by name, the way
// the program does, and records the events a view reports.
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/Win32Handles.h"
#include "webengine/WkeApi.h"

namespace wketest {

std::wstring EnginePath();         // bin/wkeEx.dll
std::wstring PartialEnginePath();  // bin/wkeEx_partial/wkeEx.dll

struct Api {
    FnWkeInitializeEx initialize = nullptr;
    FnWkeShutdown shutdown = nullptr;
    FnWkeSetTrustedOrigins setTrustedOrigins = nullptr;
    FnWkeCreateWebView create = nullptr;
    FnWkeDestroyWebView destroy = nullptr;
    FnWkeSetUserAgent setUserAgent = nullptr;
    FnWkeOnTitleChanged onTitleChanged = nullptr;
    FnWkeOnURLChanged onUrlChanged = nullptr;
    FnWkeOnLoadingFinish onLoadingFinish = nullptr;
    FnWkeOnNavigation onNavigation = nullptr;
    FnWkeOnPaintUpdated onPaintUpdated = nullptr;
    FnWkeLoadURLW loadUrl = nullptr;
    FnWkeResize resize = nullptr;
    FnWkeGetViewDC getViewDc = nullptr;
    FnWkeFireMouseEvent fireMouse = nullptr;
    FnWkeFireMouseWheelEvent fireWheel = nullptr;
    FnWkeFireKeyEvent keyDown = nullptr;
    FnWkeFireKeyEvent keyUp = nullptr;
    FnWkeFireKeyEvent keyPress = nullptr;
    FnWkeSetFocus setFocus = nullptr;
    FnWkeKillFocus killFocus = nullptr;
    FnWkeGetCaretRect caretRect = nullptr;
    FnWkeGetCursorInfoType cursorType = nullptr;
    FnWkeRunJSW runJs = nullptr;
    FnWkeGetStringW getString = nullptr;
    FnJsBindFunction bind = nullptr;
    FnJsArg arg = nullptr;
    FnJsToString toString = nullptr;
    FnJsToStringW toStringW = nullptr;
    FnJsStringW stringW = nullptr;
    FnJsUndefined undefined = nullptr;
    FnWkeTestCallGlobalFunction testCall = nullptr;
    FnWkeTestGetRecord testRecord = nullptr;
    FnWkeTestCountPageTargets countTargets = nullptr;  // the engine's pages, -1 without an engine
    void(WKE_CALL* loadHtml)(wkeWebView, const wchar_t*) = nullptr;
    int(WKE_CALL* argCount)(jsExecState) = nullptr;
    jsType(WKE_CALL* typeOf)(jsValue) = nullptr;
    double(WKE_CALL* toDouble)(jsExecState, jsValue) = nullptr;
    jsValue(WKE_CALL* makeInt)(int) = nullptr;
    int(WKE_CALL* width)(wkeWebView) = nullptr;
    int(WKE_CALL* height)(wkeWebView) = nullptr;
    FnWkePostJSW postJs = nullptr;
    FnWkeOnCursorChanged onCursorChanged = nullptr;
    FnWkeOnCaretChanged onCaretChanged = nullptr;
};

// One event a view reported, in a form easy to compare.
struct Event {
    Event(std::string k, std::wstring t = {}, int n = 0, std::wstring r = {})
        : kind(std::move(k)), text(std::move(t)), number(n), reason(std::move(r))
    {
    }
    std::string kind;  // "navigation", "url", "title", "finished", "paint"
    std::wstring text; // URL or title
    int number = 0;    // navigation type or loading result
    std::wstring reason;
    bool operator==(const Event& o) const
    {
        return kind == o.kind && text == o.text && number == o.number;
    }
};

void PrintTo(const Event& e, std::ostream* os);

class EngineTest {
public:
    explicit EngineTest(const std::wstring& path = EnginePath());
    ~EngineTest();
    EngineTest(const EngineTest&) = delete;
    EngineTest& operator=(const EngineTest&) = delete;

    bool Loaded() const { return static_cast<bool>(module_); }
    const Api& api() const { return api_; }
    HMODULE module() const { return module_.get(); }

    // A view with all five listeners recording into Events().
    wkeWebView NewView(int width = 640, int height = 480);
    std::vector<Event>& Events() { return events_; }
    std::vector<Event> EventsExceptPaint() const;
    // Answer the navigation listener gives.
    bool allowNavigation = true;
    // Runs after each recorded event, e.g. to destroy the view in a callback.
    std::function<void(wkeWebView, const Event&)> onEvent;

    // Pumps messages until `done` or the timeout; false on timeout.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000);
    bool WaitFinished(DWORD timeoutMs = 15000);
    // Loads and waits for the loading-finished event.
    bool Load(wkeWebView view, const std::wstring& url);
    std::string Record(wkeWebView view);

    // Names the origins whose pages may call the bound functions.
    bool Trust(const std::vector<std::wstring>& origins);

    // Test call through the engine: result kind, text in `out`.
    int Call(wkeWebView view, const wchar_t* name, const wchar_t* args, std::wstring* out = nullptr);

private:
    static void WKE_CALL OnTitle(wkeWebView, void*, const wkeString);
    static void WKE_CALL OnUrl(wkeWebView, void*, const wkeString);
    static void WKE_CALL OnFinish(wkeWebView, void*, const wkeString, wkeLoadingResult, const wkeString);
    static bool WKE_CALL OnNavigation(wkeWebView, void*, wkeNavigationType, wkeString);
    static void WKE_CALL OnPaint(wkeWebView, void*, const HDC, int, int, int, int);
    void Add(wkeWebView view, Event e);

    qb::UniqueModule module_;
    Api api_;
    std::vector<Event> events_;
    std::vector<wkeWebView> views_;
};

// The file URL of a local path.
std::wstring FileUrl(const std::wstring& path);

// Writes the image of a view's device context as a PNG file, for looking at.
bool SavePng(HDC dc, int width, int height, const std::wstring& path);

} // namespace wketest
