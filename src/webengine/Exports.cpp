// The library's exported operations: each checks its handles, runs on the
// engine's thread only, and turns any failure into its neutral result.
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "webengine/EarlyStart.h"
#include "webengine/Engine.h"
#include "webengine/TestPort.h"
#include "webengine/WebView.h"
#include "webengine/WkeApi.h"

using qbwke::Engine;
using qbwke::Value;
using qbwke::WebView;

namespace {

// Runs `body` with a view that is alive on the engine's thread, else gives `fallback`.
template <typename R, typename F>
R WithView(wkeWebView handle, R fallback, F body)
{
    // Ready comes first, so a call on another thread never reaches the view lookup. The Entry is
    // made before the lookup and is released only after the body has returned, so a view destroyed
    // by a callback inside the body keeps its memory until then. The catch keeps C++ exceptions
    // from crossing into a caller that may not be C++.
    try {
        Engine& engine = Engine::Get();
        if (!engine.Ready()) return fallback;
        Engine::Entry entry;
        WebView* view = engine.FindView(handle);
        if (!view) return fallback;
        return body(*view);
    } catch (...) {
        return fallback;
    }
}

template <typename F>
void WithViewVoid(wkeWebView handle, F body)
{
    // WithView needs a result type, so a dummy zero stands in for both the fallback and the body's
    // result.
    WithView(handle, 0, [&](WebView& view) {
        body(view);
        return 0;
    });
}

// A view's callback and its parameter, set together.
template <typename Callback>
void SetCallback(wkeWebView handle, Callback WebView::*slot, void* WebView::*paramSlot, Callback callback, void* param)
{
    // Both members are set in one visit on the engine's thread, so the callback is not run with
    // the parameter of an earlier registration. A null callback is stored as given.
    WithViewVoid(handle, [&](WebView& view) {
        view.*slot = callback;
        view.*paramSlot = param;
    });
}

// Texts from the program are read with a bound, so an unterminated buffer
// cannot run the engine off the end of memory beyond that bound.
constexpr size_t kMaxText = 64u * 1024 * 1024;

// Fails for null and for text with no terminator within the bound, leaving `out` untouched.
// Looking one character past the bound tells a text of exactly kMaxText characters, which is
// accepted, from a longer one. The bound counts characters, so in bytes it is twice as large here
// as in ReadNarrow.
bool ReadWide(const wchar_t* text, std::wstring& out)
{
    if (!text) return false;
    size_t n = wcsnlen(text, kMaxText + 1);
    if (n > kMaxText) return false;
    out.assign(text, n);
    return true;
}

// Copies the bytes without checking their encoding; callers that need wide text convert it as
// UTF-8 afterwards.
bool ReadNarrow(const char* text, std::string& out)
{
    if (!text) return false;
    size_t n = strnlen(text, kMaxText + 1);
    if (n > kMaxText) return false;
    out.assign(text, n);
    return true;
}

// These have static storage, so a pointer handed out as a fallback stays valid with no view or
// call frame behind it.
const wchar_t kEmptyWide[] = L"";
const char kEmptyNarrow[] = "";

} // namespace

extern "C" {

// The settings are ignored, and a failure to initialise is not reported here, as there is no
// return value to carry it.
void WKE_CALL wkeInitializeEx(const wkeSettings*)
{
    try {
        Engine::Get().Initialize();
    } catch (...) {
    }
}

// Goes to EarlyStart instead of the engine object and so makes no Ready check.
bool WKE_CALL wkeStartEngineProcess(void)
{
    try {
        return qbwke::EarlyStart::Begin();
    } catch (...) {
        return false;
    }
}

void WKE_CALL wkeShutdown(void)
{
    try {
        Engine::Get().Shutdown();
    } catch (...) {
    }
}

unsigned WKE_CALL wkeVersion(void) { return 0x00010000; }

bool WKE_CALL wkeSetTrustedOrigins(const wchar_t* const* origins, int count)
{
    try {
        Engine& engine = Engine::Get();
        if (!engine.Ready()) return false;
        Engine::Entry entry;
        std::vector<std::string> entries;
        // A null list is fine when the count is zero; a negative count, or a null list with
        // entries promised, is unreadable. The loop stops at the first entry that cannot be read.
        bool readable = count >= 0 && (origins || count == 0);
        for (int i = 0; readable && i < count; ++i) {
            std::wstring text;
            readable = ReadWide(origins[i], text);
            entries.push_back(qb::WideToUtf8(text));
        }
        // A list that cannot be read trusts nothing rather than part of it.
        if (!readable) entries = {std::string()};
        // The call has to stand on the left of the &&. The other way round, an unreadable list
        // would skip it and leave the previously trusted origins in force.
        return engine.SetTrustedOrigins(entries) && readable;
    } catch (...) {
        return false;
    }
}

// There is no view to look up yet, so the checks of WithView are repeated by hand, including the
// Entry.
wkeWebView WKE_CALL wkeCreateWebView(void)
{
    try {
        Engine& engine = Engine::Get();
        if (!engine.Ready()) return nullptr;
        Engine::Entry entry;
        return engine.CreateView()->Handle();
    } catch (...) {
        return nullptr;
    }
}

// A view may be destroyed from inside one of its own callbacks: the Entry defers freeing it until
// the outermost call returns. A handle that is unknown or already destroyed is ignored.
void WKE_CALL wkeDestroyWebView(wkeWebView view)
{
    try {
        Engine& engine = Engine::Get();
        if (!engine.Ready()) return;
        Engine::Entry entry;
        if (WebView* v = engine.FindView(view)) engine.DestroyView(v);
    } catch (...) {
    }
}

// The text is read before the engine is asked anything. Null is ignored and does not reset the
// user agent.
void WKE_CALL wkeSetUserAgent(wkeWebView view, const char* userAgent)
{
    std::string text;
    if (!ReadNarrow(userAgent, text)) return;
    WithViewVoid(view, [&](WebView& v) { v.SetUserAgent(text); });
}

void WKE_CALL wkeLoadURLW(wkeWebView view, const wchar_t* url)
{
    std::wstring text;
    if (!ReadWide(url, text)) return;
    WithViewVoid(view, [&](WebView& v) { v.LoadUrl(text); });
}

void WKE_CALL wkeLoadURL(wkeWebView view, const char* url)
{
    std::string text;
    if (!ReadNarrow(url, text)) return;
    // The narrow form is taken as UTF-8 and joins the same path as wkeLoadURLW.
    WithViewVoid(view, [&](WebView& v) { v.LoadUrl(qb::Utf8ToWide(text)); });
}

void WKE_CALL wkeLoadHTMLW(wkeWebView view, const wchar_t* html)
{
    std::wstring text;
    if (!ReadWide(html, text)) return;
    WithViewVoid(view, [&](WebView& v) { v.LoadHtml(text); });
}

void WKE_CALL wkeReload(wkeWebView view)
{
    WithViewVoid(view, [&](WebView& v) { v.Reload(); });
}

void WKE_CALL wkeStopLoading(wkeWebView view)
{
    WithViewVoid(view, [&](WebView& v) { v.StopLoading(); });
}

bool WKE_CALL wkeIsLoading(wkeWebView view)
{
    return WithView(view, false, [&](WebView& v) { return v.IsLoading(); });
}

// A dead view or a call on the wrong thread gives empty text and not null, so callers can use the
// pointer unchecked.
const wchar_t* WKE_CALL wkeGetURLW(wkeWebView view)
{
    return WithView(view, kEmptyWide, [&](WebView& v) { return v.Url().c_str(); });
}

const wchar_t* WKE_CALL wkeGetTitleW(wkeWebView view)
{
    return WithView(view, kEmptyWide, [&](WebView& v) { return v.Title().c_str(); });
}

void WKE_CALL wkeResize(wkeWebView view, int width, int height)
{
    WithViewVoid(view, [&](WebView& v) { v.Resize(width, height); });
}

int WKE_CALL wkeGetWidth(wkeWebView view)
{
    return WithView(view, 0, [&](WebView& v) { return v.Width(); });
}

int WKE_CALL wkeGetHeight(wkeWebView view)
{
    return WithView(view, 0, [&](WebView& v) { return v.Height(); });
}

HDC WKE_CALL wkeGetViewDC(wkeWebView view)
{
    // The cast makes the template deduce HDC as the result type; a bare nullptr would deduce
    // nullptr_t, to which a real HDC does not convert.
    return WithView(view, static_cast<HDC>(nullptr), [&](WebView& v) { return v.ViewDc(); });
}

void WKE_CALL wkeOnTitleChanged(wkeWebView view, wkeTitleChangedCallback callback, void* param)
{
    // The two slots must belong together. Parameter slots all have the type void*, so the compiler
    // catches a callback of the wrong type but not a parameter slot taken from another callback.
    SetCallback(view, &WebView::titleChanged, &WebView::titleChangedParam, callback, param);
}

void WKE_CALL wkeOnURLChanged(wkeWebView view, wkeURLChangedCallback callback, void* param)
{
    SetCallback(view, &WebView::urlChanged, &WebView::urlChangedParam, callback, param);
}

void WKE_CALL wkeOnLoadingFinish(wkeWebView view, wkeLoadingFinishCallback callback, void* param)
{
    SetCallback(view, &WebView::loadingFinish, &WebView::loadingFinishParam, callback, param);
}

void WKE_CALL wkeOnNavigation(wkeWebView view, wkeNavigationCallback callback, void* param)
{
    SetCallback(view, &WebView::navigation, &WebView::navigationParam, callback, param);
}

void WKE_CALL wkeOnPaintUpdated(wkeWebView view, wkePaintUpdatedCallback callback, void* param)
{
    SetCallback(view, &WebView::paintUpdated, &WebView::paintUpdatedParam, callback, param);
}

void WKE_CALL wkeOnCursorChanged(wkeWebView view, wkeCursorChangedCallback callback, void* param)
{
    SetCallback(view, &WebView::cursorChanged, &WebView::cursorChangedParam, callback, param);
}

void WKE_CALL wkeOnCaretChanged(wkeWebView view, wkeCaretChangedCallback callback, void* param)
{
    SetCallback(view, &WebView::caretChanged, &WebView::caretChangedParam, callback, param);
}

const wchar_t* WKE_CALL wkeGetStringW(const wkeString text)
{
    // The pointer is only looked up in the engine's set of registered strings before it is
    // dereferenced, so a string kept after its removal reads as empty text.
    if (!text || !Engine::Get().IsString(text)) return kEmptyWide;
    return text->wide.c_str();
}

const char* WKE_CALL wkeGetString(const wkeString text)
{
    if (!text || !Engine::Get().IsString(text)) return kEmptyNarrow;
    return text->narrow.c_str();
}

bool WKE_CALL wkeFireMouseEvent(wkeWebView view, unsigned message, int x, int y, unsigned flags)
{
    return WithView(view, false, [&](WebView& v) { return v.FireMouse(message, x, y, flags); });
}

bool WKE_CALL wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned flags)
{
    return WithView(view, false, [&](WebView& v) { return v.FireWheel(x, y, delta, flags); });
}

bool WKE_CALL wkeFireKeyDownEvent(wkeWebView view, unsigned virtualKey, unsigned flags, bool systemKey)
{
    return WithView(view, false, [&](WebView& v) { return v.FireKey("down", virtualKey, flags, systemKey); });
}

bool WKE_CALL wkeFireKeyUpEvent(wkeWebView view, unsigned virtualKey, unsigned flags, bool systemKey)
{
    return WithView(view, false, [&](WebView& v) { return v.FireKey("up", virtualKey, flags, systemKey); });
}

bool WKE_CALL wkeFireKeyPressEvent(wkeWebView view, unsigned charCode, unsigned flags, bool systemKey)
{
    // Here the code is a character, whereas the down and up events pass a virtual key. FireKey
    // tells them apart by the word in its first argument.
    return WithView(view, false, [&](WebView& v) { return v.FireKey("press", charCode, flags, systemKey); });
}

void WKE_CALL wkeSetFocus(wkeWebView view)
{
    WithViewVoid(view, [&](WebView& v) { v.SetFocus(true); });
}

void WKE_CALL wkeKillFocus(wkeWebView view)
{
    WithViewVoid(view, [&](WebView& v) { v.SetFocus(false); });
}

wkeRect WKE_CALL wkeGetCaretRect(wkeWebView view)
{
    return WithView(view, wkeRect{0, 0, 0, 0}, [&](WebView& v) { return v.CaretRect(); });
}

int WKE_CALL wkeGetCursorInfoType(wkeWebView view)
{
    // The cast to int matters because the fallback fixes the result type, which would otherwise
    // become the enumeration.
    return WithView(view, static_cast<int>(WKE_CURSOR_POINTER), [&](WebView& v) { return v.CursorType(); });
}

// An unreadable script and a dead view both give undefined, which a caller cannot tell from a
// script that really yields undefined.
jsValue WKE_CALL wkeRunJSW(wkeWebView view, const wchar_t* script)
{
    std::wstring text;
    if (!ReadWide(script, text)) return qbwke::EncodeUndefined();
    return WithView(view, qbwke::EncodeUndefined(), [&](WebView& v) {
        Value result = v.RunProgramScript(text);
        return Engine::Get().Values().Encode(result);
    });
}

// Returns nothing, so the caller learns neither the script's value nor whether the view was alive;
// use wkeRunJSW where the result is needed.
void WKE_CALL wkePostJSW(wkeWebView view, const wchar_t* script)
{
    std::wstring text;
    if (!ReadWide(script, text)) return;
    WithViewVoid(view, [&](WebView& v) { v.PostProgramScript(text); });
}

jsValue WKE_CALL wkeRunJS(wkeWebView view, const char* script)
{
    std::string text;
    if (!ReadNarrow(script, text)) return qbwke::EncodeUndefined();
    std::wstring wide = qb::Utf8ToWide(text);
    // `wide` lives until the call returns, which is long enough because wkeRunJSW copies the text
    // before using it.
    return wkeRunJSW(view, wide.c_str());
}

// Makes no Ready check: bindings belong to the process, not to a view, and may be added from any
// thread. A null or empty name or a null function is ignored.
void WKE_CALL jsBindFunction(const char* name, jsNativeFunction fn, unsigned argCount)
{
    std::string text;
    if (!ReadNarrow(name, text) || text.empty() || !fn) return;
    try {
        Engine::Get().Bind(text, fn, argCount);
    } catch (...) {
    }
}

// The state is valid only while a bound function is being called. Without a matching frame the
// count is zero, the same as for a call without arguments.
int WKE_CALL jsArgCount(jsExecState es)
{
    WkeCallFrame* frame = Engine::Get().FindFrame(es);
    return frame ? static_cast<int>(frame->args.size()) : 0;
}

jsValue WKE_CALL jsArg(jsExecState es, int index)
{
    try {
        WkeCallFrame* frame = Engine::Get().FindFrame(es);
        // With two arguments, indexes 0 and 1 are valid and 2 gives undefined, as a missing
        // argument does in script. The negative test precedes the cast to an unsigned type.
        if (!frame || index < 0 || static_cast<size_t>(index) >= frame->args.size()) return qbwke::EncodeUndefined();
        return Engine::Get().Values().Encode(frame->args[index]);
    } catch (...) {
        return qbwke::EncodeUndefined();
    }
}

jsType WKE_CALL jsArgType(jsExecState es, int index)
{
    WkeCallFrame* frame = Engine::Get().FindFrame(es);
    if (!frame || index < 0 || static_cast<size_t>(index) >= frame->args.size()) return JSTYPE_UNDEFINED;
    // Reads the type from the stored argument itself, so unlike jsArg it makes no new handle.
    return qbwke::TypeOf(frame->args[index]);
}

jsType WKE_CALL jsTypeOf(jsValue value)
{
    // The handle alone tells which type it was made as, but a string's text lives in the value
    // store. Only strings therefore need the second look, where a missing one decodes to another
    // kind.
    jsType type = qbwke::TypeOfHandle(value);
    // A string whose call has ended is gone.
    if (type == JSTYPE_STRING && Engine::Get().Values().Decode(value).kind != qbwke::ValueKind::String)
        return JSTYPE_UNDEFINED;
    return type;
}

// All five tests go through jsTypeOf, so for a string whose call has ended jsIsString is false and
// jsIsUndefined is true.
bool WKE_CALL jsIsNumber(jsValue value) { return jsTypeOf(value) == JSTYPE_NUMBER; }
bool WKE_CALL jsIsString(jsValue value) { return jsTypeOf(value) == JSTYPE_STRING; }
bool WKE_CALL jsIsBoolean(jsValue value) { return jsTypeOf(value) == JSTYPE_BOOLEAN; }
bool WKE_CALL jsIsUndefined(jsValue value) { return jsTypeOf(value) == JSTYPE_UNDEFINED; }
bool WKE_CALL jsIsNull(jsValue value) { return jsTypeOf(value) == JSTYPE_NULL; }

// The state is not used, so a number handle can be read without a call frame; jsToString, by
// contrast, needs one to hold its text.
double WKE_CALL jsToDouble(jsExecState, jsValue value)
{
    return qbwke::ToNumber(Engine::Get().Values().Decode(value));
}

int WKE_CALL jsToInt(jsExecState es, jsValue value)
{
    // Converting a double outside the int range is undefined in C++, so the limits are handled
    // before the cast: 3000000000 gives 2147483647. NaN needs its own test because it compares
    // false with both limits and would reach the cast. Other values lose their fraction towards
    // zero, so -2.7 gives -2.
    double d = jsToDouble(es, value);
    if (!(d == d)) return 0;  // NaN
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(d);
}

bool WKE_CALL jsToBoolean(jsExecState, jsValue value)
{
    return qbwke::ToBoolean(Engine::Get().Values().Decode(value));
}

const char* WKE_CALL jsToString(jsExecState es, jsValue value)
{
    try {
        WkeCallFrame* frame = Engine::Get().FindFrame(es);
        if (!frame) return kEmptyNarrow;
        // The frame owns the text, and the pointer is good until the bound function's call ends.
        // The container is a deque because push_back there leaves existing elements in place; a
        // growing vector would move the strings and could break pointers returned earlier in the
        // same call. Without a frame there is no owner, hence the empty text above.
        frame->narrowTexts.push_back(qb::WideToUtf8(qbwke::ToText(Engine::Get().Values().Decode(value))));
        return frame->narrowTexts.back().c_str();
    } catch (...) {
        return kEmptyNarrow;
    }
}

const wchar_t* WKE_CALL jsToStringW(jsExecState es, jsValue value)
{
    try {
        WkeCallFrame* frame = Engine::Get().FindFrame(es);
        if (!frame) return kEmptyWide;
        // Kept in a list of its own beside the narrow texts, under the same lifetime rule.
        frame->wideTexts.push_back(qbwke::ToText(Engine::Get().Values().Decode(value)));
        return frame->wideTexts.back().c_str();
    } catch (...) {
        return kEmptyWide;
    }
}

// These five build their handles without going through the value store, unlike the string makers
// below.
jsValue WKE_CALL jsInt(int value) { return qbwke::EncodeNumber(value); }
jsValue WKE_CALL jsDouble(double value) { return qbwke::EncodeNumber(value); }
jsValue WKE_CALL jsBoolean(bool value) { return qbwke::EncodeBoolean(value); }
jsValue WKE_CALL jsUndefined(void) { return qbwke::EncodeUndefined(); }
jsValue WKE_CALL jsNull(void) { return qbwke::EncodeNull(); }

jsValue WKE_CALL jsStringW(jsExecState, const wchar_t* text)
{
    try {
        std::wstring value;
        // Null makes an empty string, while text beyond the bound makes undefined. The state is
        // not used.
        if (text && !ReadWide(text, value)) return qbwke::EncodeUndefined();
        return Engine::Get().Values().Encode(Value::String(value));
    } catch (...) {
        return qbwke::EncodeUndefined();
    }
}

jsValue WKE_CALL jsString(jsExecState, const char* text)
{
    try {
        std::string value;
        if (text && !ReadNarrow(text, value)) return qbwke::EncodeUndefined();
        // The bytes are taken as UTF-8 and stored as wide text, so both string makers produce the
        // same kind of value.
        return Engine::Get().Values().Encode(Value::String(qb::Utf8ToWide(value)));
    } catch (...) {
        return qbwke::EncodeUndefined();
    }
}

// Lets a bound function find which view's page called it; null outside such a call.
wkeWebView WKE_CALL jsGetWebView(jsExecState es)
{
    WkeCallFrame* frame = Engine::Get().FindFrame(es);
    return frame ? frame->view : nullptr;
}

// Calls a global function by name and copies its result as text. It gives -1 for an unusable name
// or view, -3 for unreadable arguments and -4 when the result cannot be delivered; negative codes
// from CallGlobal pass through unchanged.
int WKE_CALL wkeTestCallGlobalFunction(wkeWebView view, const wchar_t* name, const wchar_t* arguments,
                                       wchar_t* result, int capacity, int* length)
{
    // Cleared first, so each early return leaves a defined length.
    if (length) *length = 0;
    std::wstring fnName, argText;
    if (!ReadWide(name, fnName) || fnName.empty()) return -1;
    // Null arguments are allowed and passed on as empty text.
    if (arguments && !ReadWide(arguments, argText)) return -3;
    return WithView(view, -1, [&](WebView& v) {
        std::wstring text;
        int code = v.CallGlobal(fnName, argText, text);
        if (code < 0) return code;
        // Leaves room for the terminator, so the length plus one still fits in an int.
        if (text.size() > static_cast<size_t>(INT_MAX - 1)) return -4;
        if (length) *length = static_cast<int>(text.size());
        if (result && capacity > 0) {
            // The capacity counts characters including the terminator: a text of 5 needs 6. With 5
            // the buffer becomes empty and the result is -4, but `length` already holds 5, so the
            // caller knows what size to bring. Calling again runs the function a second time.
            if (text.size() + 1 > static_cast<size_t>(capacity)) {
                result[0] = 0;
                return -4;
            }
            std::memcpy(result, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        } else if (capacity < 0 || (!result && capacity > 0)) {
            // A null buffer with capacity 0 is accepted and just reports the length; a null buffer
            // with a positive capacity, or a negative capacity, is an error. The function has
            // already run by this point.
            return -4;
        }
        return code;
    });
}

int WKE_CALL wkeTestGetRecord(wkeWebView view, char* buffer, int capacity)
{
    return WithView(view, -1, [&](WebView& v) {
        std::string json = v.RecordJson();
        if (json.size() > static_cast<size_t>(INT_MAX - 1)) return -1;
        // The size is returned whether or not the record was copied. For 100 bytes the capacity
        // must be at least 101; a result equal to or above the capacity means the buffer was left
        // untouched.
        if (buffer && capacity > 0 && json.size() + 1 <= static_cast<size_t>(capacity))
            std::memcpy(buffer, json.c_str(), json.size() + 1);
        return static_cast<int>(json.size());
    });
}

void WKE_CALL wkeOnSelectPopup(wkeWebView view, wkeSelectPopupCallback callback, void* param)
{
    SetCallback(view, &WebView::selectPopup, &WebView::selectPopupParam, callback, param);
}

bool WKE_CALL wkeSelectPopupAnswer(wkeWebView view, int id, int index)
{
    // Any negative index is folded into -1, so the view sees a single value for no choice.
    return WithView(view, false, [&](WebView& v) { return v.AnswerSelectPopup(id, index < 0 ? -1 : index); });
}

void WKE_CALL wkeOnContextMenu(wkeWebView view, wkeContextMenuCallback callback, void* param)
{
    SetCallback(view, &WebView::contextMenu, &WebView::contextMenuParam, callback, param);
}

bool WKE_CALL wkeEditorCopy(wkeWebView view)
{
    // Copy and cut share one method; the flag is true for cut.
    return WithView(view, false, [](WebView& v) { return v.CopySelection(false); });
}

bool WKE_CALL wkeEditorCut(wkeWebView view)
{
    return WithView(view, false, [](WebView& v) { return v.CopySelection(true); });
}

bool WKE_CALL wkeEditorPaste(wkeWebView view)
{
    return WithView(view, false, [](WebView& v) { return v.PasteClipboard(); });
}

bool WKE_CALL wkeEditorSelectAll(wkeWebView view)
{
    return WithView(view, false, [](WebView& v) { return v.SelectAll(); });
}

void WKE_CALL wkeOnDownload(wkeWebView view, wkeDownloadCallback callback, void* param)
{
    SetCallback(view, &WebView::download, &WebView::downloadParam, callback, param);
}

void WKE_CALL wkeOnFileChooser(wkeWebView view, wkeFileChooserCallback callback, void* param)
{
    SetCallback(view, &WebView::fileChooser, &WebView::fileChooserParam, callback, param);
}

bool WKE_CALL wkeSetFileChooserFiles(wkeWebView view, const wchar_t* const* paths, int count)
{
    // A file input takes at most a few thousand files; more is a bad call.
    if (count < 0 || count > 10000 || (count > 0 && !paths)) return false;
    // All paths are read before the view is touched, so one unreadable or empty path refuses the
    // whole list and no partial choice is made. A count of zero passes an empty list on.
    std::vector<std::wstring> files;
    for (int i = 0; i < count; ++i) {
        std::wstring path;
        if (!ReadWide(paths[i], path) || path.empty()) return false;
        files.push_back(std::move(path));
    }
    return WithView(view, false, [&](WebView& v) { return v.ChooseFiles(files); });
}

void WKE_CALL wkeOnJSDialog(wkeWebView view, wkeJSDialogCallback callback, void* param)
{
    SetCallback(view, &WebView::jsDialog, &WebView::jsDialogParam, callback, param);
}

bool WKE_CALL wkeAnswerJSDialog(wkeWebView view, bool accept, const wchar_t* text)
{
    std::wstring value;
    // Null text is allowed and becomes empty, but unreadable text returns before the view is
    // asked, so this call leaves the dialog unanswered.
    if (text && !ReadWide(text, value)) return false;
    return WithView(view, false, [&](WebView& v) { return v.AnswerDialog(accept, value); });
}

void WKE_CALL wkeOnNewWindow(wkeWebView view, wkeNewWindowCallback callback, void* param)
{
    SetCallback(view, &WebView::newWindow, &WebView::newWindowParam, callback, param);
}

// True means only that a live view was given the question, not that it may close; the callback is
// there for the answer.
bool WKE_CALL wkeAskToClose(wkeWebView view, wkeCloseAnswerCallback callback, void* param)
{
    return WithView(view, false, [&](WebView& v) {
        v.AskToClose(callback, param);
        return true;
    });
}

// Asks the browser engine itself and counts the pages in its reply. -1 stands for no usable
// answer, so zero is a real count.
int WKE_CALL wkeTestCountPageTargets(void)
{
    try {
        Engine& engine = Engine::Get();
        if (!engine.Ready() || !engine.Running()) return -1;
        Engine::Entry entry;
        qbwke::json result;
        if (!engine.Client().Call("Target.getTargets", qbwke::json::object(), "", result, 5000)) return -1;
        return qbwke::CountPageTargets(result);
    } catch (...) {
        return -1;
    }
}

bool WKE_CALL wkeSetDeviceScaleFactor(wkeWebView view, float factor)
{
    return WithView(view, false, [&](WebView& v) { return v.SetDeviceScale(factor); });
}

float WKE_CALL wkeGetDeviceScaleFactor(wkeWebView view)
{
    // The neutral scale is 1 and not 0, so a caller can multiply or divide by it even when the
    // view is gone. The zoom getter does the same.
    return WithView(view, 1.0f, [&](WebView& v) { return static_cast<float>(v.DeviceScale()); });
}

bool WKE_CALL wkeSetZoomFactor(wkeWebView view, float factor)
{
    return WithView(view, false, [&](WebView& v) { return v.SetZoom(factor); });
}

float WKE_CALL wkeGetZoomFactor(wkeWebView view)
{
    return WithView(view, 1.0f, [&](WebView& v) { return static_cast<float>(v.Zoom()); });
}

void WKE_CALL wkeGoBack(wkeWebView view)
{
    // The argument is a step relative to the current history entry, negative for back.
    WithViewVoid(view, [&](WebView& v) { v.GoInHistory(-1); });
}

void WKE_CALL wkeGoForward(wkeWebView view)
{
    WithViewVoid(view, [&](WebView& v) { v.GoInHistory(1); });
}

bool WKE_CALL wkeFireMouseHWheelEvent(wkeWebView view, int x, int y, int delta, unsigned flags)
{
    return WithView(view, false, [&](WebView& v) { return v.FireHorizontalWheel(x, y, delta, flags); });
}

// Null text is ignored and does not end the composition; committing and cancelling have their own
// calls below. Empty text is passed on.
void WKE_CALL wkeSetComposition(wkeWebView view, const wchar_t* text, int selectionStart, int selectionEnd)
{
    std::wstring value;
    if (!ReadWide(text, value)) return;
    WithViewVoid(view, [&](WebView& v) { v.SetComposition(value, selectionStart, selectionEnd); });
}

void WKE_CALL wkeCommitComposition(wkeWebView view, const wchar_t* text)
{
    std::wstring value;
    if (!ReadWide(text, value)) return;
    WithViewVoid(view, [&](WebView& v) { v.CommitComposition(value); });
}

void WKE_CALL wkeCancelComposition(wkeWebView view)
{
    WithViewVoid(view, [&](WebView& v) { v.CancelComposition(); });
}

void WKE_CALL wkeOnTooltipChanged(wkeWebView view, wkeTooltipChangedCallback callback, void* param)
{
    SetCallback(view, &WebView::tooltipChanged, &WebView::tooltipChangedParam, callback, param);
}

bool WKE_CALL wkeEnableAccessibility(wkeWebView view, wkeAccessibilityCallback callback, void* param)
{
    // Does not use SetCallback, because the view has to report whether enabling worked.
    return WithView(view, false, [&](WebView& v) { return v.EnableAccessibility(callback, param); });
}

bool WKE_CALL wkeAXDoDefaultAction(wkeWebView view, int nodeId)
{
    return WithView(view, false, [&](WebView& v) { return v.AxDefaultAction(nodeId); });
}

bool WKE_CALL wkeAXFocus(wkeWebView view, int nodeId)
{
    return WithView(view, false, [&](WebView& v) { return v.AxFocus(nodeId); });
}

bool WKE_CALL wkeAXSetValue(wkeWebView view, int nodeId, const wchar_t* text)
{
    std::wstring value;
    // Null is refused, but empty text is passed on as a value.
    if (!ReadWide(text, value)) return false;
    return WithView(view, false, [&](WebView& v) { return v.AxSetValue(nodeId, value); });
}

} // extern "C"
