/*
 * Translates Windows virtual keys and key state into the names and bits of the engine's input
 * events. Key naming is a pure lookup on its arguments: letters, digits, keypad digits and
 * function keys are computed from their code ranges, and the other known keys come from a switch.
 * The two modifier functions build the same kind of bit mask, one from the calling thread's key
 * state, the other from a mouse message's flags plus the state of Alt.
 */
#include "webengine/KeyMap.h"

#include <windows.h>

namespace qbwke {

KeyNames NamesOfVirtualKey(unsigned vk, bool extended, bool shift)
{
    // Letter key codes equal the upper-case ASCII letters, so 0x41 without shift gives 0x41 - 0x41
    // + 0x61, "a", with the code "KeyA".
    if (vk >= 'A' && vk <= 'Z') {
        char letter = static_cast<char>(shift ? vk : vk - 'A' + 'a');
        return {std::string(1, letter), std::string("Key") + static_cast<char>(vk)};
    }
    if (vk >= '0' && vk <= '9') return {std::string(1, static_cast<char>(vk)), std::string("Digit") + static_cast<char>(vk)};
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        char digit = static_cast<char>('0' + vk - VK_NUMPAD0);
        return {std::string(1, digit), std::string("Numpad") + digit, true};
    }
    // The function key codes are consecutive: VK_F12 - VK_F1 + 1 is 12, so the name is "F12".
    if (vk >= VK_F1 && vk <= VK_F24) {
        std::string name = "F" + std::to_string(vk - VK_F1 + 1);
        return {name, name};
    }
    switch (vk) {
    // Both Enter keys send VK_RETURN; only the extended flag tells the keypad's one apart.
    case VK_RETURN: return extended ? KeyNames{"Enter", "NumpadEnter", true} : KeyNames{"Enter", "Enter"};
    case VK_TAB: return {"Tab", "Tab"};
    case VK_BACK: return {"Backspace", "Backspace"};
    case VK_ESCAPE: return {"Escape", "Escape"};
    case VK_SPACE: return {" ", "Space"};
    case VK_LEFT: return {"ArrowLeft", "ArrowLeft"};
    case VK_RIGHT: return {"ArrowRight", "ArrowRight"};
    case VK_UP: return {"ArrowUp", "ArrowUp"};
    case VK_DOWN: return {"ArrowDown", "ArrowDown"};
    case VK_HOME: return {"Home", "Home"};
    case VK_END: return {"End", "End"};
    case VK_PRIOR: return {"PageUp", "PageUp"};
    case VK_NEXT: return {"PageDown", "PageDown"};
    case VK_INSERT: return {"Insert", "Insert"};
    case VK_DELETE: return {"Delete", "Delete"};
    case VK_SHIFT: return {"Shift", "ShiftLeft"};
    case VK_CONTROL: return {"Control", extended ? "ControlRight" : "ControlLeft"};
    case VK_MENU: return {"Alt", extended ? "AltRight" : "AltLeft"};
    case VK_CAPITAL: return {"CapsLock", "CapsLock"};
    case VK_LWIN: return {"Meta", "MetaLeft"};
    case VK_RWIN: return {"Meta", "MetaRight"};
    case VK_APPS: return {"ContextMenu", "ContextMenu"};
    case VK_MULTIPLY: return {"*", "NumpadMultiply", true};
    case VK_ADD: return {"+", "NumpadAdd", true};
    case VK_SUBTRACT: return {"-", "NumpadSubtract", true};
    case VK_DECIMAL: return {".", "NumpadDecimal", true};
    case VK_DIVIDE: return {"/", "NumpadDivide", true};
    // The punctuation names follow the US keyboard layout, whatever layout is active.
    case VK_OEM_1: return {shift ? ":" : ";", "Semicolon"};
    case VK_OEM_PLUS: return {shift ? "+" : "=", "Equal"};
    case VK_OEM_COMMA: return {shift ? "<" : ",", "Comma"};
    case VK_OEM_MINUS: return {shift ? "_" : "-", "Minus"};
    case VK_OEM_PERIOD: return {shift ? ">" : ".", "Period"};
    case VK_OEM_2: return {shift ? "?" : "/", "Slash"};
    case VK_OEM_3: return {shift ? "~" : "`", "Backquote"};
    case VK_OEM_4: return {shift ? "{" : "[", "BracketLeft"};
    case VK_OEM_5: return {shift ? "|" : "\\", "Backslash"};
    case VK_OEM_6: return {shift ? "}" : "]", "BracketRight"};
    case VK_OEM_7: return {shift ? "\"" : "'", "Quote"};
    // An input method is taking the key (Windows' VK_PROCESSKEY, 229).
    case VK_PROCESSKEY: return {"Process", ""};
    // An unknown key gets empty names, which the caller can test for.
    default: return {};
    }
}

int CurrentModifiers()
{
    int modifiers = 0;
    // GetKeyState sets the top bit while a key is down, which makes the value negative. The low
    // bit is a toggle state, so a test for non-zero would be wrong.
    if (GetKeyState(VK_MENU) < 0) modifiers |= 1;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= 2;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) modifiers |= 4;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= 8;
    return modifiers;
}

int MouseModifiers(unsigned flags)
{
    int modifiers = 0;
    // The MK_ flags have no bit for Alt, so it is read from the keyboard.
    if (GetKeyState(VK_MENU) < 0) modifiers |= 1;
    if (flags & MK_CONTROL) modifiers |= 2;
    if (flags & MK_SHIFT) modifiers |= 8;
    return modifiers;
}

} // namespace qbwke
