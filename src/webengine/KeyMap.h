#pragma once
// Windows key messages as the engine's input events: the DOM "key" and
// "code" names of a virtual key, and the modifier bits.
#include <string>

namespace qbwke {

struct KeyNames {
    std::string key;   // "Enter", "ArrowLeft", "a"; empty when unknown
    std::string code;  // "Enter", "ArrowLeft", "KeyA"
    bool keypad = false;
};

KeyNames NamesOfVirtualKey(unsigned virtualKey, bool extended, bool shift);

// The engine's modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) from the
// keyboard state of this thread.
int CurrentModifiers();
// The same from a mouse message's key flags, with Alt from the keyboard.
int MouseModifiers(unsigned flags);

} // namespace qbwke
