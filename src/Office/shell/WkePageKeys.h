#pragma once
// The keys and buttons a person uses on a browser tab, as commands for the
// page: back and forward (Alt+Left/Right, the mouse's back and forward
// buttons), reload (F5, Ctrl+R) and zoom (Ctrl with +, - and 0, Ctrl+wheel).
#include <windows.h>

enum class PageCommand { None, Back, Forward, Reload, ZoomIn, ZoomOut, ZoomReset };

// The command of a key message (WM_KEYDOWN or WM_SYSKEYDOWN) with the
// modifier keys held; None for a key the page gets.
PageCommand CommandForKey(UINT message, WPARAM key, bool control, bool alt, bool shift);
// The command of a mouse's back (XBUTTON1) or forward (XBUTTON2) button.
PageCommand CommandForExtraButton(WORD button);

// The zoom one step in or out from `current`, along the steps a browser
// offers (50 % to 300 %); 1 for ZoomReset.
float NextZoom(float current, PageCommand command);
