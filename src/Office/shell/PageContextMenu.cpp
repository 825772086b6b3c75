/*
 * Builds a popup menu from the page's state, runs it at the given screen point and turns the
 * picked item back into a command. The enum values double as item ids, so the 0 that comes back
 * from a dismissed menu is already None. The menu handle lives in a local owner and is destroyed
 * on each way out.
 */
#include "Office/shell/PageContextMenu.h"

#include "foundation/Win32Handles.h"

namespace {

struct MenuOwner {
    static HMENU Invalid() { return nullptr; }
    static bool IsValid(HMENU menu) { return menu != nullptr; }
    static void Close(HMENU menu) { DestroyMenu(menu); }
};
using UniqueMenu = qb::UniqueResource<HMENU, MenuOwner>;

UINT Enabled(bool enabled) { return MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED); }

} // namespace

PageMenuCommand TrackPageContextMenu(HWND owner, POINT screen, const PageMenuState& state)
{
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return PageMenuCommand::None;
    // Cut changes the page, so it needs an editable place as well as a selection: selected text in
    // a read-only page leaves Cut grayed and Copy enabled.
    AppendMenuW(menu.get(), Enabled(state.editable && state.hasSelection), static_cast<UINT_PTR>(PageMenuCommand::Cut),
                L"\u526a\u5207");
    AppendMenuW(menu.get(), Enabled(state.hasSelection), static_cast<UINT_PTR>(PageMenuCommand::Copy), L"\u590d\u5236");
    AppendMenuW(menu.get(), Enabled(state.editable && state.canPaste), static_cast<UINT_PTR>(PageMenuCommand::Paste),
                L"\u7c98\u8d34");
    AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(PageMenuCommand::SelectAll), L"\u5168\u9009");
    if (state.overLink) {
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(PageMenuCommand::CopyLink),
                    L"\u590d\u5236\u94fe\u63a5\u5730\u5740");
    }
    // The owner must be in front, or the menu stays open after a click elsewhere.
    SetForegroundWindow(owner);
    // TPM_RETURNCMD makes the call wait and return the picked id instead of sending WM_COMMAND to
    // the owner.
    UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                     screen.x, screen.y, owner, nullptr));
    // The empty message makes the owner's queue turn once after the menu, without which the next
    // menu may close as soon as it opens.
    PostMessageW(owner, WM_NULL, 0, 0);
    switch (static_cast<PageMenuCommand>(chosen)) {
    case PageMenuCommand::Cut:
    case PageMenuCommand::Copy:
    case PageMenuCommand::Paste:
    case PageMenuCommand::SelectAll:
    case PageMenuCommand::CopyLink:
        return static_cast<PageMenuCommand>(chosen);
    default:
        return PageMenuCommand::None;
    }
}
