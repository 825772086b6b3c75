#pragma once
// Unicode text on the Windows clipboard, with the clipboard and its memory
// owned for exactly as long as they are needed.
#include <windows.h>

#include <string>

namespace qb {

// Puts `text` on the clipboard as CF_UNICODETEXT, lines ended by CR LF as
// other programs expect. `owner` must be a window of this thread (the
// clipboard refuses data without one). False when the clipboard stayed busy
// or memory ran out; the clipboard then keeps what it had.
[[nodiscard]] bool SetClipboardText(HWND owner, const std::wstring& text);
// The clipboard's Unicode text with its lines ended by LF alone; false when
// there is none or the clipboard stayed busy.
[[nodiscard]] bool GetClipboardText(HWND owner, std::wstring& text);

// Line ends: CR LF and lone CR become LF, or LF becomes CR LF.
std::wstring WithLfLineEnds(const std::wstring& text);
std::wstring WithCrLfLineEnds(const std::wstring& text);

} // namespace qb
