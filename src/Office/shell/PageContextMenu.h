#pragma once
// The context menu of a page: 剪切, 复制, 粘贴, 全选 and, over a link,
// 复制链接地址, as a popup menu of the system at the mouse.
#include <windows.h>

enum class PageMenuCommand { None, Cut, Copy, Paste, SelectAll, CopyLink };

struct PageMenuState {
    bool editable = false;      // the place takes text
    bool hasSelection = false;  // some text is selected
    bool overLink = false;
    bool canPaste = false;      // the clipboard holds text
};

// Shows the menu at `screen`, owned by `owner`, and returns the command the
// person chose (None when the menu was dismissed).
PageMenuCommand TrackPageContextMenu(HWND owner, POINT screen, const PageMenuState& state);
