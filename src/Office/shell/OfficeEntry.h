#pragma once
// QbOffice's entry sequence: process-wide services up in a fixed order, the
// command line to one command, everything down again, the compatibility
// value written. Returns 1 in every case.
#include <windows.h>

#include <string>

int RunOfficeEntry(HINSTANCE instance, const std::wstring& commandLine);

// The program's module instance, kept for the whole run.
HINSTANCE OfficeModuleInstance();

// The key under HKEY_CURRENT_USER that holds the compatibility value.
extern const wchar_t kCompatibilityPersistedKey[];
// Sets the value named by the program's full path to REG_DWORD 1 under the
// existing key; never creates the key. True when the value was written.
bool WriteCompatibilityValue();
