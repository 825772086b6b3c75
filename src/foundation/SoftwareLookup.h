#pragma once
// Whether a program is installed, from the traces Windows keeps of it: the
// uninstall registrations of the user and of the machine (both registry
// views), the service list, shortcuts on the desktops and the taskbar, and
// installation folders. Every lookup answers "no" when something cannot be
// opened or read.
#include <string>
#include <vector>

// A display name of an uninstall registration contains `displayNamePart`
// (same letter case). An empty part matches nothing.
bool IsInstalledForUser(const std::wstring& displayNamePart);
// The machine's registrations: the 64-bit view first, then the 32-bit view.
bool IsInstalledForMachine(const std::wstring& displayNamePart);
// The value `valueName` of the first registration whose display name contains
// `displayNamePart`. Texts longer than 129 characters are not read: a matching
// registration whose value is missing, too long or not a text ends the search
// of that place without success.
bool FindUninstallValueForUser(const std::wstring& displayNamePart, const std::wstring& valueName, std::wstring& out);
bool FindUninstallValueForMachine(const std::wstring& displayNamePart, const std::wstring& valueName, std::wstring& out);

// A service of that name is registered (any letter case).
bool HasService(const std::wstring& name);

// {application data}\Microsoft\Internet Explorer\Quick Launch\User Pinned\TaskBar\{name}.lnk
// exists and its target exists.
bool IsPinnedToTaskbar(const std::wstring& name);
// The target path of a shortcut file (and its description when asked);
// false and an empty target when the shortcut cannot be read.
bool ResolveShortcut(const std::wstring& path, std::wstring& target, std::wstring* description = nullptr);

enum DesktopShortcutMatch { kNoDesktopShortcut = 0, kShortcutSameTarget = 1, kShortcutOtherTarget = 2 };
// Looks for "{fileName}.lnk" (any letter case) on the common desktop, then on
// the user's desktop; the first desktop that has one decides.
int FindDesktopShortcut(const std::wstring& fileName, const std::wstring& target);
// The same search in the given folder only.
int FindShortcutInFolder(const std::wstring& folder, const std::wstring& fileName, const std::wstring& target);

// The installation folder of `product` (ending with "\"): the "InstallPath" of
// section "Globals" in {Common Files}\{product}\{settingsFile}.ini, then the
// "InstallPath" value under HKLM\SOFTWARE\{product}, then {Program Files}\{product}\;
// a candidate counts when its folder tree holds one of the ";"-separated files.
// Empty when none does.
std::wstring FindProductFolder(const std::wstring& product, const std::wstring& settingsFile,
                               const std::wstring& fileList);
// Whether the folder tree under `folder` holds one of the ";"-separated file
// names (any letter case; at most a few levels deep, links not followed).
bool FolderTreeHoldsAny(const std::wstring& folder, const std::wstring& fileList);

// "name*count": true when the name is not empty and the count is above 0.
bool ParseNameCount(const std::wstring& text, std::wstring* name = nullptr, int* count = nullptr);
