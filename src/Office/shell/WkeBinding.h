#pragma once
// The web engine library "wkeEx.dll", loaded at run time: the C interface the
// program relies on and the process-wide table of its bound operations.
// Every operation uses the C calling convention and is exported undecorated.
#include <windows.h>

#include <cstdint>

extern "C" {
typedef struct WkeViewObject* wkeWebView;
typedef struct WkeStringObject* wkeString;
typedef struct WkeCallFrame* jsExecState;
typedef int64_t jsValue;

struct wkeSettings;
struct wkeRect {
    int x, y, w, h;
};

typedef void(__cdecl* wkeTitleChangedCallback)(wkeWebView, void*, const wkeString);
typedef void(__cdecl* wkeURLChangedCallback)(wkeWebView, void*, const wkeString);
typedef void(__cdecl* wkeLoadingFinishCallback)(wkeWebView, void*, const wkeString, int, const wkeString);
typedef bool(__cdecl* wkeNavigationCallback)(wkeWebView, void*, int, wkeString);
typedef void(__cdecl* wkePaintUpdatedCallback)(wkeWebView, void*, const HDC, int, int, int, int);
typedef jsValue(__cdecl* jsNativeFunction)(jsExecState);
}

// One pointer per operation; null until bound (or when the library lacks it).
struct WkeApi {
    void(__cdecl* wkeInitializeEx)(const wkeSettings*) = nullptr;
    void(__cdecl* wkeShutdown)() = nullptr;
    wkeWebView(__cdecl* wkeCreateWebView)() = nullptr;
    void(__cdecl* wkeDestroyWebView)(wkeWebView) = nullptr;
    void(__cdecl* wkeSetUserAgent)(wkeWebView, const char*) = nullptr;
    void(__cdecl* wkeOnTitleChanged)(wkeWebView, wkeTitleChangedCallback, void*) = nullptr;
    void(__cdecl* wkeOnURLChanged)(wkeWebView, wkeURLChangedCallback, void*) = nullptr;
    void(__cdecl* wkeOnLoadingFinish)(wkeWebView, wkeLoadingFinishCallback, void*) = nullptr;
    void(__cdecl* wkeOnNavigation)(wkeWebView, wkeNavigationCallback, void*) = nullptr;
    void(__cdecl* wkeOnPaintUpdated)(wkeWebView, wkePaintUpdatedCallback, void*) = nullptr;
    void(__cdecl* wkeLoadURLW)(wkeWebView, const wchar_t*) = nullptr;
    void(__cdecl* wkeResize)(wkeWebView, int, int) = nullptr;
    HDC(__cdecl* wkeGetViewDC)(wkeWebView) = nullptr;
    bool(__cdecl* wkeFireMouseEvent)(wkeWebView, unsigned, int, int, unsigned) = nullptr;
    bool(__cdecl* wkeFireMouseWheelEvent)(wkeWebView, int, int, int, unsigned) = nullptr;
    bool(__cdecl* wkeFireKeyDownEvent)(wkeWebView, unsigned, unsigned, bool) = nullptr;
    bool(__cdecl* wkeFireKeyUpEvent)(wkeWebView, unsigned, unsigned, bool) = nullptr;
    bool(__cdecl* wkeFireKeyPressEvent)(wkeWebView, unsigned, unsigned, bool) = nullptr;
    void(__cdecl* wkeSetFocus)(wkeWebView) = nullptr;
    void(__cdecl* wkeKillFocus)(wkeWebView) = nullptr;
    wkeRect(__cdecl* wkeGetCaretRect)(wkeWebView) = nullptr;
    int(__cdecl* wkeGetCursorInfoType)(wkeWebView) = nullptr;
    jsValue(__cdecl* wkeRunJSW)(wkeWebView, const wchar_t*) = nullptr;
    const wchar_t*(__cdecl* wkeGetStringW)(const wkeString) = nullptr;
    void(__cdecl* jsBindFunction)(const char*, jsNativeFunction, unsigned) = nullptr;
    jsValue(__cdecl* jsArg)(jsExecState, int) = nullptr;
    const char*(__cdecl* jsToString)(jsExecState, jsValue) = nullptr;
    const wchar_t*(__cdecl* jsToStringW)(jsExecState, jsValue) = nullptr;
    jsValue(__cdecl* jsStringW)(jsExecState, const wchar_t*) = nullptr;
    jsValue(__cdecl* jsUndefined)() = nullptr;
};

// The bound operations; all null before LoadWkeEngine succeeds.
const WkeApi& Wke();
// Whether the library was loaded (and initialised).
bool IsWkeLoaded();

// Loads "wkeEx.dll" by name, initialises the engine and binds every other
// operation by name in one pass; each name the library lacks gets a message
// box (no owner, text "wke api not found", the name as caption) and stays
// null. False when the library does not load (nothing is shown). A second
// call after success does nothing and returns true.
bool LoadWkeEngine();
// Same, from a given library path (tests load other builds).
bool LoadWkeEngineFrom(const wchar_t* libraryPath);
// Shuts the engine down when it was loaded; the library stays loaded.
void ShutdownWkeEngine();

// Tests replace the message box to see which names were reported.
using WkeMissingReporter = void (*)(const char* name);
void SetWkeMissingReporter(WkeMissingReporter reporter);
