/*
 * Hosts one web engine view inside a window control. OnCreate makes the view and registers static
 * callbacks with the control as their parameter; these turn back into the object and update it,
 * tell the listener or answer the engine. Input runs the other way: OnMessage offers a message to
 * the composition, the page commands and the open list before the engine gets it. Painting copies
 * the engine's own device context to the target. Engine operations may be null, so a missing one
 * switches off just its feature, and DestroyView must run before the object is gone because the
 * engine holds its address.
 */
#include "Office/shell/WkeWebkit.h"

#include "Office/shell/FileChooser.h"
#include "Office/shell/ScriptBridge.h"
#include "foundation/Text.h"

#include <imm.h>
#include <oleacc.h>
#include <windowsx.h>

namespace {

SWkeWebkit::ScriptBinder g_scriptBinder = nullptr;

// Mouse messages carry the buttons and shift/control in their low five bits.
constexpr unsigned kMouseFlagMask = 0x1F;

} // namespace

// Copies the engine's string into one the program owns. A null handle, a missing operation or a
// null result gives an empty string, so callers need no check of their own.
std::wstring WkeText(const wkeString text)
{
    if (!text || !Wke().wkeGetStringW) return std::wstring();
    const wchar_t* value = Wke().wkeGetStringW(text);
    return value ? std::wstring(value) : std::wstring();
}

// The binder is run by the constructor, so it has to be set before the controls that rely on it
// are built; null means none is run.
void SWkeWebkit::SetScriptBinder(ScriptBinder binder) { g_scriptBinder = binder; }

SWkeWebkit::SWkeWebkit()
{
    SetFocusable(true);
    if (g_scriptBinder) g_scriptBinder();
}

// The flag is cleared before the view is destroyed, so whoever looks at it during DestroyView
// already finds the control gone.
SWkeWebkit::~SWkeWebkit()
{
    *alive_ = false;
    DestroyView();
}

// The order matters: the accessibility callback is taken off while the view still exists, then the
// tree is emptied and released, and the view goes last. Both OnDestroy and the destructor come
// here; the null view_ keeps the second call from destroying the view twice.
void SWkeWebkit::DestroyView()
{
    popup_.Close(true);
    if (accessibility_) {
        if (view_ && Wke().wkeEnableAccessibility) Wke().wkeEnableAccessibility(view_, nullptr, nullptr);
        accessibility_->Replace({});
        accessibility_.reset();
    }
    if (view_ && Wke().wkeDestroyWebView) Wke().wkeDestroyWebView(view_);
    view_ = nullptr;
}

HRESULT SWkeWebkit::SetAttribute(const std::wstring& name, const std::wstring& value, bool loading)
{
    // The name is compared without regard to case; other attributes go to the base class. While
    // loading, the address is just stored and OnCreate loads it; a later change navigates at once
    // if there is a view.
    if (qb::ToLower(name) != L"url") return SWindow::SetAttribute(name, value, loading);
    url_ = value;
    if (!loading && view_ && Wke().wkeLoadURLW) Wke().wkeLoadURLW(view_, url_.c_str());
    return S_OK;
}

void SWkeWebkit::OnCreate()
{
    if (view_) return;  // a change of host keeps the view
    const WkeApi& api = Wke();
    if (!api.wkeCreateWebView) return;
    view_ = api.wkeCreateWebView();
    if (!view_) return;
    if (api.wkeLoadURLW) api.wkeLoadURLW(view_, url_.c_str());
    if (api.wkeOnTitleChanged) api.wkeOnTitleChanged(view_, &SWkeWebkit::OnTitleChanged, this);
    if (api.wkeOnURLChanged) api.wkeOnURLChanged(view_, &SWkeWebkit::OnURLChanged, this);
    if (api.wkeOnLoadingFinish) api.wkeOnLoadingFinish(view_, &SWkeWebkit::OnLoadingFinish, this);
    if (api.wkeOnNavigation) api.wkeOnNavigation(view_, &SWkeWebkit::OnNavigation, this);
    if (api.wkeOnPaintUpdated) api.wkeOnPaintUpdated(view_, &SWkeWebkit::OnPaintUpdated, this);
    if (api.wkeOnCursorChanged) api.wkeOnCursorChanged(view_, &SWkeWebkit::OnCursorChanged, this);
    if (api.wkeOnCaretChanged) api.wkeOnCaretChanged(view_, &SWkeWebkit::OnCaretChanged, this);
    if (api.wkeOnSelectPopup) api.wkeOnSelectPopup(view_, &SWkeWebkit::OnSelectPopup, this);
    if (api.wkeOnContextMenu) api.wkeOnContextMenu(view_, &SWkeWebkit::OnContextMenu, this);
    if (api.wkeOnDownload) api.wkeOnDownload(view_, &SWkeWebkit::OnDownload, this);
    // Registered only when the answer can be given as well: OnFileChooser calls
    // wkeSetFileChooserFiles without testing it.
    if (api.wkeOnFileChooser && api.wkeSetFileChooserFiles) api.wkeOnFileChooser(view_, &SWkeWebkit::OnFileChooser, this);
    if (api.wkeOnTooltipChanged) api.wkeOnTooltipChanged(view_, &SWkeWebkit::OnTooltipChanged, this);
    if (api.wkeSetUserAgent) api.wkeSetUserAgent(view_, kUserAgent);
    ListenToPageRequests();
    // An OnSize that came before the view existed returned early, so the new view gets its scale
    // and size here.
    OnSize();
}

void SWkeWebkit::OnDestroy() { DestroyView(); }

void SWkeWebkit::OnSize()
{
    popup_.Close();  // the element it stood below has moved
    if (!view_ || !Wke().wkeResize) return;
    ApplyScale();
    RECT rc = GetClientRect();
    int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // An empty area is not passed on; the view keeps the size it had.
    if (width > 0 && height > 0) Wke().wkeResize(view_, width, height);
}

// The rectangle comes in view coordinates and is moved by the client area's origin: with the
// client at (100, 50), x 10, y 5, cx 20, cy 8 becomes {110, 55, 130, 63}.
void SWkeWebkit::InvalidateViewRect(HDC, int x, int y, int cx, int cy)
{
    RECT rc = GetClientRect();
    InvalidateRect(RECT{rc.left + x, rc.top + y, rc.left + x + cx, rc.top + y + cy});
}

void SWkeWebkit::OnPaint(qbui::IRenderTarget& target)
{
    if (!view_ || !Wke().wkeGetViewDC) return;
    ApplyScale();  // a scale changed without a change of size
    RECT clip{}, area{};
    target.GetClipBox(&clip);
    RECT client = GetClientRect();
    // Only the part that is both inside the clip box and inside the control is copied; with no
    // overlap there is nothing to paint.
    if (!::IntersectRect(&area, &clip, &client)) return;
    HDC viewDc = Wke().wkeGetViewDC(view_);
    if (!viewDc) return;
    HDC dc = target.GetDC();
    int width = area.right - area.left, height = area.bottom - area.top;
    // The source offset is counted from the view's own corner: with the client at (100, 50) and an
    // area starting at (130, 60), copying starts at (30, 10).
    int sx = area.left - client.left, sy = area.top - client.top;
    if (GetAlpha() == 255) {
        BitBlt(dc, area.left, area.top, width, height, viewDc, sx, sy, SRCCOPY);
    } else {
        // A translucent control combines its own alpha with the alpha of each pixel in the view;
        // the opaque path above copies the pixels as they are.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, GetAlpha(), AC_SRC_ALPHA};
        AlphaBlend(dc, area.left, area.top, width, height, viewDc, sx, sy, width, height, blend);
    }
    // Both drawing paths end here, and the early returns lie before GetDC, so the target's context
    // is released each time it was taken.
    target.ReleaseDC(dc);
}

// Several engine types share one system cursor, such as 6, 13 and 15; a type not listed gets the
// arrow, so the result is never null.
LPCWSTR SWkeWebkit::CursorForType(int type)
{
    switch (type) {
    case 2: return IDC_HAND;
    case 3: return IDC_IBEAM;
    case 4: return IDC_WAIT;
    case 5: return IDC_HELP;
    case 6: case 13: case 15: return IDC_SIZEWE;
    case 7: case 10: case 14: return IDC_SIZENS;
    case 8: case 12: return IDC_SIZENESW;
    case 9: case 11: return IDC_SIZENWSE;
    case 16: case 17: return IDC_SIZEALL;
    default: return IDC_ARROW;
    }
}

// Keeps the repeat and extended bits of the high word and drops the scan code and the rest: for
// lParam 0x414B0001 the high word is 0x414B and the result 0x4100.
unsigned SWkeWebkit::KeyFlags(LPARAM lParam)
{
    unsigned high = HIWORD(static_cast<DWORD>(lParam));
    return high & (KF_REPEAT | KF_EXTENDED);
}

// Reached because the composition object returns false for the start message. This is the first
// placing; OnCaretChanged moves the windows when the caret is reported later.
LRESULT SWkeWebkit::OnImeStartComposition()
{
    if (!view_ || !Wke().wkeGetCaretRect) return 0;
    PlaceImeWindows(Wke().wkeGetCaretRect(view_));
    return 0;
}

// The caret is in view coordinates and the input method wants those of the host window. With the
// client at (100, 50), a caret at (40, 20) of size 1 by 16 gives the point (140, 86), just under
// the caret, and the area {140, 70, 141, 86}.
void SWkeWebkit::PlaceImeWindows(const wkeRect& caret)
{
    HWND host = HostHwnd();
    if (!host) return;
    RECT client = GetClientRect();
    int cx = caret.x + client.left, cy = caret.y + client.top;
    ImeContext context(host);
    HIMC imc = context.get();
    if (!imc) return;
    CANDIDATEFORM candidate{};
    candidate.dwIndex = 0;
    // The candidate list may be moved by the system to fit the screen, but must not cover rcArea,
    // the caret itself.
    candidate.dwStyle = CFS_EXCLUDE;
    candidate.ptCurrentPos = {cx, cy + caret.h};
    candidate.rcArea = {cx, cy, cx + caret.w, cy + caret.h};
    ImmSetCandidateWindow(imc, &candidate);
    COMPOSITIONFORM composition{};
    composition.dwStyle = CFS_POINT;
    composition.ptCurrentPos = {cx, cy + caret.h};
    composition.rcArea = {cx, cy, cx + caret.w, cy + caret.h};
    ImmSetCompositionWindow(imc, &composition);
}

// The order of the stages decides who gets a message. The composition comes first, so that
// characters repeating a committed result are dropped before the open list or the page sees them;
// page commands come next, ahead of the engine's key events. Whatever is left by a break goes to
// the base class.
LRESULT SWkeWebkit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    const WkeApi& api = Wke();
    if (view_ && composition_.OnMessage(HostHwnd(), view_, message, wParam, lParam)) {
        handled = true;
        return 0;
    }
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && OnPageKey(message, wParam, lParam)) {
        handled = true;
        return 0;
    }
    // The range holds moves and the left, right and middle buttons. Wheel and extra button
    // messages have higher numbers and are handled in the switch.
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        if (OnMouseForPopup(message, lParam)) {
            handled = true;
            return 0;
        }
        if (message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN) {
            // The capture keeps moves and the release coming here when a drag leaves the window.
            SetFocus();
            SetCapture();
        } else if (message == WM_LBUTTONUP || message == WM_MBUTTONUP || message == WM_RBUTTONUP) {
            ReleaseCapture();
        }
        if (!view_ || !api.wkeFireMouseEvent) return SWindow::OnMessage(message, wParam, lParam, handled);
        RECT client = GetClientRect();
        // The signed macros matter while the mouse is captured: left of or above the host window
        // the coordinates are negative.
        int x = GET_X_LPARAM(lParam) - client.left, y = GET_Y_LPARAM(lParam) - client.top;
        // Bits above the mask, such as those of the extra buttons, are dropped: 0x29 becomes 0x09,
        // left button with control.
        handled = api.wkeFireMouseEvent(view_, message, x, y, static_cast<unsigned>(wParam) & kMouseFlagMask);
        if (!handled) return SWindow::OnMessage(message, wParam, lParam, handled);
        return 0;
    }
    switch (message) {
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // Over the open list the wheel scrolls it; elsewhere the page moves and the list closes.
        if (message == WM_MOUSEWHEEL && popup_.OnWheel(wParam, lParam)) {
            handled = true;
            return 0;
        }
        popup_.Close();
        return OnWheel(message, wParam, lParam, handled);
    case WM_MOUSELEAVE:
        // The hover ends in the page too, and its tooltip goes.
        if (view_ && api.wkeFireMouseEvent) api.wkeFireMouseEvent(view_, WM_MOUSELEAVE, 0, 0, 0);
        // The name is not "url", so this goes through to the base class.
        SetAttribute(L"tip", L"");
        handled = true;
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse in the middle of a drag: it ends in the page.
        if (view_ && api.wkeFireMouseEvent) api.wkeFireMouseEvent(view_, WM_CAPTURECHANGED, 0, 0, 0);
        handled = true;
        return 0;
    // The press is swallowed and the command runs on release, so one click gives one command, and
    // a double click one for each release.
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        handled = true;
        return TRUE;
    case WM_XBUTTONUP:
        RunPageCommand(CommandForExtraButton(GET_XBUTTON_WPARAM(wParam)));
        handled = true;
        return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
        if (!view_) break;
        // The open list has the first claim on a key, then the editing keys, on key down only;
        // what neither takes goes to the engine.
        if (OnKeyForPopup(message, wParam) || (message == WM_KEYDOWN && OnEditingKey(static_cast<UINT>(wParam)))) {
            handled = true;
            return 0;
        }
        auto fire = message == WM_KEYDOWN ? api.wkeFireKeyDownEvent
                    : message == WM_KEYUP ? api.wkeFireKeyUpEvent
                                          : api.wkeFireKeyPressEvent;
        if (!fire) break;
        // A key the engine refuses is reported through handled alone; unlike a mouse event it is
        // not offered to the base class.
        handled = fire(view_, static_cast<unsigned>(wParam), KeyFlags(lParam), false);
        return 0;
    }
    case WM_SETFOCUS: {
        LRESULT r = SWindow::OnMessage(message, wParam, lParam, handled);
        if (view_ && api.wkeSetFocus) api.wkeSetFocus(view_);
        return r;
    }
    case WM_KILLFOCUS:
        popup_.Close();
        // The composition is taken back before wkeKillFocus, while the view still has the engine's
        // focus.
        if (view_) composition_.Cancel(HostHwnd(), view_);
        if (view_ && api.wkeKillFocus) api.wkeKillFocus(view_);
        return SWindow::OnMessage(message, wParam, lParam, handled);
    case WM_IME_STARTCOMPOSITION:
        handled = true;
        return OnImeStartComposition();
    case WM_IME_SETCONTEXT:
        // The page shows the composition itself: the input method's own
        // composition window would show it a second time.
        if (!api.wkeSetComposition || !HostHwnd()) break;
        handled = true;
        // Only the composition window's bit is cleared; the other bits, such as those for the
        // candidate windows, pass unchanged.
        return DefWindowProcW(HostHwnd(), message, wParam, lParam & ~static_cast<LPARAM>(ISC_SHOWUICOMPOSITIONWINDOW));
    case WM_SETCURSOR: {
        if (!view_ || !api.wkeGetCursorInfoType) break;
        HCURSOR cursor = LoadCursorW(nullptr, CursorForType(api.wkeGetCursorInfoType(view_)));
        if (!cursor) {
            handled = false;
            return 0;
        }
        ::SetCursor(cursor);
        handled = true;
        return TRUE;
    }
    // Timer messages stop here and reach neither the engine nor the base class.
    case WM_TIMER:
        handled = true;
        return 0;
    default:
        break;
    }
    return SWindow::OnMessage(message, wParam, lParam, handled);
}

void __cdecl SWkeWebkit::OnTitleChanged(wkeWebView view, void* param, const wkeString title)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self) return;
    const std::wstring text = WkeText(title);
    // Accessibility clients are told only of a real change, since the title is the control's
    // accessible name; the listener is told each time.
    if (text != self->title_) {
        self->title_ = text;
        self->NotifyAccessible(EVENT_OBJECT_NAMECHANGE);
    }
    if (self->listener_) self->listener_->OnWkeTitleChanged(view, text);
}

std::wstring SWkeWebkit::AccessibleName() const { return title_.empty() ? url_ : title_; }

// The tree is asked for on first use, not in OnCreate. The object has to exist before the engine
// is switched on, because OnAccessibility drops a tree that arrives without one. If the engine
// refuses, it is released again and the next call tries anew.
qbui::AccessibleContent* SWkeWebkit::GetAccessibleContent()
{
    if (!accessibility_ && view_ && Wke().wkeEnableAccessibility) {
        accessibility_ = std::make_unique<PageAccessibility>(this, view_);
        if (!Wke().wkeEnableAccessibility(view_, &SWkeWebkit::OnAccessibility, this)) accessibility_.reset();
    }
    return accessibility_.get();
}

void __cdecl SWkeWebkit::OnAccessibility(wkeWebView, void* param, const wkeAXTree* tree)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    // A structure smaller than the one this program was built with is ignored, as reading it would
    // run past its end.
    if (self && self->accessibility_ && tree && tree->size >= sizeof(wkeAXTree)) self->accessibility_->Update(*tree);
}

LONG SWkeWebkit::DefaultAccessibleRole() const { return ROLE_SYSTEM_DOCUMENT; }

void __cdecl SWkeWebkit::OnURLChanged(wkeWebView view, void* param, const wkeString url)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self && self->listener_) self->listener_->OnWkeURLChanged(view, WkeText(url));
}

void __cdecl SWkeWebkit::OnLoadingFinish(wkeWebView view, void* param, const wkeString url, wkeLoadingResult result,
                                         const wkeString reason)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self && self->listener_) self->listener_->OnWkeLoadingFinish(view, WkeText(url), result, WkeText(reason));
}

bool __cdecl SWkeWebkit::OnNavigation(wkeWebView view, void* param, wkeNavigationType type, wkeString url)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    // With no listener to ask, the answer to the engine is true; otherwise the listener's answer
    // is returned as it is.
    if (!self || !self->listener_) return true;
    return self->listener_->OnWkeNavigation(view, type, WkeText(url));
}

void __cdecl SWkeWebkit::OnPaintUpdated(wkeWebView view, void* param, const HDC, int, int, int, int)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    // The whole control is repainted, whatever rectangle the engine names. Comparing the views
    // drops a report for a view this control no longer holds.
    if (self && view == self->view_) self->Invalidate();
}

// The engine answers cursor questions later than the system asks them: a
// change shows at once when the pointer is over the page.
void __cdecl SWkeWebkit::OnCursorChanged(wkeWebView view, void* param, int cursorType)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self || view != self->view_ || !(self->GetState() & qbui::kStateHover)) return;
    HWND host = self->GetContainer() ? self->GetContainer()->GetHostHwnd() : nullptr;
    POINT pointer{};
    // The hover state alone is not enough: another window may lie over the host at the pointer,
    // and its cursor must not be replaced.
    if (!host || !GetCursorPos(&pointer) || WindowFromPoint(pointer) != host) return;
    if (HCURSOR cursor = LoadCursorW(nullptr, CursorForType(cursorType))) ::SetCursor(cursor);
}

// The caret moved after the input method's windows were placed: they follow it.
void __cdecl SWkeWebkit::OnCaretChanged(wkeWebView view, void* param, const wkeRect* caret)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self && caret && view == self->view_ && self->IsFocused()) self->PlaceImeWindows(*caret);
}

// The engine saves nothing: what a page offers for download opens in the
// user's browser, as the pages' own links to other sites do.
void __cdecl SWkeWebkit::OnDownload(wkeWebView view, void* param, const wkeString url)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self && view == self->view_) OpenPageUrl(WkeText(url));
}

void __cdecl SWkeWebkit::OnFileChooser(wkeWebView view, void* param, bool multiple)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self || view != self->view_) return;
    HWND host = self->GetContainer() ? self->GetContainer()->GetHostHwnd() : nullptr;
    HWND owner = host ? GetAncestor(host, GA_ROOT) : nullptr;
    // The control may go while the dialog is up: only the view's handle,
    // which the library checks, is used after it.
    std::vector<std::wstring> files;
    AskForFiles(owner, multiple, files);
    std::vector<const wchar_t*> paths;
    // The pointers refer to the strings in files, which must stay unchanged until the call below
    // returns.
    for (const auto& file : files) paths.push_back(file.c_str());
    // The answer is sent even when no file was chosen, with a count of 0, so the engine's request
    // does not stay open.
    Wke().wkeSetFileChooserFiles(view, paths.data(), static_cast<int>(paths.size()));
}
