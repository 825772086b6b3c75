#pragma once
// The user center's two pages: signing in, and the signed-in user's details.
// Both live on the host thread; at most one page is open at a time.
#include <windows.h>

namespace usercenter {

class Host;

// Control identifiers, shared with the tests that drive the pages.
enum PageControl : int {
    kAccountEdit = 101,
    kNickNameEdit = 102,
    kSignInButton = IDOK,
    kCloseButton = IDCANCEL,
    kSaveButton = 202,
    kSignOutButton = 203,
    kStatusText = 204,
};
inline constexpr wchar_t kLoginPageClass[] = L"QbLoginSignInPage";
inline constexpr wchar_t kUserInfoPageClass[] = L"QbLoginUserInfoPage";

// Shows the page (replacing an open one); `position` null: centred on `anchor`
// or on the screen. False when the window cannot be created.
bool ShowLoginPage(Host& host, HWND anchor, const POINT* position);
bool ShowUserInfoPage(Host& host, HWND anchor, const POINT* position);
// The open page, for the host thread's dialog-key handling; null when none.
HWND CurrentPage();

} // namespace usercenter
