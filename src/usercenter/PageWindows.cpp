#include "usercenter/PageWindows.h"

#include "usercenter/Avatar.h"
#include "usercenter/UserCenterHost.h"

#include <string>

namespace usercenter {
namespace {

constexpr int kPageWidth = 340;
constexpr int kPageHeight = 230;

HWND g_page = nullptr;  // host thread only
HFONT g_font = nullptr;

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

HFONT PageFont()
{
    if (!g_font) {
        g_font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei");
    }
    return g_font;
}

HWND AddControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND control = CreateWindowExW(cls == std::wstring(L"EDIT") ? WS_EX_CLIENTEDGE : 0, cls, text,
                                   WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(PageFont()), TRUE);
    return control;
}

std::wstring ControlText(HWND page, int id)
{
    HWND control = GetDlgItem(page, id);
    int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

void SetStatus(HWND page, const wchar_t* text) { SetDlgItemTextW(page, kStatusText, text); }

void PlacePage(HWND page, HWND anchor, const POINT* position)
{
    RECT area{};
    if (position) {
        SetWindowPos(page, HWND_TOP, position->x, position->y, 0, 0, SWP_NOSIZE);
        return;
    }
    if (anchor && IsWindow(anchor)) {
        GetWindowRect(anchor, &area);
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    int x = area.left + (area.right - area.left - kPageWidth) / 2;
    int y = area.top + (area.bottom - area.top - kPageHeight) / 2;
    SetWindowPos(page, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

void ClosePage()
{
    if (g_page) DestroyWindow(g_page);
}

void OnSignIn(HWND page)
{
    std::wstring account = ControlText(page, kAccountEdit);
    std::wstring nickName = ControlText(page, kNickNameEdit);
    if (account.empty()) {
        SetStatus(page, L"请输入账号");
        return;
    }
    UserData user{};
    if (!MakeUser(account, nickName, user)) {
        SetStatus(page, L"账号或昵称过长");
        return;
    }
    Host& host = Host::Instance();
    AccountStore store = host.Store();
    // Without a picture the user simply has none: signing in goes on.
    std::wstring avatar = store.Folder() + L"avatar-" + UserTextToWide(user.UserId) + L".png";
    if (store.PrepareFolder() && WriteAvatar(avatar, UserTextToWide(user.NickName)) && !WideToUserText(avatar, user.AvatarPath))
        user.AvatarPath[0] = '\0';
    if (!store.Save(user)) {
        SetStatus(page, L"无法保存登录信息");
        return;
    }
    host.Fire(kUserCenterSignedIn, &user);
    ClosePage();
}

void OnSaveNickName(HWND page)
{
    Host& host = Host::Instance();
    UserData user{};
    if (!host.Store().Load(user)) {
        SetStatus(page, L"尚未登录");
        return;
    }
    std::wstring nickName = ControlText(page, kNickNameEdit);
    if (nickName.empty() || !WideToUserText(nickName, user.NickName)) {
        SetStatus(page, L"昵称为空或过长");
        return;
    }
    if (!host.Store().Save(user)) {
        SetStatus(page, L"无法保存");
        return;
    }
    SetStatus(page, L"已保存");
    host.Fire(kUserCenterUserChanged, &user);
}

void OnSignOut()
{
    Host& host = Host::Instance();
    host.Store().Clear();
    host.Fire(kUserCenterSignedOut, nullptr);
    ClosePage();
}

LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) break;
        switch (LOWORD(wParam)) {
        case kSignInButton: OnSignIn(hwnd); return 0;
        case kSaveButton: OnSaveNickName(hwnd); return 0;
        case kSignOutButton: OnSignOut(); return 0;
        case kCloseButton: ClosePage(); return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CLOSE:
        ClosePage();
        return 0;
    case WM_DESTROY:
        if (g_page == hwnd) {
            g_page = nullptr;
            Host::Instance().Fire(kUserCenterPageClosed, nullptr);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreatePage(const wchar_t* cls, const wchar_t* title, HWND anchor, const POINT* position)
{
    ClosePage();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PageProc;
    wc.hInstance = ThisModule();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    RECT frame{0, 0, kPageWidth, kPageHeight};
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOOLWINDOW);
    HWND page = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls, title, style, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, ThisModule(), nullptr);
    if (!page) return nullptr;
    g_page = page;
    PlacePage(page, anchor, position);
    return page;
}

void ShowPage(HWND page, int focusId)
{
    ShowWindow(page, SW_SHOW);
    SetForegroundWindow(page);
    SetFocus(GetDlgItem(page, focusId));
    Host::Instance().Fire(kUserCenterPageOpened, nullptr);
}

} // namespace

HWND CurrentPage() { return g_page; }

bool ShowLoginPage(Host& /*host*/, HWND anchor, const POINT* position)
{
    HWND page = CreatePage(kLoginPageClass, L"用户登录", anchor, position);
    if (!page) return false;
    AddControl(page, L"STATIC", L"账号", SS_LEFT, 24, 28, 60, 24, -1);
    AddControl(page, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 90, 24, 220, 26, kAccountEdit);
    AddControl(page, L"STATIC", L"昵称", SS_LEFT, 24, 72, 60, 24, -1);
    AddControl(page, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 90, 68, 220, 26, kNickNameEdit);
    AddControl(page, L"STATIC", L"", SS_LEFT, 24, 112, 290, 24, kStatusText);
    AddControl(page, L"BUTTON", L"登录", BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 160, 100, 32, kSignInButton);
    AddControl(page, L"BUTTON", L"取消", BS_PUSHBUTTON | WS_TABSTOP, 210, 160, 100, 32, kCloseButton);
    ShowPage(page, kAccountEdit);
    return true;
}

bool ShowUserInfoPage(Host& host, HWND anchor, const POINT* position)
{
    UserData user{};
    if (!host.Store().Load(user)) return false;
    HWND page = CreatePage(kUserInfoPageClass, L"用户信息", anchor, position);
    if (!page) return false;
    std::wstring id = L"用户 ID：" + UserTextToWide(user.UserId);
    std::wstring vip = L"会员到期：" + UserTextToWide(user.VipExpireText);
    AddControl(page, L"STATIC", id.c_str(), SS_LEFT, 24, 20, 290, 24, -1);
    AddControl(page, L"STATIC", vip.c_str(), SS_LEFT, 24, 48, 290, 24, -1);
    AddControl(page, L"STATIC", L"昵称", SS_LEFT, 24, 84, 60, 24, -1);
    AddControl(page, L"EDIT", UserTextToWide(user.NickName).c_str(), ES_AUTOHSCROLL | WS_TABSTOP, 90, 80, 220, 26,
               kNickNameEdit);
    AddControl(page, L"STATIC", L"", SS_LEFT, 24, 118, 290, 24, kStatusText);
    AddControl(page, L"BUTTON", L"保存", BS_DEFPUSHBUTTON | WS_TABSTOP, 24, 160, 86, 32, kSaveButton);
    AddControl(page, L"BUTTON", L"退出登录", BS_PUSHBUTTON | WS_TABSTOP, 122, 160, 96, 32, kSignOutButton);
    AddControl(page, L"BUTTON", L"关闭", BS_PUSHBUTTON | WS_TABSTOP, 230, 160, 80, 32, kCloseButton);
    ShowPage(page, kNickNameEdit);
    return true;
}

} // namespace usercenter
