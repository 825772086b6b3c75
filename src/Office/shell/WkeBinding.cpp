/*
 * Loads the web engine's library and fills a table of function pointers from its exports.
 * LoadWkeEngineFrom binds into a local table, initialises the engine on the way and copies the
 * table to g_api at the end, where callers reach it through Wke(). ShutdownWkeEngine calls through
 * the same table. The globals have no lock, so loading and shutdown must not run at the same time.
 */
#include "Office/shell/WkeBinding.h"

#include "foundation/DebugLog.h"

namespace {

WkeApi g_api;
bool g_loaded = false;
// Kept apart from g_loaded because shutdown clears this one only: the library and the table stay
// in place.
bool g_initialised = false;
WkeMissingReporter g_reporter = nullptr;

// Without a reporter each missing name brings up its own message box, with the name as its title,
// and binding waits until the box is closed.
void ReportMissing(const char* name)
{
    if (g_reporter) {
        g_reporter(name);
        return;
    }
    MessageBoxA(nullptr, "wke api not found", name, MB_OK);
}

// A missing export is reported and its slot keeps the value it had. Binding then goes on, so one
// missing name does not keep the others from being found.
template <typename Fn>
void Bind(HMODULE module, const char* name, Fn& slot)
{
    FARPROC proc = GetProcAddress(module, name);
    if (!proc) {
        ReportMissing(name);
        return;
    }
    // The step through void* avoids the warning some compilers give for a direct cast between
    // unlike function types.
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// A missing export gives a null slot and no report, so whoever uses the slot has to test it before
// the call.
template <typename Fn>
void BindOptional(HMODULE module, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

const WkeApi& Wke() { return g_api; }
bool IsWkeLoaded() { return g_loaded; }
// Matters only while names are being bound, so it has to be set before the engine is loaded.
void SetWkeMissingReporter(WkeMissingReporter reporter) { g_reporter = reporter; }

bool LoadWkeEngine() { return LoadWkeEngineFrom(L"wkeEx.dll"); }

// Touches none of the globals, not even the reporter, so the preload thread can run it beside the
// UI thread. False when the library lacks the entry or the entry itself returns false.
bool StartWkeEngineProcess(HMODULE module)
{
    FnWkeStartEngineProcess start = nullptr;
    BindOptional(module, "wkeStartEngineProcess", start);
    return start && start();
}

bool LoadWkeEngineFrom(const wchar_t* libraryPath)
{
    // The first successful load wins: a later call returns true whatever path it names. After a
    // failed load g_loaded is still false, so another try is possible.
    if (g_loaded) return true;
    // Never freed: views and callbacks may live until the process ends.
    HMODULE module = LoadLibraryW(libraryPath);
    if (!module) {
        qb::DebugLog(L"wke: %ls not loaded (%lu)", libraryPath, GetLastError());
        return false;
    }
    // Filled locally, because the message box for a missing name runs a message loop; code called
    // from there still sees the old table and not one half bound.
    WkeApi api;
    Bind(module, "wkeInitializeEx", api.wkeInitializeEx);
    // Initialises as soon as this one entry is found, before the others are looked up. Without it
    // the rest is still bound, but shutdown will have nothing to undo.
    if (api.wkeInitializeEx) {
        api.wkeInitializeEx(nullptr);
        g_initialised = true;
    }
    Bind(module, "wkeShutdown", api.wkeShutdown);
    Bind(module, "wkeSetTrustedOrigins", api.wkeSetTrustedOrigins);
    Bind(module, "wkeCreateWebView", api.wkeCreateWebView);
    Bind(module, "wkeDestroyWebView", api.wkeDestroyWebView);
    Bind(module, "wkeSetUserAgent", api.wkeSetUserAgent);
    Bind(module, "wkeOnTitleChanged", api.wkeOnTitleChanged);
    Bind(module, "wkeOnURLChanged", api.wkeOnURLChanged);
    Bind(module, "wkeOnLoadingFinish", api.wkeOnLoadingFinish);
    Bind(module, "wkeOnNavigation", api.wkeOnNavigation);
    Bind(module, "wkeOnPaintUpdated", api.wkeOnPaintUpdated);
    Bind(module, "wkeLoadURLW", api.wkeLoadURLW);
    Bind(module, "wkeResize", api.wkeResize);
    Bind(module, "wkeGetViewDC", api.wkeGetViewDC);
    Bind(module, "wkeFireMouseEvent", api.wkeFireMouseEvent);
    Bind(module, "wkeFireMouseWheelEvent", api.wkeFireMouseWheelEvent);
    Bind(module, "wkeFireKeyDownEvent", api.wkeFireKeyDownEvent);
    Bind(module, "wkeFireKeyUpEvent", api.wkeFireKeyUpEvent);
    Bind(module, "wkeFireKeyPressEvent", api.wkeFireKeyPressEvent);
    Bind(module, "wkeSetFocus", api.wkeSetFocus);
    Bind(module, "wkeKillFocus", api.wkeKillFocus);
    Bind(module, "wkeGetCaretRect", api.wkeGetCaretRect);
    Bind(module, "wkeGetCursorInfoType", api.wkeGetCursorInfoType);
    Bind(module, "wkeRunJSW", api.wkeRunJSW);
    Bind(module, "wkeGetStringW", api.wkeGetStringW);
    Bind(module, "jsBindFunction", api.jsBindFunction);
    Bind(module, "jsArg", api.jsArg);
    Bind(module, "jsToString", api.jsToString);
    Bind(module, "jsToStringW", api.jsToStringW);
    Bind(module, "jsStringW", api.jsStringW);
    Bind(module, "jsUndefined", api.jsUndefined);
    Bind(module, "jsGetWebView", api.jsGetWebView);
    // From here on a name may be absent without a report.
    BindOptional(module, "wkePostJSW", api.wkePostJSW);
    BindOptional(module, "wkeOnCursorChanged", api.wkeOnCursorChanged);
    BindOptional(module, "wkeOnCaretChanged", api.wkeOnCaretChanged);
    BindOptional(module, "wkeOnSelectPopup", api.wkeOnSelectPopup);
    BindOptional(module, "wkeSelectPopupAnswer", api.wkeSelectPopupAnswer);
    BindOptional(module, "wkeOnContextMenu", api.wkeOnContextMenu);
    BindOptional(module, "wkeEditorCopy", api.wkeEditorCopy);
    BindOptional(module, "wkeEditorCut", api.wkeEditorCut);
    BindOptional(module, "wkeEditorPaste", api.wkeEditorPaste);
    BindOptional(module, "wkeEditorSelectAll", api.wkeEditorSelectAll);
    BindOptional(module, "wkeOnDownload", api.wkeOnDownload);
    BindOptional(module, "wkeOnFileChooser", api.wkeOnFileChooser);
    BindOptional(module, "wkeSetFileChooserFiles", api.wkeSetFileChooserFiles);
    BindOptional(module, "wkeOnJSDialog", api.wkeOnJSDialog);
    BindOptional(module, "wkeAnswerJSDialog", api.wkeAnswerJSDialog);
    BindOptional(module, "wkeOnNewWindow", api.wkeOnNewWindow);
    BindOptional(module, "wkeAskToClose", api.wkeAskToClose);
    BindOptional(module, "wkeReload", api.wkeReload);
    BindOptional(module, "wkeSetDeviceScaleFactor", api.wkeSetDeviceScaleFactor);
    BindOptional(module, "wkeSetZoomFactor", api.wkeSetZoomFactor);
    BindOptional(module, "wkeGetZoomFactor", api.wkeGetZoomFactor);
    BindOptional(module, "wkeGoBack", api.wkeGoBack);
    BindOptional(module, "wkeGoForward", api.wkeGoForward);
    BindOptional(module, "wkeFireMouseHWheelEvent", api.wkeFireMouseHWheelEvent);
    BindOptional(module, "wkeSetComposition", api.wkeSetComposition);
    BindOptional(module, "wkeCommitComposition", api.wkeCommitComposition);
    BindOptional(module, "wkeCancelComposition", api.wkeCancelComposition);
    BindOptional(module, "wkeOnTooltipChanged", api.wkeOnTooltipChanged);
    BindOptional(module, "wkeEnableAccessibility", api.wkeEnableAccessibility);
    BindOptional(module, "wkeAXDoDefaultAction", api.wkeAXDoDefaultAction);
    BindOptional(module, "wkeAXFocus", api.wkeAXFocus);
    BindOptional(module, "wkeAXSetValue", api.wkeAXSetValue);
    g_api = api;
    // Says that the library is in and every name was tried, not that every slot is filled: missing
    // names do not make the load fail.
    g_loaded = true;
    return true;
}

void ShutdownWkeEngine()
{
    // Runs only after a successful initialisation; clearing the flag below makes a second call do
    // nothing.
    if (g_loaded && g_initialised && g_api.wkeShutdown) g_api.wkeShutdown();
    g_initialised = false;
}
