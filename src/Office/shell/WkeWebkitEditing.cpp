// The web control's drop-down lists, context menu and clipboard keys: what a
// browser tab shows outside the page image, shown by the program.
#include "Office/shell/PageContextMenu.h"
#include "Office/shell/WkeWebkit.h"
#include "foundation/ClipboardText.h"

#include <windowsx.h>

#include <vector>

// Shifts the rectangle by the control's corner in the host window, then maps that corner to the
// screen; width and height pass through unchanged. With the control at 100,50 and the host's
// client area at 400,300 on screen, a box at 10,20 ends up at 510,370. Without a host the result
// stays in host-window coordinates.
RECT SWkeWebkit::ViewToScreen(const wkeRect& rect) const
{
    RECT client = GetClientRect();
    POINT corner{client.left + rect.x, client.top + rect.y};
    HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (host) ClientToScreen(host, &corner);
    return RECT{corner.x, corner.y, corner.x + rect.w, corner.y + rect.h};
}

void __cdecl SWkeWebkit::OnSelectPopup(wkeWebView view, void* param, const wkeSelectPopup* popup)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    // The size check keeps a structure shorter than the one compiled here from being read past its
    // end.
    if (!self || !popup || view != self->view_ || popup->size < sizeof(wkeSelectPopup)) return;
    self->ShowSelectPopup(*popup);
}

// Every path that does not open the list ends in an answer of -1 under the popup's id, provided
// the library has the answer call.
void SWkeWebkit::ShowSelectPopup(const wkeSelectPopup& popup)
{
    const WkeApi& api = Wke();
    HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    wkeWebView view = view_;
    int id = popup.id;
    // Captures the view and id by value, because the list may call it after this method has
    // returned.
    auto answer = [view, id](int index) {
        if (Wke().wkeSelectPopupAnswer) Wke().wkeSelectPopupAnswer(view, id, index);
    };
    std::vector<SelectPopupList::Item> items;
    // A missing text still makes an item, so list positions keep matching the engine's indexes;
    // missing arrays give an empty list.
    for (int i = 0; i < popup.count && popup.texts && popup.disabled; ++i)
        items.push_back({popup.texts[i] ? popup.texts[i] : L"", popup.disabled[i] != 0});
    // A list for a page that has lost the keyboard would take keys nobody sees.
    if (!api.wkeSelectPopupAnswer || !host || !IsFocused() ||
        !popup_.Show(host, ViewToScreen(popup.box), GetFont(), std::move(items), popup.selected, answer))
        answer(-1);
}

bool SWkeWebkit::OnKeyForPopup(UINT message, WPARAM wParam)
{
    if (!popup_.IsOpen()) return false;
    if (message == WM_KEYDOWN)
        popup_.OnKeyDown(static_cast<UINT>(wParam));
    else if (message == WM_CHAR)
        popup_.OnChar(static_cast<wchar_t>(wParam));
    // Other key messages passed in while the list is open stop here too, so the page gets none of
    // them.
    return true;
}

bool SWkeWebkit::OnMouseForPopup(UINT message, LPARAM lParam)
{
    // The press was kept from the page, so its release is as well; the flag clears after one.
    if (message == WM_LBUTTONUP && swallowMouseUp_) {
        swallowMouseUp_ = false;
        ReleaseCapture();
        return true;
    }
    bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
                 message == WM_LBUTTONDBLCLK;
    if (!press || !popup_.IsOpen()) return false;
    // A click on the select itself only closes its list, as in a browser.
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (host) ClientToScreen(host, &point);
    // Checked before Close, in screen coordinates like the box given to Show. Just a plain left
    // press counts: a right click or a double-click closes the list and still goes on to the page.
    bool onSelect = message == WM_LBUTTONDOWN && PtInRect(&popup_.Anchor(), point);
    popup_.Close();
    swallowMouseUp_ = onSelect;
    return onSelect;
}

void __cdecl SWkeWebkit::OnContextMenu(wkeWebView view, void* param, const wkeContextMenu* menu)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self || !menu || view != self->view_ || menu->size < sizeof(wkeContextMenu)) return;
    self->ShowContextMenu(*menu);
}

void SWkeWebkit::ShowContextMenu(const wkeContextMenu& menu)
{
    HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    if (!host) return;
    popup_.Close();
    std::wstring link = menu.linkUrl ? menu.linkUrl : L"";
    PageMenuState state;
    state.editable = menu.editable != 0;
    state.hasSelection = menu.hasSelection != 0;
    state.overLink = !link.empty();
    state.canPaste = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    RECT at = ViewToScreen(wkeRect{menu.x, menu.y, 0, 0});
    // This copy keeps the flag readable even if the control is destroyed inside the menu's loop;
    // no member may be touched until it has been checked.
    std::shared_ptr<bool> alive = alive_;
    PageMenuCommand command = TrackPageContextMenu(host, POINT{at.left, at.top}, state);
    // The menu ran its own message loop: the tab may have closed meanwhile.
    if (!*alive || !view_) return;
    const WkeApi& api = Wke();
    switch (command) {
    case PageMenuCommand::Cut: if (api.wkeEditorCut) api.wkeEditorCut(view_); break;
    case PageMenuCommand::Copy: if (api.wkeEditorCopy) api.wkeEditorCopy(view_); break;
    case PageMenuCommand::Paste: if (api.wkeEditorPaste) api.wkeEditorPaste(view_); break;
    case PageMenuCommand::SelectAll: if (api.wkeEditorSelectAll) api.wkeEditorSelectAll(view_); break;
    case PageMenuCommand::CopyLink: (void)qb::SetClipboardText(host, link); break;
    case PageMenuCommand::None: break;
    }
}

bool SWkeWebkit::OnEditingKey(UINT key)
{
    bool control = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
    // AltGr reports as Ctrl+Alt, so leaving Alt combinations alone keeps characters typed with it
    // from acting as shortcuts.
    if (alt || !view_) return false;
    const WkeApi& api = Wke();
    FnWkeEditorCommand command = nullptr;
    if (control && !shift && (key == 'C' || key == VK_INSERT))
        command = api.wkeEditorCopy;
    else if ((control && !shift && key == 'X') || (shift && !control && key == VK_DELETE))
        command = api.wkeEditorCut;
    else if ((control && !shift && key == 'V') || (shift && !control && key == VK_INSERT))
        command = api.wkeEditorPaste;
    else if (control && !shift && key == 'A')
        command = api.wkeEditorSelectAll;
    // Without our library's operation the key goes to the page as before.
    return command && command(view_);
}
