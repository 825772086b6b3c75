#pragma once
// The web engine library "wkeEx.dll", loaded at run time: the C interface the
// program relies on and the process-wide table of its bound operations.
// Every operation uses the C calling convention and is exported undecorated.
// The engine's types and operation pointer types come from the engine's own
// header, so the library and the program cannot drift apart.
#include "webengine/WkeApi.h"

// One pointer per operation; null until bound (or when the library lacks it).
struct WkeApi {
    FnWkeInitializeEx wkeInitializeEx = nullptr;
    FnWkeShutdown wkeShutdown = nullptr;
    FnWkeSetTrustedOrigins wkeSetTrustedOrigins = nullptr;
    FnWkeCreateWebView wkeCreateWebView = nullptr;
    FnWkeDestroyWebView wkeDestroyWebView = nullptr;
    FnWkeSetUserAgent wkeSetUserAgent = nullptr;
    FnWkeOnTitleChanged wkeOnTitleChanged = nullptr;
    FnWkeOnURLChanged wkeOnURLChanged = nullptr;
    FnWkeOnLoadingFinish wkeOnLoadingFinish = nullptr;
    FnWkeOnNavigation wkeOnNavigation = nullptr;
    FnWkeOnPaintUpdated wkeOnPaintUpdated = nullptr;
    FnWkeLoadURLW wkeLoadURLW = nullptr;
    FnWkeResize wkeResize = nullptr;
    FnWkeGetViewDC wkeGetViewDC = nullptr;
    FnWkeFireMouseEvent wkeFireMouseEvent = nullptr;
    FnWkeFireMouseWheelEvent wkeFireMouseWheelEvent = nullptr;
    FnWkeFireKeyEvent wkeFireKeyDownEvent = nullptr;
    FnWkeFireKeyEvent wkeFireKeyUpEvent = nullptr;
    FnWkeFireKeyEvent wkeFireKeyPressEvent = nullptr;
    FnWkeSetFocus wkeSetFocus = nullptr;
    FnWkeKillFocus wkeKillFocus = nullptr;
    FnWkeGetCaretRect wkeGetCaretRect = nullptr;
    FnWkeGetCursorInfoType wkeGetCursorInfoType = nullptr;
    FnWkeRunJSW wkeRunJSW = nullptr;
    FnWkeGetStringW wkeGetStringW = nullptr;
    FnJsBindFunction jsBindFunction = nullptr;
    FnJsArg jsArg = nullptr;
    FnJsToString jsToString = nullptr;
    FnJsToStringW jsToStringW = nullptr;
    FnJsStringW jsStringW = nullptr;
    FnJsUndefined jsUndefined = nullptr;
    FnJsGetWebView jsGetWebView = nullptr;
    // Our library's additions, looked up without a report: a library without
    // them still works (scripts then go through wkeRunJSW, and the cursor and
    // caret show what the engine answered when asked; downloads and file
    // inputs are then left to the engine, which saves and shows nothing).
    FnWkePostJSW wkePostJSW = nullptr;
    FnWkeOnCursorChanged wkeOnCursorChanged = nullptr;
    FnWkeOnCaretChanged wkeOnCaretChanged = nullptr;
    // Without these a select shows no list of ours, and the clipboard keys
    // and the context menu do nothing.
    FnWkeOnSelectPopup wkeOnSelectPopup = nullptr;
    FnWkeSelectPopupAnswer wkeSelectPopupAnswer = nullptr;
    FnWkeOnContextMenu wkeOnContextMenu = nullptr;
    FnWkeEditorCommand wkeEditorCopy = nullptr;
    FnWkeEditorCommand wkeEditorCut = nullptr;
    FnWkeEditorCommand wkeEditorPaste = nullptr;
    FnWkeEditorCommand wkeEditorSelectAll = nullptr;
    FnWkeOnDownload wkeOnDownload = nullptr;
    FnWkeOnFileChooser wkeOnFileChooser = nullptr;
    FnWkeSetFileChooserFiles wkeSetFileChooserFiles = nullptr;
    // Dialogs, new windows and the question before a tab closes; without
    // them dialogs are answered by the library and tabs close at once.
    FnWkeOnJSDialog wkeOnJSDialog = nullptr;
    FnWkeAnswerJSDialog wkeAnswerJSDialog = nullptr;
    FnWkeOnNewWindow wkeOnNewWindow = nullptr;
    FnWkeAskToClose wkeAskToClose = nullptr;
    // What a tab does for a person (scale, zoom, history, reload, the input
    // method inline, tooltips); without them the view does what it did before.
    FnWkeViewAction wkeReload = nullptr;
    FnWkeSetFactor wkeSetDeviceScaleFactor = nullptr;
    FnWkeSetFactor wkeSetZoomFactor = nullptr;
    FnWkeGetFactor wkeGetZoomFactor = nullptr;
    FnWkeViewAction wkeGoBack = nullptr;
    FnWkeViewAction wkeGoForward = nullptr;
    FnWkeFireMouseWheelEvent wkeFireMouseHWheelEvent = nullptr;
    FnWkeSetComposition wkeSetComposition = nullptr;
    FnWkeCommitComposition wkeCommitComposition = nullptr;
    FnWkeViewAction wkeCancelComposition = nullptr;
    FnWkeOnTooltipChanged wkeOnTooltipChanged = nullptr;
    // The page's accessibility tree; without them readers see the page as
    // one document named after its title.
    FnWkeEnableAccessibility wkeEnableAccessibility = nullptr;
    FnWkeAXNodeAction wkeAXDoDefaultAction = nullptr;
    FnWkeAXNodeAction wkeAXFocus = nullptr;
    FnWkeAXSetValue wkeAXSetValue = nullptr;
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
// Starts the engine's process from the loaded library, on the calling thread
// (any thread), before LoadWkeEngine: the binding's initialisation then
// connects to it. False when the library has no such operation or the engine
// did not start.
bool StartWkeEngineProcess(HMODULE module);
// Shuts the engine down when it was loaded; the library stays loaded.
void ShutdownWkeEngine();

// Tests replace the message box to see which names were reported.
using WkeMissingReporter = void (*)(const char* name);
void SetWkeMissingReporter(WkeMissingReporter reporter);
