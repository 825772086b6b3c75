#include "Office/shell/FileChooser.h"

#include <commdlg.h>

#include "foundation/LateLibrary.h"

namespace {

// Room for many names at once; the dialog reports when they do not fit.
constexpr size_t kBufferChars = 64 * 1024;

} // namespace

std::vector<std::wstring> FilesFromDialogBuffer(const wchar_t* buffer, size_t size)
{
    std::vector<std::wstring> parts;
    size_t at = 0;
    while (at < size && buffer[at]) {
        size_t end = at;
        while (end < size && buffer[end]) ++end;
        if (end == size) return {};  // unterminated: nothing rather than a cut name
        parts.emplace_back(buffer + at, end - at);
        at = end + 1;
    }
    if (parts.size() <= 1) return parts;
    std::wstring folder = parts[0];
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    std::vector<std::wstring> files;
    for (size_t i = 1; i < parts.size(); ++i) files.push_back(folder + parts[i]);
    return files;
}

bool AskForFiles(HWND owner, bool multiple, std::vector<std::wstring>& files)
{
    files.clear();
    // The dialog library is loaded when a page first asks for files, not with
    // the program: under Wine it brings the common controls with it, which
    // cost the window's first show about 14 ms.
    using OpenDialogFunction = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const OpenDialogFunction open =
        qb::LateLibraryFunction<OpenDialogFunction>(L"comdlg32.dll", "GetOpenFileNameW");
    if (!open) return false;
    std::wstring buffer(kBufferChars, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"\u6240\u6709\u6587\u4ef6 (*.*)\0*.*\0";  // 所有文件
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
    if (!open(&ofn)) return false;
    files = FilesFromDialogBuffer(buffer.data(), buffer.size());
    return !files.empty();
}
