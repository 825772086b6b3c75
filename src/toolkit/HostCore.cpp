/*
 * Runs one native window as the home of an element tree. WindowProc finds the host object from the
 * window, takes out element timers, offers the rest to PreProcessMessage and then to
 * HandleHostMessage, which turns it into layout, painting and calls to elements. Repaint requests
 * either go to the system or gather in dirty_ until a posted message draws them. hover_, capture_
 * and focus_ point into the tree without owning it, so an element must be reported through
 * OnElementDetached or OnElementHidden before it goes. Handlers may destroy elements or the
 * window, so state is often changed before a call and checked after it.
 */
#include "toolkit/HostCore.h"

#include <commctrl.h>
#include <windowsx.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/DebugLog.h"
#include "foundation/LateLibrary.h"
#include "foundation/Win32Handles.h"

namespace qbui {
namespace {

constexpr UINT kRedrawMessage = WM_APP + 0x3F00;
constexpr UINT kAccessibleActionMessage = WM_APP + 0x3F01;  // wParam: the element's id for readers

bool IsMouseMessage(UINT m)
{
    // The horizontal wheel lies just past WM_XBUTTONDBLCLK (0x20E after 0x20D) and the leave
    // message well beyond, so each needs its own test; the vertical wheel is inside the range.
    return (m >= WM_MOUSEFIRST && m <= WM_XBUTTONDBLCLK) || m == WM_MOUSEHWHEEL || m == WM_MOUSELEAVE;
}

// The common controls library is loaded when the first tooltip is needed, not
// with the program: under Wine its start-up alone costs about 14 ms of every
// window's first show.
bool RegisterTooltipClass()
{
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static const InitFunction init = qb::LateLibraryFunction<InitFunction>(L"comctl32.dll", "InitCommonControlsEx");
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    return init && init(&icc);
}

} // namespace

SHostCore::SHostCore()
{
    // Users who asked the system to always underline and show focus get the
    // rings from the start; everyone else once they use the keyboard.
    BOOL alwaysCues = FALSE;
    if (SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &alwaysCues, 0)) focusCues_ = alwaysCues != FALSE;
}

SHostCore::~SHostCore() { DestroyTree(); }

// Takes over the cleanup that WM_DESTROY otherwise does: with the window's user data cleared
// first, WindowProc passes the closing messages to the default handler. m_hWnd is null before the
// tree is detached, so the elements' timer registrations only leave the list and do not touch the
// destroyed window.
void SHostCore::DestroyTree()
{
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // Late destruction: no more calls into this object.
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
    hover_ = capture_ = focus_ = nullptr;
    // Detached first, so the elements' own registrations go while this host answers.
    if (root_) root_->SetContainer(nullptr);
    root_.reset();
    timers_.clear();
    timeline_.clear();
    loopFrames_.Reset();
    accessible_->Disconnect();
}

// Factor between 96 DPI and the pixels of a window: 144 DPI gives 1.5. The QB_UI_SCALE variable
// comes first, then the window's own DPI, then that of the screen; below 48 DPI the result is 1.
float SHostCore::ScaleForWindow(HWND hwnd)
{
    wchar_t forced[16];
    DWORD n = GetEnvironmentVariableW(L"QB_UI_SCALE", forced, 16);
    if (n > 0 && n < 16) {
        // A percentage ("150") or a factor ("1.5"); anything else leaves the DPI in charge.
        wchar_t* end = nullptr;
        double value = wcstod(forced, &end);
        if (end != forced && *end == L'\0') {
            // Below 10 the value is read as a factor: 1.5 becomes 150, while 9 becomes 900 and
            // falls outside the range of 50 to 400.
            if (value < 10) value *= 100;
            if (value >= 50 && value <= 400) return static_cast<float>(value / 100.0);
        }
    }
    UINT dpi = 0;
    if (hwnd) {
        using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
        // Asked for at run time, since older Windows versions do not export it; dpi then stays 0
        // and the screen is used.
        static auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
        if (getDpi) dpi = getDpi(hwnd);
    }
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi >= 48 ? dpi / 96.0f : 1.0f;
}

// Registers the class on first use and creates the window. m_hWnd is set during WM_NCCREATE, not
// here, because messages arrive before CreateWindowExW returns. A width or height of zero or less
// means the initial size from the settings, scaled by the owner's DPI as this window has none yet;
// 400 by 300 pixels is the last resort.
HWND SHostCore::CreateHost(const wchar_t* className, HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExW(instance, className, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc)) {
            qb::DebugLog(L"ui: cannot register window class %ls (%lu)", className, GetLastError());
            return nullptr;
        }
    }
    if (settings_.translucent) exStyle |= WS_EX_LAYERED;
    float scale = ScaleForWindow(owner);
    if (cx <= 0) cx = static_cast<int>(std::lround(settings_.initialSize.cx * scale));
    if (cy <= 0) cy = static_cast<int>(std::lround(settings_.initialSize.cy * scale));
    if (cx <= 0) cx = 400;
    if (cy <= 0) cy = 300;
    HWND hwnd = CreateWindowExW(exStyle, className, settings_.title.c_str(), style, x, y, cx, cy, owner, nullptr, instance, this);
    if (!hwnd) qb::DebugLog(L"ui: cannot create host window %ls (%lu)", className, GetLastError());
    return hwnd;
}

// Messages that arrive before WM_NCCREATE, or after the user data is cleared, have no host and get
// default handling. After a handler returns, host is used only for WM_NCDESTROY, the window's last
// message, which cuts the link between window and object.
LRESULT CALLBACK SHostCore::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    SHostCore* host = nullptr;
    if (message == WM_NCCREATE) {
        host = static_cast<SHostCore*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
        host->m_hWnd = hwnd;
    } else {
        host = reinterpret_cast<SHostCore*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!host) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Element timers are the toolkit's own: they never reach the program's handlers.
    if (message == WM_TIMER && host->RouteElementTimer(wParam)) return 0;
    LRESULT result = 0;
    if (!host->PreProcessMessage(message, wParam, lParam, result)) result = host->HandleHostMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        host->m_hWnd = nullptr;
        host->presenter_.Reset();
    }
    return result;
}

bool SHostCore::PreProcessMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

// Detaches the old tree while it is still alive, since its elements call back to this host as they
// leave; the assignment then deletes it. Without a window the layout waits for WM_CREATE.
void SHostCore::SetRoot(std::unique_ptr<SWindow> root)
{
    if (root_) root_->SetContainer(nullptr);
    hover_ = capture_ = focus_ = nullptr;
    root_ = std::move(root);
    if (root_) root_->SetContainer(this);
    if (m_hWnd) Layout();
}

SWindow* SHostCore::FindChildByName(const std::wstring& name, int depth) const
{
    if (!root_) return nullptr;
    if (root_->GetName() == name) return root_.get();
    return root_->FindChildByName(name, depth);
}

SWindow* SHostCore::FindChildByID(int id, int depth) const
{
    if (!root_) return nullptr;
    if (root_->GetID() == id) return root_.get();
    return root_->FindChildByID(id, depth);
}

// Centres on the given window, or on the work area of the nearest monitor if that window is
// missing or minimised. A window 400 wide on an area from 0 to 1920 lands at x 760.
void SHostCore::CenterWindow(HWND around)
{
    if (!m_hWnd) return;
    RECT self, area;
    ::GetWindowRect(m_hWnd, &self);
    if (around && ::IsWindow(around) && !IsIconic(around)) {
        ::GetWindowRect(around, &area);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
        area = info.rcWork;
    }
    int w = self.right - self.left, h = self.bottom - self.top;
    int x = area.left + (area.right - area.left - w) / 2, y = area.top + (area.bottom - area.top - h) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Blocks until the window is destroyed, with the owner disabled meanwhile. The result is what
// EndModal or WM_CLOSE stored last. WM_CLOSE enables the owner earlier; doing it again here covers
// a window destroyed by another path.
int SHostCore::RunModalLoop()
{
    if (!m_hWnd) return -1;
    modal_ = true;
    modalOwner_ = GetWindow(m_hWnd, GW_OWNER);
    if (modalOwner_) ::EnableWindow(modalOwner_, FALSE);
    if (!IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    SMessageLoop::Run([this] { return m_hWnd != nullptr; });
    if (modalOwner_ && ::IsWindow(modalOwner_)) ::EnableWindow(modalOwner_, TRUE);
    modal_ = false;
    return modalResult_;
}

// Only posts the close, so the handler that calls this can finish before the window goes. A result
// of 0 is stored here and kept, as WM_CLOSE ignores a zero wParam.
void SHostCore::EndModal(int result)
{
    modalResult_ = result;
    if (m_hWnd) PostMessage(WM_CLOSE, static_cast<WPARAM>(result));
}

void SHostCore::OnEscape()
{
    if (modal_) EndModal(IDCANCEL);
}

// ---- layout and painting ------------------------------------------------------------

void SHostCore::Layout()
{
    if (!m_hWnd || !root_) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    if (!target_ || target_->Width() != client.right || target_->Height() != client.bottom) {
        if (!target_) target_ = std::make_unique<SRenderTarget>();
        if (!target_->Resize(client.right, client.bottom)) {
            qb::DebugLog(L"ui: cannot create a %ldx%ld render target", client.right, client.bottom);
            target_.reset();
            return;
        }
    }
    RECT old = root_->GetWindowRect();
    root_->Move(client);
    if (EqualRect(&old, &client)) root_->UpdateChildrenPosition();
    InvalidateHostRect(client);
}

void SHostCore::RequestLayout()
{
    if (!alive_.Check(L"host window")) return;
    if (root_ && m_hWnd) {
        root_->UpdateChildrenPosition();
        root_->Invalidate();
    }
}

// An opaque window leaves the gathering to the system. A translucent one keeps a single box in
// dirty_: (0,0,10,10) and (90,90,100,100) become (0,0,100,100). One posted message serves all
// requests until PaintLayered runs; if posting fails, the flag stays false and the next request
// tries again.
void SHostCore::InvalidateHostRect(const RECT& rect)
{
    if (!alive_.Check(L"host window") || !m_hWnd) return;
    if (!settings_.translucent) {
        ::InvalidateRect(m_hWnd, &rect, FALSE);
        return;
    }
    if (IsRectEmpty(&dirty_)) dirty_ = rect;
    else UnionRect(&dirty_, &dirty_, &rect);
    if (!redrawPosted_) redrawPosted_ = PostMessage(kRedrawMessage) != FALSE;
}

void SHostCore::Render(const RECT& area)
{
    if (!target_ || !root_) return;
    target_->PushClipRect(area);
    target_->Clear(area);
    root_->PaintTree(*target_, area);
    target_->PopClip();
}

void SHostCore::PaintLayered()
{
    // Cleared before drawing, as is dirty_ below, so a repaint asked for while elements paint
    // posts a new message instead of being lost.
    redrawPosted_ = false;
    if (!m_hWnd || !target_ || IsRectEmpty(&dirty_)) return;
    RECT area = dirty_;
    dirty_ = RECT{};
    Render(area);
    // GDI may hold calls back in a batch; they must have reached the bitmap before it is shown.
    GdiFlush();
    presenter_.Present(m_hWnd, *target_, area);
    OnFramePainted();
}

// Draws now instead of waiting for the message loop; a redraw message still in the queue then
// finds dirty_ empty, unless more was added, and does nothing.
void SHostCore::UpdateNow()
{
    if (!m_hWnd) return;
    if (settings_.translucent) PaintLayered();
    else UpdateWindow(m_hWnd);
}

// ---- element bookkeeping -------------------------------------------------------------

// An element's timers are not looked for here: each element drops its own
// timer registrations when it leaves the tree.
void SHostCore::OnElementDetached(SWindow* element)
{
    accessible_->Forget(element);
    OnElementHidden(element);
}

// Drops hover, capture and focus if they point at element or at something below it, without
// telling the elements. capture_ is cleared before ReleaseCapture, which sends WM_CAPTURECHANGED
// at once; its handler then finds nothing to report.
void SHostCore::OnElementHidden(SWindow* element)
{
    if (!alive_.Check(L"host window")) return;
    if (hover_ && hover_->IsWithin(element)) hover_ = nullptr;
    if (capture_ && capture_->IsWithin(element)) {
        capture_ = nullptr;
        if (m_hWnd && GetCapture() == m_hWnd) ::ReleaseCapture();
    }
    if (focus_ && focus_->IsWithin(element)) focus_ = nullptr;
}

// focus_ changes before the two messages, so both handlers already see the new state. Null takes
// the focus away from the present element. The last test matters because a WM_SETFOCUS handler may
// pass the focus on, and screen readers should hear only of the element that kept it.
void SHostCore::SetFocusElement(SWindow* element)
{
    if (element == focus_) return;
    SWindow* old = focus_;
    focus_ = element;
    bool handled = false;
    if (old) {
        old->OnMessage(WM_KILLFOCUS, 0, 0, handled);
        old->Invalidate();
    }
    if (element) {
        if (m_hWnd && GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
        element->OnMessage(WM_SETFOCUS, 0, 0, handled);
        element->Invalidate();
        if (focus_ == element && m_hWnd && GetFocus() == m_hWnd) accessible_->Notify(EVENT_OBJECT_FOCUS, element);
    }
}

void SHostCore::NotifyAccessibleEvent(DWORD event, SWindow* element) { accessible_->Notify(event, element); }

void SHostCore::NotifyAccessibleItemEvent(DWORD event, SWindow* element, int key)
{
    accessible_->NotifyItem(event, element, key);
}

void SHostCore::ForgetAccessibleItem(SWindow* element, int key) { accessible_->ForgetItem(element, key); }

bool SHostCore::PostAccessibleAction(LONG id)
{
    return m_hWnd && PostMessage(kAccessibleActionMessage, static_cast<WPARAM>(id)) != FALSE;
}

// Once on, further calls do nothing. PaintTree draws the ring for the focused element alone, so no
// other needs a repaint.
void SHostCore::ShowFocusCues()
{
    if (focusCues_) return;
    focusCues_ = true;
    if (focus_) focus_->Invalidate();
}

void SHostCore::SetCaptureElement(SWindow* element)
{
    capture_ = element;
    if (m_hWnd && GetCapture() != m_hWnd) ::SetCapture(m_hWnd);
}

// Ignored unless element holds the capture. capture_ is cleared first, so the WM_CAPTURECHANGED
// that follows does not report a loss to it.
void SHostCore::ReleaseCaptureElement(SWindow* element)
{
    if (capture_ != element) return;
    capture_ = nullptr;
    if (m_hWnd && GetCapture() == m_hWnd) ::ReleaseCapture();
}

// Maps an element's own timer id to a native id unique in this window, so two elements can both
// use id 1. Setting a running pair again keeps its native id and only changes the interval.
// nextTimerId_ just grows: a native id is not handed out twice, on which RouteElementTimer relies.
// The returned Registration kills the timer; an empty one means failure.
Registration SHostCore::SetElementTimer(SWindow* element, UINT id, UINT elapseMs)
{
    if (!m_hWnd || !element) return {};
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const ElementTimer& t) { return t.element == element && t.id == id; });
    UINT_PTR nativeId = it != timers_.end() ? it->nativeId : nextTimerId_;
    if (!::SetTimer(m_hWnd, nativeId, elapseMs, nullptr)) return {};
    if (it == timers_.end()) {
        timers_.push_back({element, id, nativeId});
        ++nextTimerId_;
    }
    return Registration([this, element, id] { KillElementTimer(element, id); });
}

// A pair not in the list is ignored, so the timer may already be gone when its Registration ends.
void SHostCore::KillElementTimer(SWindow* element, UINT id)
{
    if (!alive_.Check(L"host window's timers")) return;
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const ElementTimer& t) { return t.element == element && t.id == id; });
    if (it == timers_.end()) return;
    if (m_hWnd) ::KillTimer(m_hWnd, it->nativeId);
    timers_.erase(it);
}

// Ids below kFirstElementTimer are left to the host's own handlers. KillTimer does not remove a
// tick already queued, so an id once handed out but no longer listed is swallowed.
bool SHostCore::RouteElementTimer(UINT_PTR nativeId)
{
    if (nativeId < kFirstElementTimer) return false;
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const ElementTimer& t) { return t.nativeId == nativeId; });
    if (it == timers_.end()) return nativeId < nextTimerId_;  // a late tick of a timer already killed
    bool handled = false;
    it->element->OnMessage(WM_TIMER, it->id, 0, handled);  // may kill timers or destroy the element
    return true;
}

// A null or repeated handler gets an empty Registration, which leaves the first one in charge. The
// host itself asks the message loop for frames only while it has at least one handler.
Registration SHostCore::RegisterTimelineHandler(ITimelineHandler* handler)
{
    if (!handler || std::find(timeline_.begin(), timeline_.end(), handler) != timeline_.end()) return {};
    timeline_.push_back(handler);
    if (!loopFrames_) loopFrames_ = SMessageLoop::AddTimelineHandler(this);
    return Registration([this, handler] { UnregisterTimelineHandler(handler); });
}

void SHostCore::UnregisterTimelineHandler(ITimelineHandler* handler)
{
    if (!alive_.Check(L"host window's timeline")) return;
    auto it = std::find(timeline_.begin(), timeline_.end(), handler);
    if (it == timeline_.end()) return;
    timeline_.erase(it);
    if (timeline_.empty()) loopFrames_.Reset();
}

void SHostCore::OnNextFrame()
{
    // Works on a copy because handlers may register or unregister during the call. One removed by
    // an earlier handler is skipped; one added now gets its first call in the next frame.
    auto handlers = timeline_;
    for (ITimelineHandler* h : handlers)
        if (std::find(timeline_.begin(), timeline_.end(), h) != timeline_.end()) h->OnNextFrame();
}

bool SHostCore::OnElementEvent(EventArgs& e) { return OnHostEvent(e); }

bool SHostCore::OnHostEvent(EventArgs&) { return false; }

// A hidden or disabled element shuts out its whole subtree.
void SHostCore::CollectFocusable(SWindow* element, std::vector<SWindow*>& out)
{
    if (!element || !element->IsVisible() || element->IsDisabled()) return;
    if (element->IsFocusable()) out.push_back(element);
    for (size_t i = 0; i < element->GetChildrenCount(); ++i) CollectFocusable(element->GetChild(i), out);
}

std::vector<SWindow*> SHostCore::FocusOrder()
{
    std::vector<SWindow*> found;
    CollectFocusable(root_.get(), found);
    // Rows from the top: an element joins the row whose band holds its
    // middle; each row runs left to right. Tree order breaks ties.
    std::stable_sort(found.begin(), found.end(),
                     [](SWindow* a, SWindow* b) { return a->GetWindowRect().top < b->GetWindowRect().top; });
    std::vector<SWindow*> ordered;
    // With elements spanning 0-20, 8-28 and 30-50 from top to bottom, the second joins the first,
    // as its middle 18 is less than 20, and stretches the band to 28; the third, with middle 40,
    // starts a new row. last begins one past first, so each row takes at least one element and the
    // loop ends.
    for (size_t first = 0; first < found.size();) {
        RECT band = found[first]->GetWindowRect();
        size_t last = first + 1;
        for (; last < found.size(); ++last) {
            RECT r = found[last]->GetWindowRect();
            if ((r.top + r.bottom) / 2 >= band.bottom) break;
            band.bottom = std::max(band.bottom, r.bottom);
        }
        std::stable_sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.begin() + static_cast<std::ptrdiff_t>(last),
                         [](SWindow* a, SWindow* b) { return a->GetWindowRect().left < b->GetWindowRect().left; });
        ordered.insert(ordered.end(), found.begin() + static_cast<std::ptrdiff_t>(first),
                       found.begin() + static_cast<std::ptrdiff_t>(last));
        first = last;
    }
    return ordered;
}

// Going back adds the size minus one before the modulo, so index 0 of 4 leads to 3 without an
// unsigned underflow. If the focus is on no listed element, the start is the first or the last
// one. The target is scrolled into view before it gets the focus.
void SHostCore::CycleFocus(bool backwards)
{
    std::vector<SWindow*> list = FocusOrder();
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), focus_);
    size_t index;
    if (it == list.end()) index = backwards ? list.size() - 1 : 0;
    else index = (static_cast<size_t>(it - list.begin()) + (backwards ? list.size() - 1 : 1)) % list.size();
    SWindow* next = list[index];
    next->MakeVisible(next->GetWindowRect());
    SetFocusElement(next);
}

// ---- input ------------------------------------------------------------------------------

bool SHostCore::IsCaptionAt(POINT pt, SWindow* hit)
{
    // Looks through decorative elements to what they lie on, so a label on a caption still drags
    // the window. The first element that is neither decides against it. The band from the settings
    // counts only when no such element was met.
    for (SWindow* w = hit; w; w = w->GetParent()) {
        if (w->IsClass(L"caption")) return true;
        if (!w->IsDecorative()) return false;
    }
    if (!settings_.hasCaptionBand) return false;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const RECT& b = settings_.captionBand;
    // The band's right is a distance from the window's right edge: with 140, a scale of 1.5 and a
    // client width of 800, the band ends at 590.
    RECT band{client.left + static_cast<LONG>(std::lround(b.left * scale_)), client.top + static_cast<LONG>(std::lround(b.top * scale_)),
              client.right - static_cast<LONG>(std::lround(b.right * scale_)), client.top + static_cast<LONG>(std::lround(b.bottom * scale_))};
    return PtInRect(&band, pt) != FALSE;
}

// Tells the system which part is a border or caption, so that it does the resizing and moving
// itself. Mouse messages over such parts arrive as non-client ones and do not reach OnMouse. A
// maximised window has no resize borders.
LRESULT SHostCore::HitTestNonClient(POINT screen)
{
    POINT pt = screen;
    ScreenToClient(m_hWnd, &pt);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (settings_.resizable && !IsZoomed(m_hWnd)) {
        int l = static_cast<int>(std::lround(settings_.margin.left * scale_));
        int t = static_cast<int>(std::lround(settings_.margin.top * scale_));
        int r = static_cast<int>(std::lround(settings_.margin.right * scale_));
        int b = static_cast<int>(std::lround(settings_.margin.bottom * scale_));
        bool left = pt.x < l, right = pt.x >= client.right - r, top = pt.y < t, bottom = pt.y >= client.bottom - b;
        // Corners first: there two edge tests are true at once, and an edge result would allow
        // only one direction.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    SWindow* hit = root_ ? root_->HitTest(pt) : nullptr;
    return IsCaptionAt(pt, hit) ? HTCAPTION : HTCLIENT;
}

void SHostCore::SetHover(SWindow* element)
{
    if (element == hover_) return;
    SWindow* old = hover_;
    hover_ = element;
    if (old) {
        bool handled = false;
        old->ModifyState(0, kStateHover);
        old->OnMessage(WM_MOUSELEAVE, 0, 0, handled);
    }
    if (element) element->ModifyState(kStateHover, 0);
    UpdateTooltip();
}

void SHostCore::OnToolTipChanged(SWindow* element)
{
    if (element && element == hover_) UpdateTooltip();
}

void SHostCore::UpdateTooltip()
{
    // One tooltip window serves the whole host and is made when the first non-empty text comes up.
    // Its single tool covers the client area, so moving between elements only swaps the text.
    std::wstring text = hover_ ? hover_->GetToolTipText() : std::wstring();
    if (text == tooltipText_) return;
    tooltipText_ = text;
    if (!tooltip_ && !text.empty()) {
        if (!RegisterTooltipClass()) return;
        tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                   m_hWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!tooltip_) return;
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = m_hWnd;
        tool.uId = 1;
        tool.rect = {0, 0, 32767, 32767};
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    if (!tooltip_) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = m_hWnd;
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(tooltipText_.c_str());
    ::SendMessageW(tooltip_, TTM_POP, 0, 0);
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tooltip_, TTM_ACTIVATE, !tooltipText_.empty(), 0);
}

void SHostCore::OnMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!root_) return;
    if (message == WM_MOUSELEAVE) {
        trackingLeave_ = false;
        if (!capture_) SetHover(nullptr);
        return;
    }
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        ScreenToClient(m_hWnd, &pt);
        // The wheel goes to the element under the pointer and up until one takes it.
        for (SWindow* w = root_->HitTest(pt); w; w = w->GetParent()) {
            bool handled = false;
            w->OnMessage(message, wParam, lParam, handled);
            // A handler may have closed the window; the walk must not go on then.
            if (handled || !m_hWnd) return;
        }
        return;
    }
    SWindow* hit = root_->HitTest(pt);
    if (message == WM_MOUSEMOVE) {
        if (!trackingLeave_) {
            // The system reports one leave for each request, so it is renewed after WM_MOUSELEAVE
            // has cleared the flag.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            trackingLeave_ = TrackMouseEvent(&track) != FALSE;
        }
        // During a capture only the capturing element can be hovered, and only while the pointer
        // is over it or its children; a pressed button loses its hover look when the pointer is
        // dragged off.
        SetHover(capture_ ? (hit && hit->IsWithin(capture_) ? capture_ : nullptr) : hit);
    }
    SWindow* target = capture_ ? capture_ : hit;
    if (!target || target->IsDisabled(true)) return;
    if ((message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) && focus_ && focus_ != target && !target->IsFocusable())
        SetFocusElement(nullptr);
    bool handled = false;
    target->OnMessage(message, wParam, lParam, handled);  // may destroy the element or the window
}

bool SHostCore::RouteToFocus(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (!focus_) return false;
    bool handled = false;
    result = focus_->OnMessage(message, wParam, lParam, handled);
    return handled;
}

LRESULT SHostCore::HandleHostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND hwnd = m_hWnd;
    switch (message) {
    case WM_CREATE:
        // Scale first, as OnHostCreated may build elements that ask for it; layout after that,
        // when there may be a tree to place.
        scale_ = ScaleForWindow(hwnd);
        if (settings_.bigIcon) ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(settings_.bigIcon));
        if (settings_.smallIcon) ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(settings_.smallIcon));
        OnHostCreated();
        Layout();
        return 0;
    case WM_NCCALCSIZE:
        // No frame: the client area is the whole window, also in the first
        // calculation at creation (wParam FALSE), which a window that is
        // never resized afterwards would otherwise keep.
        return 0;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_NCPAINT:
        return 0;
    case WM_NCHITTEST:
        return HitTestNonClient({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (settings_.minSize.cx > 0) info->ptMinTrackSize.x = static_cast<LONG>(std::lround(settings_.minSize.cx * scale_));
        if (settings_.minSize.cy > 0) info->ptMinTrackSize.y = static_cast<LONG>(std::lround(settings_.minSize.cy * scale_));
        // Maximised, a borderless window covers the work area, not the taskbar.
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) {
            // Relative to the monitor, not the desktop: on a monitor that starts at 1920 with a 48
            // pixel bar at its left, x is 1968 - 1920 = 48.
            info->ptMaxPosition = {mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
            info->ptMaxSize = {mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
        }
        return 0;
    }
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) Layout();
        return 0;
    case WM_DPICHANGED: {
        // A message without a rectangle or with a DPI no monitor has is not
        // the system's: ignore it rather than scale to nothing.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        UINT dpi = HIWORD(wParam);
        if (!suggested || dpi < 48 || dpi > 960) return 0;
        // Set before the resize, since SetWindowPos sends WM_SIZE and that layout needs the new
        // scale. RequestLayout covers a suggested size equal to the old one, when no WM_SIZE
        // comes.
        scale_ = dpi / 96.0f;
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        RequestLayout();
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint must run even with no target, or the system keeps sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        if (target_ && !settings_.translucent) {
            Render(ps.rcPaint);
            LayeredPresenter::Copy(dc, *target_, ps.rcPaint);
        } else if (target_ && presenter_.Copying()) {
            // The system lost part of a window shown by copying (it grew, or
            // was uncovered): what is still to be drawn is drawn first, so no
            // stale or empty part is shown.
            if (!IsRectEmpty(&dirty_)) PaintLayered();
            if (presenter_.Copying()) LayeredPresenter::Copy(dc, *target_, ps.rcPaint);
        }
        EndPaint(hwnd, &ps);
        if (!settings_.translucent) OnFramePainted();
        return 0;
    }
    case kRedrawMessage:
        PaintLayered();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && hover_) {
            bool handled = false;
            LRESULT r = hover_->OnMessage(WM_SETCURSOR, wParam, lParam, handled);
            if (handled) return r;
        }
        break;
    case WM_SYSKEYDOWN: {
        if (wParam == VK_MENU) ShowFocusCues();
        // Alt with a key may be the focused element's (Alt+Left in a web view).
        LRESULT result = 0;
        if (RouteToFocus(message, wParam, lParam, result)) return result;
        // Unclaimed, the key goes on to the default handler, which makes Alt+F4 and the system
        // menu work.
        break;
    }
    case WM_GETOBJECT:
        if (static_cast<LONG>(lParam) == OBJID_CLIENT) return accessible_->Serve(wParam);
        break;
    case kAccessibleActionMessage:
        if (SWindow* element = accessible_->Find(static_cast<LONG>(wParam))) element->Activate();
        return 0;
    case WM_KEYDOWN: {
        LRESULT result = 0;
        if (wParam == VK_TAB || (wParam >= VK_LEFT && wParam <= VK_DOWN)) ShowFocusCues();
        // Tab moves the focus unless the focused element claims the key in its dialog code; then
        // it is routed like other keys.
        if (wParam == VK_TAB && !(focus_ && (focus_->GetDlgCode() & (DLGC_WANTTAB | DLGC_WANTALLKEYS)))) {
            CycleFocus(GetKeyState(VK_SHIFT) < 0);
            return 0;
        }
        if (RouteToFocus(message, wParam, lParam, result)) return result;
        // Escape counts only after the focused element has declined it.
        if (wParam == VK_ESCAPE) {
            OnEscape();
            return 0;
        }
        return 0;
    }
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_CHAR:
    case WM_IME_SETCONTEXT: {
        LRESULT result = 0;
        if (RouteToFocus(message, wParam, lParam, result)) return result;
        break;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // focus_ stays when the window loses the focus, so the same element gets it back on
        // return. It is tested again after the call, as the handler may have cleared it.
        if (focus_) {
            bool handled = false;
            focus_->OnMessage(message, 0, 0, handled);
            if (message == WM_SETFOCUS && focus_) accessible_->Notify(EVENT_OBJECT_FOCUS, focus_);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd && capture_) {
            SWindow* lost = capture_;
            capture_ = nullptr;
            lost->ModifyState(0, kStatePressed);
            bool handled = false;
            lost->OnMessage(WM_CAPTURECHANGED, wParam, lParam, handled);  // a drag it runs ends
        }
        return 0;
    case WM_CLOSE:
        if (modal_) {
            // EndModal's result comes in wParam; a plain close carries 0 and keeps the stored
            // value. The owner is enabled before this window goes, as the system does not activate
            // a disabled window and could bring another program to the front.
            modalResult_ = static_cast<int>(wParam) ? static_cast<int>(wParam) : modalResult_;
            if (modalOwner_ && ::IsWindow(modalOwner_)) ::EnableWindow(modalOwner_, TRUE);
        }
        ::DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // Elements' destroy steps (they drop their timers and frame handlers);
        // the tree lives on until the host object goes.
        if (root_) root_->SetContainer(nullptr);
        hover_ = capture_ = focus_ = nullptr;
        // Readers' objects of this window answer "disconnected"; a window
        // created again hands out new ones.
        accessible_->Disconnect();
        accessible_ = std::make_shared<AccessibleTree>(this);
        // m_hWnd is still set during WM_DESTROY, so detached elements have already killed their
        // timers; this loop takes what is left.
        for (const ElementTimer& t : timers_) ::KillTimer(hwnd, t.nativeId);
        timers_.clear();
        timeline_.clear();
        loopFrames_.Reset();
        OnHostDestroyed();
        return 0;
    case WM_NCDESTROY:
        tooltip_ = nullptr;  // owned window, destroyed with this one
        if (settings_.appMain) PostQuitMessage(0);
        break;
    default:
        if (IsMouseMessage(message)) {
            OnMouse(message, wParam, lParam);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace qbui
