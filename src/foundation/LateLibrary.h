#pragma once
// A function of a system library the program loads only when it first needs
// it, not at start: under Wine some libraries' start-up costs every window's
// first show several milliseconds. The library is never freed, since what it
// made (windows of its classes, dialogs) may outlive any one caller.
#include <windows.h>

namespace qb {

template <typename Function>
Function LateLibraryFunction(const wchar_t* library, const char* name)
{
    HMODULE module = LoadLibraryW(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

} // namespace qb
