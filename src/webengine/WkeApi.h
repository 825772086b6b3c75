#pragma once
// The C interface of our web engine library "wkeEx.dll". The program loads the
// library at run time and binds every operation by name with GetProcAddress;
// the typedefs below (Fn...) are the pointer types to bind them with.
//
// Every operation and every callback uses the C calling convention, and the
// library exports the bare names (no decoration) in 32-bit and 64-bit builds.
// The engine is single-threaded: initialise it and make every call on one
// thread (the UI thread); callbacks arrive on that thread from the engine's
// own message window, so that thread must pump messages.
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WKE_CALL __cdecl

typedef struct WkeViewObject* wkeWebView;    // one off-screen view
typedef struct WkeStringObject* wkeString;   // a text handed to a callback; valid during the callback
typedef struct WkeCallFrame* jsExecState;    // one native call from a page; valid during the call
typedef long long jsValue;                   // a script value (number, boolean, string, null, undefined)

typedef struct wkeSettings {
    unsigned size;  // sizeof(wkeSettings); reserved for later settings
} wkeSettings;

typedef struct wkeRect {
    int x;
    int y;
    int w;
    int h;
} wkeRect;

typedef enum wkeNavigationType {
    WKE_NAVIGATION_TYPE_LINKCLICK = 0,
    WKE_NAVIGATION_TYPE_FORMSUBMITTE = 1,
    WKE_NAVIGATION_TYPE_BACKFORWARD = 2,
    WKE_NAVIGATION_TYPE_RELOAD = 3,
    WKE_NAVIGATION_TYPE_FORMRESUBMIT = 4,
    WKE_NAVIGATION_TYPE_OTHER = 5
} wkeNavigationType;

typedef enum wkeLoadingResult {
    WKE_LOADING_SUCCEEDED = 0,
    WKE_LOADING_FAILED = 1,
    WKE_LOADING_CANCELED = 2
} wkeLoadingResult;

typedef enum jsType {
    JSTYPE_NUMBER = 0,
    JSTYPE_STRING = 1,
    JSTYPE_BOOLEAN = 2,
    JSTYPE_OBJECT = 3,
    JSTYPE_FUNCTION = 4,
    JSTYPE_UNDEFINED = 5,
    JSTYPE_NULL = 6
} jsType;

// Cursor type numbers answered by wkeGetCursorInfoType.
enum {
    WKE_CURSOR_POINTER = 0,
    WKE_CURSOR_HAND = 2,
    WKE_CURSOR_IBEAM = 3
};

typedef void (WKE_CALL* wkeTitleChangedCallback)(wkeWebView view, void* param, const wkeString title);
typedef void (WKE_CALL* wkeURLChangedCallback)(wkeWebView view, void* param, const wkeString url);
typedef void (WKE_CALL* wkeLoadingFinishCallback)(wkeWebView view, void* param, const wkeString url,
                                                  wkeLoadingResult result, const wkeString failedReason);
typedef bool (WKE_CALL* wkeNavigationCallback)(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
typedef void (WKE_CALL* wkePaintUpdatedCallback)(wkeWebView view, void* param, const HDC hdc, int x, int y, int cx,
                                                 int cy);
// The page's cursor or caret changed after the host last asked: the host shows
// the new one (the cursor under the pointer, the input method's windows at
// the caret). The rectangle is valid during the callback.
typedef void (WKE_CALL* wkeCursorChangedCallback)(wkeWebView view, void* param, int cursorType);
typedef void (WKE_CALL* wkeCaretChangedCallback)(wkeWebView view, void* param, const wkeRect* caret);
typedef jsValue (WKE_CALL* jsNativeFunction)(jsExecState es);

// Engine
void WKE_CALL wkeInitializeEx(const wkeSettings* settings);  // settings may be null
void WKE_CALL wkeShutdown(void);
unsigned WKE_CALL wkeVersion(void);
// Starts the browser engine's process on the calling thread, which may be any
// thread, before wkeInitializeEx: a program that calls it from a thread of its
// own while it builds its window gets its first page sooner. wkeInitializeEx
// then connects to that process. False when the engine did not start, or was
// started already (by this call or by wkeInitializeEx).
bool WKE_CALL wkeStartEngineProcess(void);
// Names the web origins ("https://host[:port]"; a full address counts as its
// origin) whose top-level pages may call the bound functions; replaces the
// list given before. Until it is called no web page may: only documents the
// program loaded itself without a web address (wkeLoadHTMLW, about:, file:).
// Pages of other origins, frames and workers never reach the functions.
// Returns false, and trusts no web page, when an entry is not an http or
// https origin; false, changing nothing, when the engine is not initialised
// on this thread.
bool WKE_CALL wkeSetTrustedOrigins(const wchar_t* const* origins, int count);

// Views
wkeWebView WKE_CALL wkeCreateWebView(void);
void WKE_CALL wkeDestroyWebView(wkeWebView view);
void WKE_CALL wkeSetUserAgent(wkeWebView view, const char* userAgent);  // UTF-8
void WKE_CALL wkeLoadURLW(wkeWebView view, const wchar_t* url);
void WKE_CALL wkeLoadURL(wkeWebView view, const char* url);  // UTF-8
void WKE_CALL wkeLoadHTMLW(wkeWebView view, const wchar_t* html);
void WKE_CALL wkeReload(wkeWebView view);
void WKE_CALL wkeStopLoading(wkeWebView view);
bool WKE_CALL wkeIsLoading(wkeWebView view);
const wchar_t* WKE_CALL wkeGetURLW(wkeWebView view);          // valid until the view changes
const wchar_t* WKE_CALL wkeGetTitleW(wkeWebView view);        // valid until the view changes
void WKE_CALL wkeResize(wkeWebView view, int width, int height);
int WKE_CALL wkeGetWidth(wkeWebView view);
int WKE_CALL wkeGetHeight(wkeWebView view);
HDC WKE_CALL wkeGetViewDC(wkeWebView view);

// Events
void WKE_CALL wkeOnTitleChanged(wkeWebView view, wkeTitleChangedCallback callback, void* param);
void WKE_CALL wkeOnURLChanged(wkeWebView view, wkeURLChangedCallback callback, void* param);
void WKE_CALL wkeOnLoadingFinish(wkeWebView view, wkeLoadingFinishCallback callback, void* param);
void WKE_CALL wkeOnNavigation(wkeWebView view, wkeNavigationCallback callback, void* param);
void WKE_CALL wkeOnPaintUpdated(wkeWebView view, wkePaintUpdatedCallback callback, void* param);
void WKE_CALL wkeOnCursorChanged(wkeWebView view, wkeCursorChangedCallback callback, void* param);
void WKE_CALL wkeOnCaretChanged(wkeWebView view, wkeCaretChangedCallback callback, void* param);
const wchar_t* WKE_CALL wkeGetStringW(const wkeString text);
const char* WKE_CALL wkeGetString(const wkeString text);  // UTF-8

// Input
bool WKE_CALL wkeFireMouseEvent(wkeWebView view, unsigned message, int x, int y, unsigned flags);
bool WKE_CALL wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned flags);
bool WKE_CALL wkeFireKeyDownEvent(wkeWebView view, unsigned virtualKey, unsigned flags, bool systemKey);
bool WKE_CALL wkeFireKeyUpEvent(wkeWebView view, unsigned virtualKey, unsigned flags, bool systemKey);
bool WKE_CALL wkeFireKeyPressEvent(wkeWebView view, unsigned charCode, unsigned flags, bool systemKey);
void WKE_CALL wkeSetFocus(wkeWebView view);
void WKE_CALL wkeKillFocus(wkeWebView view);
// The caret and cursor the page last told, at once; a page that is slow or
// stuck never holds the caller up. Later changes come through
// wkeOnCaretChanged and wkeOnCursorChanged.
wkeRect WKE_CALL wkeGetCaretRect(wkeWebView view);
int WKE_CALL wkeGetCursorInfoType(wkeWebView view);

// Script
// Runs a script in the page and returns its result when the page gives it
// within half a second; otherwise (and at once for a page that has left an
// answer owed for a while) undefined, and the script still runs in turn.
jsValue WKE_CALL wkeRunJSW(wkeWebView view, const wchar_t* script);
jsValue WKE_CALL wkeRunJS(wkeWebView view, const char* script);  // UTF-8
// Runs a script in the page in turn with the others, waiting for nothing.
void WKE_CALL wkePostJSW(wkeWebView view, const wchar_t* script);
void WKE_CALL jsBindFunction(const char* name, jsNativeFunction fn, unsigned argCount);
int WKE_CALL jsArgCount(jsExecState es);
jsType WKE_CALL jsArgType(jsExecState es, int index);
jsValue WKE_CALL jsArg(jsExecState es, int index);
jsType WKE_CALL jsTypeOf(jsValue value);
bool WKE_CALL jsIsNumber(jsValue value);
bool WKE_CALL jsIsString(jsValue value);
bool WKE_CALL jsIsBoolean(jsValue value);
bool WKE_CALL jsIsUndefined(jsValue value);
bool WKE_CALL jsIsNull(jsValue value);
int WKE_CALL jsToInt(jsExecState es, jsValue value);
double WKE_CALL jsToDouble(jsExecState es, jsValue value);
bool WKE_CALL jsToBoolean(jsExecState es, jsValue value);
const char* WKE_CALL jsToString(jsExecState es, jsValue value);      // UTF-8, valid during the call
const wchar_t* WKE_CALL jsToStringW(jsExecState es, jsValue value);  // valid during the call
jsValue WKE_CALL jsInt(int value);
jsValue WKE_CALL jsDouble(double value);
jsValue WKE_CALL jsBoolean(bool value);
jsValue WKE_CALL jsUndefined(void);
jsValue WKE_CALL jsNull(void);
jsValue WKE_CALL jsString(jsExecState es, const char* text);      // UTF-8
jsValue WKE_CALL jsStringW(jsExecState es, const wchar_t* text);
wkeWebView WKE_CALL jsGetWebView(jsExecState es);

// Test operations: not used by the program.
//
// Calls the global function `name` in the view's page as the page's own script
// would, with `arguments` written as script literals ("\"data\", 12, undefined"),
// and waits for the result up to 10 s, serving the page's calls meanwhile.
// Returns the result's jsType, or a negative code: -1 bad view or name,
// -2 no such function, -3 the arguments do not parse, -4 the result text does
// not fit `capacity` (wide characters with the terminating zero; *length then
// holds the length needed). The result's text (a string's characters, a
// number's or boolean's script text, empty for undefined and null) goes to
// `result`; `length` (optional) gets its length.
int WKE_CALL wkeTestCallGlobalFunction(wkeWebView view, const wchar_t* name, const wchar_t* arguments,
                                       wchar_t* result, int capacity, int* length);
// The view's activity record (scripts run, calls, input, loads) as a UTF-8
// JSON array. Returns the length of the text without its zero; when that does
// not fit `capacity`, nothing is written and the length is still returned.
// -1 for a bad view.
int WKE_CALL wkeTestGetRecord(wkeWebView view, char* buffer, int capacity);

// Pop-ups the engine would draw outside the page image, and the clipboard.
//
// A person opened a drop-down list (a <select>) in the page: the host shows
// the items below `box` and answers with wkeSelectPopupAnswer. The structure
// and its texts are valid during the callback.
typedef struct wkeSelectPopup {
    unsigned size;               // sizeof(wkeSelectPopup)
    int id;                      // names this list in the answer
    wkeRect box;                 // the element, in view coordinates (pixels of the view's image)
    int selected;                // the option chosen now, or -1
    int count;                   // options (at least 1)
    const wchar_t* const* texts; // each option's text
    const int* disabled;         // each option: 1 when it cannot be chosen
} wkeSelectPopup;
typedef void (WKE_CALL* wkeSelectPopupCallback)(wkeWebView view, void* param, const wkeSelectPopup* popup);
void WKE_CALL wkeOnSelectPopup(wkeWebView view, wkeSelectPopupCallback callback, void* param);
// Chooses option `index` of list `id` as a person would (the page sees its
// value change with input and change events), or closes the list without a
// choice for -1. Waits for nothing. False when `id` is not the open list.
bool WKE_CALL wkeSelectPopupAnswer(wkeWebView view, int id, int index);

// A person asked for the context menu at (x, y) (view coordinates) and the
// page showed none of its own. The structure and its text are valid during
// the callback.
typedef struct wkeContextMenu {
    unsigned size;          // sizeof(wkeContextMenu)
    int x;
    int y;
    const wchar_t* linkUrl; // the absolute address of the link there, or ""
    int editable;           // the place takes text
    int hasSelection;       // some text is selected
} wkeContextMenu;
typedef void (WKE_CALL* wkeContextMenuCallback)(wkeWebView view, void* param, const wkeContextMenu* menu);
void WKE_CALL wkeOnContextMenu(wkeWebView view, wkeContextMenuCallback callback, void* param);
// Editing with the Windows clipboard: copy puts the page's selected text on
// it (CF_UNICODETEXT) once the page has told it, cut also deletes it, paste
// inserts the clipboard's text at the caret, select all selects the focused
// field's or the page's content. They wait for nothing; false for a view
// without a page.
bool WKE_CALL wkeEditorCopy(wkeWebView view);
bool WKE_CALL wkeEditorCut(wkeWebView view);
bool WKE_CALL wkeEditorPaste(wkeWebView view);
bool WKE_CALL wkeEditorSelectAll(wkeWebView view);

// Files and downloads
// A document the page would download (an attachment, or a type the engine
// does not show) is never saved by the engine: the program hears its address
// (to hand it to the user's browser) and the load ends as cancelled.
typedef void (WKE_CALL* wkeDownloadCallback)(wkeWebView view, void* param, const wkeString url);
void WKE_CALL wkeOnDownload(wkeWebView view, wkeDownloadCallback callback, void* param);
// A file input of the page asks for files (`multiple`: it takes several). The
// program answers with wkeSetFileChooserFiles, during the callback or later;
// without a listener the request is dropped and the input stays as it was.
typedef void (WKE_CALL* wkeFileChooserCallback)(wkeWebView view, void* param, bool multiple);
void WKE_CALL wkeOnFileChooser(wkeWebView view, wkeFileChooserCallback callback, void* param);
// Hands Windows paths to the input that asked; a count of 0 cancels and leaves
// the input unchanged. False when no input is waiting or a path is bad.
bool WKE_CALL wkeSetFileChooserFiles(wkeWebView view, const wchar_t* const* paths, int count);

// Dialogs and new windows.
//
// A page's alert, confirm, prompt, or the question a page asks before it is
// left or closed (beforeunload). The texts are valid during the callback.
// The host shows the dialog and answers later with wkeAnswerJSDialog, never
// inside the callback: the page waits meanwhile, the program does not. A
// null `dialog` says the dialog the host shows has ended without its answer
// (the page went away): the host takes it down. Without a listener the
// library answers at once as the engine does on its own (no for a
// question, leave for beforeunload).
typedef enum wkeJSDialogKind {
    WKE_JSDIALOG_ALERT = 0,
    WKE_JSDIALOG_CONFIRM = 1,
    WKE_JSDIALOG_PROMPT = 2,
    WKE_JSDIALOG_BEFOREUNLOAD = 3
} wkeJSDialogKind;
typedef struct wkeJSDialog {
    wkeJSDialogKind kind;
    const wchar_t* message;
    const wchar_t* defaultText;  // prompt's default text; empty for the others
    const wchar_t* url;          // the address of the page (or frame) that asks
} wkeJSDialog;
typedef void (WKE_CALL* wkeJSDialogCallback)(wkeWebView view, void* param, const wkeJSDialog* dialog);
void WKE_CALL wkeOnJSDialog(wkeWebView view, wkeJSDialogCallback callback, void* param);
// Answers the dialog the view's page shows: OK (accept) or Cancel, and the
// text typed into a prompt (may be null). False when no dialog is waiting.
bool WKE_CALL wkeAnswerJSDialog(wkeWebView view, bool accept, const wchar_t* text);
// A page asked for a new window (target="_blank", window.open, Shift+click).
// The engine's new page is closed by the library; the host hears the address
// and whether the page that asked is a trusted one (a top-level document of a
// trusted origin, or the program's own), and shows the address where it
// likes. Windows that an untrusted page opens without a click are blocked
// and not told. Without a listener the window is only closed.
typedef void (WKE_CALL* wkeNewWindowCallback)(wkeWebView view, void* param, const wkeString url, bool trustedOpener);
void WKE_CALL wkeOnNewWindow(wkeWebView view, wkeNewWindowCallback callback, void* param);
// Asks the view's page whether it may close, running its beforeunload
// handler (which may open a WKE_JSDIALOG_BEFOREUNLOAD dialog). The callback
// comes once, later: true when the page has closed (or did not answer within
// two seconds: it is closed then), false when the person chose to stay. The
// view stays until the host destroys it. False, and no callback, when the
// view cannot be asked (a bad view, or the engine is not initialised).
typedef void (WKE_CALL* wkeCloseAnswerCallback)(wkeWebView view, void* param, bool mayClose);
bool WKE_CALL wkeAskToClose(wkeWebView view, wkeCloseAnswerCallback callback, void* param);
// Test operation: the number of page targets the engine runs (every view's
// and any other), asked of the engine and waited for up to 5 s; -1 when it
// does not answer.
int WKE_CALL wkeTestCountPageTargets(void);

// Pointer types for run-time binding.
typedef void (WKE_CALL* FnWkeInitializeEx)(const wkeSettings*);
typedef void (WKE_CALL* FnWkeShutdown)(void);
typedef bool (WKE_CALL* FnWkeSetTrustedOrigins)(const wchar_t* const*, int);
typedef wkeWebView (WKE_CALL* FnWkeCreateWebView)(void);
typedef void (WKE_CALL* FnWkeDestroyWebView)(wkeWebView);
typedef void (WKE_CALL* FnWkeSetUserAgent)(wkeWebView, const char*);
typedef void (WKE_CALL* FnWkeOnTitleChanged)(wkeWebView, wkeTitleChangedCallback, void*);
typedef void (WKE_CALL* FnWkeOnURLChanged)(wkeWebView, wkeURLChangedCallback, void*);
typedef void (WKE_CALL* FnWkeOnLoadingFinish)(wkeWebView, wkeLoadingFinishCallback, void*);
typedef void (WKE_CALL* FnWkeOnNavigation)(wkeWebView, wkeNavigationCallback, void*);
typedef void (WKE_CALL* FnWkeOnPaintUpdated)(wkeWebView, wkePaintUpdatedCallback, void*);
typedef void (WKE_CALL* FnWkeLoadURLW)(wkeWebView, const wchar_t*);
typedef void (WKE_CALL* FnWkeResize)(wkeWebView, int, int);
typedef HDC (WKE_CALL* FnWkeGetViewDC)(wkeWebView);
typedef bool (WKE_CALL* FnWkeFireMouseEvent)(wkeWebView, unsigned, int, int, unsigned);
typedef bool (WKE_CALL* FnWkeFireMouseWheelEvent)(wkeWebView, int, int, int, unsigned);
typedef bool (WKE_CALL* FnWkeFireKeyEvent)(wkeWebView, unsigned, unsigned, bool);
typedef void (WKE_CALL* FnWkeSetFocus)(wkeWebView);
typedef void (WKE_CALL* FnWkeKillFocus)(wkeWebView);
typedef wkeRect (WKE_CALL* FnWkeGetCaretRect)(wkeWebView);
typedef int (WKE_CALL* FnWkeGetCursorInfoType)(wkeWebView);
typedef jsValue (WKE_CALL* FnWkeRunJSW)(wkeWebView, const wchar_t*);
typedef void (WKE_CALL* FnWkePostJSW)(wkeWebView, const wchar_t*);
typedef void (WKE_CALL* FnWkeOnCursorChanged)(wkeWebView, wkeCursorChangedCallback, void*);
typedef void (WKE_CALL* FnWkeOnCaretChanged)(wkeWebView, wkeCaretChangedCallback, void*);
typedef const wchar_t* (WKE_CALL* FnWkeGetStringW)(const wkeString);
typedef void (WKE_CALL* FnJsBindFunction)(const char*, jsNativeFunction, unsigned);
typedef jsValue (WKE_CALL* FnJsArg)(jsExecState, int);
typedef const char* (WKE_CALL* FnJsToString)(jsExecState, jsValue);
typedef const wchar_t* (WKE_CALL* FnJsToStringW)(jsExecState, jsValue);
typedef jsValue (WKE_CALL* FnJsStringW)(jsExecState, const wchar_t*);
typedef jsValue (WKE_CALL* FnJsUndefined)(void);
typedef wkeWebView (WKE_CALL* FnJsGetWebView)(jsExecState);
typedef int (WKE_CALL* FnWkeTestCallGlobalFunction)(wkeWebView, const wchar_t*, const wchar_t*, wchar_t*, int, int*);
typedef int (WKE_CALL* FnWkeTestGetRecord)(wkeWebView, char*, int);
typedef void (WKE_CALL* FnWkeOnDownload)(wkeWebView, wkeDownloadCallback, void*);
typedef void (WKE_CALL* FnWkeOnFileChooser)(wkeWebView, wkeFileChooserCallback, void*);
typedef bool (WKE_CALL* FnWkeSetFileChooserFiles)(wkeWebView, const wchar_t* const*, int);

typedef void (WKE_CALL* FnWkeOnSelectPopup)(wkeWebView, wkeSelectPopupCallback, void*);
typedef bool (WKE_CALL* FnWkeSelectPopupAnswer)(wkeWebView, int, int);
typedef void (WKE_CALL* FnWkeOnContextMenu)(wkeWebView, wkeContextMenuCallback, void*);
typedef bool (WKE_CALL* FnWkeEditorCommand)(wkeWebView);

typedef void (WKE_CALL* FnWkeOnJSDialog)(wkeWebView, wkeJSDialogCallback, void*);
typedef bool (WKE_CALL* FnWkeAnswerJSDialog)(wkeWebView, bool, const wchar_t*);
typedef void (WKE_CALL* FnWkeOnNewWindow)(wkeWebView, wkeNewWindowCallback, void*);
typedef bool (WKE_CALL* FnWkeAskToClose)(wkeWebView, wkeCloseAnswerCallback, void*);
typedef int (WKE_CALL* FnWkeTestCountPageTargets)(void);
typedef bool (WKE_CALL* FnWkeStartEngineProcess)(void);


// Scale, zoom, history and the input method (added after the test operations).
//
// A view's size, the positions of its input and its caret rectangle are in
// physical pixels. The page is laid out at that size divided by the device
// scale factor (the window's scale: 1.5 at 150 %) times the zoom factor, and
// drawn at physical pixels, so it is as sharp and as large as the window
// around it. Factors outside 0.25..5 are refused (false); a change redraws.
bool WKE_CALL wkeSetDeviceScaleFactor(wkeWebView view, float factor);
float WKE_CALL wkeGetDeviceScaleFactor(wkeWebView view);  // 1 for a bad view
bool WKE_CALL wkeSetZoomFactor(wkeWebView view, float factor);
float WKE_CALL wkeGetZoomFactor(wkeWebView view);  // 1 for a bad view
// Back and forward in the view's history; nothing when there is no such
// entry. The navigation listener hears WKE_NAVIGATION_TYPE_BACKFORWARD.
void WKE_CALL wkeGoBack(wkeWebView view);
void WKE_CALL wkeGoForward(wkeWebView view);
// wkeFireMouseEvent also takes WM_MOUSELEAVE (the pointer left the view: the
// page's hover ends) and WM_CAPTURECHANGED (the host lost the mouse: buttons
// still held in the page come up where the pointer was last).
// The horizontal wheel (WM_MOUSEHWHEEL): a positive delta scrolls right.
bool WKE_CALL wkeFireMouseHWheelEvent(wkeWebView view, int x, int y, int delta, unsigned flags);
// The input method's composition, shown inline in the page's focused field:
// the text being composed with its selection (UTF-16 offsets, clamped to the
// text; start = end is a caret), the committed text (inserted once, replacing
// the composition), or the composition taken away. An empty composition text
// cancels it, as an empty committed text does.
void WKE_CALL wkeSetComposition(wkeWebView view, const wchar_t* text, int selectionStart, int selectionEnd);
void WKE_CALL wkeCommitComposition(wkeWebView view, const wchar_t* text);
void WKE_CALL wkeCancelComposition(wkeWebView view);
// The `title` of the page's element under the pointer changed (empty when
// there is none, or when the pointer left: wkeFireMouseEvent with
// WM_MOUSELEAVE). The text is valid during the callback.
typedef void (WKE_CALL* wkeTooltipChangedCallback)(wkeWebView view, void* param, const wchar_t* text);
void WKE_CALL wkeOnTooltipChanged(wkeWebView view, wkeTooltipChangedCallback callback, void* param);

typedef bool (WKE_CALL* FnWkeSetFactor)(wkeWebView, float);
typedef float (WKE_CALL* FnWkeGetFactor)(wkeWebView);
typedef void (WKE_CALL* FnWkeViewAction)(wkeWebView);
typedef void (WKE_CALL* FnWkeSetComposition)(wkeWebView, const wchar_t*, int, int);
typedef void (WKE_CALL* FnWkeCommitComposition)(wkeWebView, const wchar_t*);
typedef void (WKE_CALL* FnWkeOnTooltipChanged)(wkeWebView, wkeTooltipChangedCallback, void*);

// The page's accessibility tree, for screen readers (added after the input method).
//
// Nothing is asked of the engine until a host turns it on for a view; from
// then on the callback hears the tree of the view's shown page whenever it
// changed (new content, focus, a field's text, states) a little after the
// change, and again when the page scrolled (the places move). The tree and its
// texts are valid during the callback. A null callback turns it off.
enum {
    WKE_AX_STATE_FOCUSABLE = 0x1,
    WKE_AX_STATE_FOCUSED = 0x2,
    WKE_AX_STATE_CHECKED = 0x4,
    WKE_AX_STATE_MIXED = 0x8,
    WKE_AX_STATE_DISABLED = 0x10,
    WKE_AX_STATE_READONLY = 0x20,
    WKE_AX_STATE_SELECTED = 0x40,
    WKE_AX_STATE_SELECTABLE = 0x80,
    WKE_AX_STATE_EDITABLE = 0x100,
    WKE_AX_STATE_EXPANDED = 0x200,
    WKE_AX_STATE_COLLAPSED = 0x400,
    WKE_AX_STATE_RANGE = 0x800,     // rangeValue, rangeMin and rangeMax hold a range's value
    WKE_AX_STATE_MULTILINE = 0x1000,
    WKE_AX_STATE_REQUIRED = 0x2000,
    WKE_AX_STATE_BUSY = 0x4000,
    WKE_AX_STATE_HASPOPUP = 0x8000,
    WKE_AX_STATE_LINKED = 0x10000   // it has an address to go to
};
typedef struct wkeAXNode {
    int id;                   // the engine's id for the node, kept while the node lives (never 0)
    int parent;               // index of the parent; -1 for the page itself, which is node 0
    const wchar_t* role;      // the engine's role ("link", "button", "heading", "StaticText", ...)
    const wchar_t* name;
    const wchar_t* value;     // a field's text, a list's chosen item, a range's value
    const wchar_t* description;
    int level;                // a heading's level, else 0
    unsigned states;          // WKE_AX_STATE_*
    wkeRect bounds;           // in view coordinates; width or height 0: not laid out
    double rangeValue, rangeMin, rangeMax;
} wkeAXNode;
typedef struct wkeAXTree {
    unsigned size;            // sizeof(wkeAXTree)
    int count;
    const wkeAXNode* nodes;   // a parent before its children, children in order
} wkeAXTree;
typedef void (WKE_CALL* wkeAccessibilityCallback)(wkeWebView view, void* param, const wkeAXTree* tree);
// False for a bad view.
bool WKE_CALL wkeEnableAccessibility(wkeWebView view, wkeAccessibilityCallback callback, void* param);
// A node of the tree last told: its default action (a click, as a person's
// would reach the page), the page's focus moved to it, or its text replaced
// as if typed (only a field the page lets the person edit). They wait for
// nothing; false when the node is not in that tree or cannot do it.
bool WKE_CALL wkeAXDoDefaultAction(wkeWebView view, int nodeId);
bool WKE_CALL wkeAXFocus(wkeWebView view, int nodeId);
bool WKE_CALL wkeAXSetValue(wkeWebView view, int nodeId, const wchar_t* text);

typedef bool (WKE_CALL* FnWkeEnableAccessibility)(wkeWebView, wkeAccessibilityCallback, void*);
typedef bool (WKE_CALL* FnWkeAXNodeAction)(wkeWebView, int);
typedef bool (WKE_CALL* FnWkeAXSetValue)(wkeWebView, int, const wchar_t*);

#ifdef __cplusplus
}
#endif
