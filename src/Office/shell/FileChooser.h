#pragma once
// The system's file dialog for a page's file input.
#include <windows.h>

#include <string>
#include <vector>

// Asks the person for one file, or several when `multiple`, in the system's
// open dialog owned by `owner` (modal to it: other windows and the pages'
// engine keep running). False when cancelled or the dialog failed.
bool AskForFiles(HWND owner, bool multiple, std::vector<std::wstring>& files);

// The files of a multi-select dialog's answer: the folder, then the names,
// each ended by a zero, the list by a second one; or one full path.
std::vector<std::wstring> FilesFromDialogBuffer(const wchar_t* buffer, size_t size);
