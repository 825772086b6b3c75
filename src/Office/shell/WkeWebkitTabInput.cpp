// What a person's keys, buttons, wheel and screen do to the tab around the
// page: history, reload and zoom, the horizontal and zooming wheel, the
// window's scale, and the page's tooltips shown by the toolkit.
#include "Office/shell/WkeWebkit.h"

#include <windowsx.h>

namespace {

constexpr unsigned kMouseFlagMask = 0x1F;

} // namespace

HWND SWkeWebkit::HostHwnd() const { return GetContainer() ? GetContainer()->GetHostHwnd() : nullptr; }

void SWkeWebkit::ApplyScale()
{
    const WkeApi& api = Wke();
    if (!view_ || !api.wkeSetDeviceScaleFactor) return;
    float scale = Scale();
    if (scale == appliedScale_) return;
    if (api.wkeSetDeviceScaleFactor(view_, scale)) appliedScale_ = scale;
}

bool SWkeWebkit::RunPageCommand(PageCommand command)
{
    const WkeApi& api = Wke();
    if (!view_) return false;
    switch (command) {
    case PageCommand::Back:
        if (!api.wkeGoBack) return false;
        api.wkeGoBack(view_);
        return true;
    case PageCommand::Forward:
        if (!api.wkeGoForward) return false;
        api.wkeGoForward(view_);
        return true;
    case PageCommand::Reload:
        if (!api.wkeReload) return false;
        api.wkeReload(view_);
        return true;
    case PageCommand::ZoomIn:
    case PageCommand::ZoomOut:
    case PageCommand::ZoomReset:
        if (!api.wkeSetZoomFactor || !api.wkeGetZoomFactor) return false;
        return api.wkeSetZoomFactor(view_, NextZoom(api.wkeGetZoomFactor(view_), command));
    case PageCommand::None:
        break;
    }
    return false;
}

bool SWkeWebkit::OnPageKey(UINT message, WPARAM key, LPARAM lParam)
{
    // A system key carries Alt in its context bit.
    bool alt = message == WM_SYSKEYDOWN ? (lParam & (LPARAM{1} << 29)) != 0 : GetKeyState(VK_MENU) < 0;
    PageCommand command = CommandForKey(message, key, GetKeyState(VK_CONTROL) < 0, alt, GetKeyState(VK_SHIFT) < 0);
    return command != PageCommand::None && RunPageCommand(command);
}

LRESULT SWkeWebkit::OnWheel(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    const WkeApi& api = Wke();
    unsigned flags = GET_KEYSTATE_WPARAM(wParam) & kMouseFlagMask;
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    if (message == WM_MOUSEWHEEL && (flags & MK_CONTROL)) {
        // Ctrl+wheel zooms the page, as in a browser; the page does not scroll.
        if (delta != 0) RunPageCommand(delta > 0 ? PageCommand::ZoomIn : PageCommand::ZoomOut);
        handled = true;
        return 0;
    }
    auto fire = message == WM_MOUSEWHEEL ? api.wkeFireMouseWheelEvent : api.wkeFireMouseHWheelEvent;
    if (!view_ || !fire) return SWindow::OnMessage(message, wParam, lParam, handled);
    // The wheel arrives in screen coordinates; the view wants its own.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (HWND host = HostHwnd()) ScreenToClient(host, &pt);
    RECT rc = GetWindowRect();
    handled = fire(view_, pt.x - rc.left, pt.y - rc.top, delta, flags);
    return 0;
}

// The `title` under the pointer is the toolkit's tooltip of the view.
void __cdecl SWkeWebkit::OnTooltipChanged(wkeWebView view, void* param, const wchar_t* text)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self || view != self->view_) return;
    std::wstring tip = text ? text : L"";
    // Only while the pointer is over the page: a late answer after it left shows nothing.
    if (!tip.empty() && !(self->GetState() & qbui::kStateHover)) return;
    if (tip == self->GetToolTipText()) return;
    self->SetAttribute(L"tip", tip);
    if (self->GetContainer()) self->GetContainer()->OnToolTipChanged(self);
}
