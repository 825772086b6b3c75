// Shortcut, desktop, taskbar and installation-folder lookups of SoftwareLookup.h.
#include "foundation/BaseConfigure.h"
#include "foundation/SoftwareLookup.h"
#include "foundation/Win32Handles.h"

#include <shlobj.h>
#include <shobjidl.h>

namespace {

constexpr int kCsidlAppData = 0x1A;
constexpr int kCsidlCommonDesktop = 0x19;
constexpr int kCsidlUserDesktop = 0x10;
constexpr int kCsidlCommonFiles = 0x2B;
constexpr int kCsidlProgramFiles = 0x26;
// Levels below the start folder that are still searched: the start is visited with 6, its
// subfolders with 5, and those visited with 0 are not descended from.
constexpr int kFolderWalkDepth = 6;

// True for a folder as well, since any readable attributes will do.
bool FileExists(const std::wstring& path)
{
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool EndsWithIgnoringCase(const std::wstring& text, const std::wstring& tail)
{
    // The length test has to come first: for "a" and ".lnk" the subtraction 1 - 4 would wrap
    // around and substr would throw.
    return text.size() >= tail.size() && SameNameIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

std::vector<std::wstring> SplitList(const std::wstring& list, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    // Empty parts are skipped, so "a.exe;;b.exe;" gives two names. Equality is allowed for a list
    // that ends in a separator; that last round adds nothing and moves start past the end.
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Expects folder to end in a backslash, because "*" and the subfolder names are appended directly.
// The files of one folder are compared before its subfolders are entered, so a match near the top
// is found without a deep walk.
bool TreeHolds(const std::wstring& folder, const std::vector<std::wstring>& names, int depth)
{
    WIN32_FIND_DATAW data;
    qb::UniqueFindHandle find(FindFirstFileW((folder + L"*").c_str(), &data));
    if (!find) return false;
    std::vector<std::wstring> subfolders;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Links are not followed: they can lead back up the tree.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subfolders.push_back(name);
            continue;
        }
        for (const std::wstring& wanted : names)
            if (SameNameIgnoringCase(name, wanted)) return true;
    } while (FindNextFileW(find.get(), &data));
    if (depth <= 0) return false;
    for (const std::wstring& sub : subfolders)
        if (TreeHolds(folder + sub + L"\\", names, depth - 1)) return true;
    return false;
}

// A candidate installation folder, accepted when its tree holds one of the files.
bool AcceptFolder(std::wstring folder, const std::wstring& fileList, std::wstring& out)
{
    if (folder.empty()) return false;
    folder = qb::WithTrailingBackslash(folder);
    if (!FolderTreeHoldsAny(folder, fileList)) return false;
    // Written on success alone, so a rejected candidate leaves the caller's string as it was for
    // the next one.
    out = folder;
    return true;
}

} // namespace

bool ResolveShortcut(const std::wstring& path, std::wstring& target, std::wstring* description)
{
    // Cleared up front, so that each early return below leaves both outputs empty.
    target.clear();
    if (description) description->clear();
    // Declared before the two interface pointers and therefore destroyed after them; they must be
    // released while COM is still initialised.
    qb::ScopedCom com;
    qb::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return false;
    qb::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return false;
    if (FAILED(file->Load(path.c_str(), STGM_READ))) return false;
    wchar_t buffer[MAX_PATH] = {};
    // The raw path is the one stored in the link and may still hold environment references. A
    // shortcut to something that is no file has an empty path and counts as unresolved.
    if (FAILED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH)) || !buffer[0]) return false;
    target = buffer;
    if (description) {
        wchar_t text[MAX_PATH] = {};
        // The description is optional: failing to read it leaves it empty and the call still
        // succeeds.
        if (SUCCEEDED(link->GetDescription(text, MAX_PATH))) *description = text;
    }
    return true;
}

// The pin has to exist as "name.lnk" in the user's taskbar folder and lead to something that still
// exists; a pin left behind by a removed program does not count.
bool IsPinnedToTaskbar(const std::wstring& name)
{
    std::wstring appData;
    if (name.empty() || !qb::GetSpecialFolder(kCsidlAppData, false, appData)) return false;
    std::wstring link = qb::WithTrailingBackslash(appData) +
                        L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\" + name + L".lnk";
    if (!FileExists(link)) return false;
    std::wstring target;
    if (!ResolveShortcut(link, target)) return false;
    wchar_t longPath[MAX_PATH];
    DWORD n = GetLongPathNameW(target.c_str(), longPath, MAX_PATH);
    // Zero means the call failed, and MAX_PATH or more is the size it would have needed, so in
    // both cases the buffer holds no usable path.
    if (n > 0 && n < MAX_PATH) target = longPath;  // else the short form stands
    return FileExists(target);
}

// The first shortcut with the wanted name decides the answer. The name is given without its
// extension: for "Foo.lnk" the last four characters are cut and "Foo" is compared, ignoring case.
int FindShortcutInFolder(const std::wstring& folder, const std::wstring& fileName, const std::wstring& target)
{
    if (folder.empty() || fileName.empty()) return kNoDesktopShortcut;
    std::wstring base = qb::WithTrailingBackslash(folder);
    WIN32_FIND_DATAW data;
    qb::UniqueFindHandle find(FindFirstFileW((base + L"*").c_str(), &data));
    if (!find) return kNoDesktopShortcut;
    do {
        std::wstring name = data.cFileName;
        if (name.empty() || name[0] == L'.' || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!EndsWithIgnoringCase(name, L".lnk")) continue;
        if (!SameNameIgnoringCase(name.substr(0, name.size() - 4), fileName)) continue;
        std::wstring resolved;
        // The result can be ignored: a shortcut that does not resolve leaves an empty string,
        // which differs from a non-empty target and is reported as another target.
        ResolveShortcut(base + name, resolved);
        return resolved == target ? kShortcutSameTarget : kShortcutOtherTarget;
    } while (FindNextFileW(find.get(), &data));
    return kNoDesktopShortcut;
}

// Looks at the desktop shared by all users first. A shortcut of that name found there ends the
// search, whatever its target, and the user's own desktop is then not read.
int FindDesktopShortcut(const std::wstring& fileName, const std::wstring& target)
{
    for (int csidl : {kCsidlCommonDesktop, kCsidlUserDesktop}) {
        std::wstring desktop;
        if (!qb::GetSpecialFolder(csidl, false, desktop)) continue;
        int found = FindShortcutInFolder(desktop, fileName, target);
        if (found != kNoDesktopShortcut) return found;
    }
    return kNoDesktopShortcut;
}

bool FolderTreeHoldsAny(const std::wstring& folder, const std::wstring& fileList)
{
    std::vector<std::wstring> names = SplitList(fileList, L';');
    if (folder.empty() || names.empty()) return false;
    return TreeHolds(qb::WithTrailingBackslash(folder), names, kFolderWalkDepth);
}

std::wstring FindProductFolder(const std::wstring& product, const std::wstring& settingsFile,
                               const std::wstring& fileList)
{
    // With an empty name the last candidate would be the whole program files folder.
    if (product.empty()) return {};
    std::wstring found;
    std::wstring common;
    if (!settingsFile.empty() && qb::GetSpecialFolder(kCsidlCommonFiles, false, common)) {
        // The candidates are tried from recorded to guessed: this ini file, then the registry
        // value, then the product's name under program files. Each must hold one of the listed
        // files, so a stale record falls through to the next, and an empty file list finds
        // nothing.
        std::wstring ini = qb::WithTrailingBackslash(common) + product + L"\\" + settingsFile + L".ini";
        wchar_t value[MAX_PATH] = {};
        DWORD n = GetPrivateProfileStringW(L"Globals", L"InstallPath", L"", value, MAX_PATH, ini.c_str());
        // A value that filled the buffer may have been cut: not a usable path.
        if (n > 0 && n < MAX_PATH - 1 && AcceptFolder(value, fileList, found)) return found;
    }
    qb::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + product).c_str(), 0, KEY_QUERY_VALUE, key.put()) ==
        ERROR_SUCCESS) {
        wchar_t value[MAX_PATH] = {};
        // One character less than the buffer is offered, because registry text may lack its
        // closing zero; the zeroed last element then ends it. A longer value makes the query fail
        // and the search moves on.
        DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
        if (RegQueryValueExW(key.get(), L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && AcceptFolder(value, fileList, found))
            return found;
    }
    std::wstring programFiles;
    if (qb::GetSpecialFolder(kCsidlProgramFiles, false, programFiles) &&
        AcceptFolder(qb::WithTrailingBackslash(programFiles) + product, fileList, found))
        return found;
    return {};
}
