// The user's road through the real program: our user-center library's
// notifications (fired through its test channel) reach the user area, the
// input method's settings, the user-trace file and its status windows.
#include "RoadSupport.h"

#include "Office/services/OfficeSettings.h"
#include "Office/services/UserAccount.h"
#include "usercenter/UserCenterApi.h"
#include "foundation/ShareConfig.h"
#include "foundation/Text.h"
#include "support/ScreenCapture.h"

#include <gdiplus.h>

using namespace roadtest;

namespace {

std::vector<WPARAM> g_statusMessages;

LRESULT CALLBACK StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kStatusUserMessage) g_statusMessages.push_back(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window of the input method's status window class in this process.
class StatusWindow {
public:
    StatusWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StatusProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuorbalinStatus";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"QuorbalinStatus", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    }
    ~StatusWindow()
    {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

const BYTE kAvatarRed = 226, kAvatarGreen = 38, kAvatarBlue = 154;

class GdiPlus {
public:
    GdiPlus()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiPlus() { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

bool SavePng(Gdiplus::Bitmap& bitmap, const std::wstring& path)
{
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// A round avatar of one colour on a white square.
bool MakeAvatar(const std::wstring& path)
{
    Gdiplus::Bitmap bitmap(48, 48, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&bitmap);
    graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, kAvatarRed, kAvatarGreen, kAvatarBlue));
    graphics.FillEllipse(&brush, 2, 2, 44, 44);
    return SavePng(bitmap, path);
}

// The screen's pixels in a rectangle (as X shows them), top row first.
struct Capture : qbtest::ScreenPixels {
    static Capture Of(const RECT& r)
    {
        Capture c;
        static_cast<qbtest::ScreenPixels&>(c) = qbtest::CaptureScreen(r);
        return c;
    }

    // Pixels near the avatar's colour within the rectangle [x0, x1) x [y0, y1).
    int AvatarPixels(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
                DWORD p = pixels[static_cast<size_t>(y) * width + x];
                int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (abs(r - kAvatarRed) < 40 && abs(g - kAvatarGreen) < 40 && abs(b - kAvatarBlue) < 40) ++n;
            }
        return n;
    }

    bool Save(const std::wstring& path) const
    {
        Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppRGB,
                               reinterpret_cast<BYTE*>(const_cast<DWORD*>(pixels.data())));
        return SavePng(bitmap, path);
    }
};

class UserRoad : public OfficeRoad {
protected:
    // Our library's test channel inside the program.
    HWND FindUserCenterPort()
    {
        return officetest::FindMessageWindow(Session().Process().Pid(), kUserCenterTestPortClass,
                                             kUserCenterTestPortTitle);
    }

    // Fires a notification in the program from the library's thread; the
    // callback's answer, or a negative code.
    LRESULT Notify(int code, const UserData* record)
    {
        HWND port = FindUserCenterPort();
        if (!port) return -100;
        UserCenterTestRequest request{};
        request.Code = code;
        request.HasRecord = record ? 1 : 0;
        if (record) request.Record = *record;
        COPYDATASTRUCT data{};
        data.dwData = kUserCenterTestPortMagic;
        data.cbData = sizeof(request);
        data.lpData = &request;
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 20000, &answer))
            return -101;
        return static_cast<LRESULT>(answer);
    }

    std::wstring Setting(int id)
    {
        std::wstring value;
        CShareConfig* config = CShareConfig::GetInstance();
        if (config && config->Open(configure_.CfgRootPath + L"Config\\Config.ini")) config->GetString(value, id, false);
        return value;
    }

    std::wstring UserFace()
    {
        wchar_t buffer[MAX_PATH] = {};
        GetPrivateProfileStringW(L"UserLogin", L"UserFace", L"", buffer, MAX_PATH, configure_.UseVestigeIniPath.c_str());
        return buffer;
    }

    // The user area: the right end of the title bar, left of the caption buttons.
    Capture UserArea(RECT* windowRect = nullptr)
    {
        RECT r{};
        GetWindowRect(Session().Process().MainWindow(), &r);
        if (windowRect) *windowRect = r;
        return Capture::Of({r.right - 260, r.top, r.right - 100, r.top + 38});
    }
};

UserData MakeUser(const std::wstring& id, const std::wstring& nickName, const std::wstring& avatarPath)
{
    UserData user{};
    user.VipEndTime = 1893456000000LL;
    WideToUserText(id, user.UserId);
    WideToUserText(nickName, user.NickName);
    WideToUserText(L"http://127.0.0.1:9/face.png", user.AvatarUrl);
    WideToUserText(avatarPath, user.AvatarPath);
    return user;
}

} // namespace

TEST_F(UserRoad, NotificationsReachUserAreaSettingsAndStatusWindows)
{
    GdiPlus gdiplus;
    InstallOfficeConfigKeyTable();
    const std::wstring avatar = folder_ / L"face.png";
    ASSERT_TRUE(MakeAvatar(avatar));
    StatusWindow status;
    ASSERT_NE(nullptr, status.get());
    g_statusMessages.clear();

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(officetest::WaitFor([&] { return FindUserCenterPort() != nullptr; }, 20000));
    EXPECT_EQ(0, UserArea().AvatarPixels(0, 0, 1000, 1000)) << "signed out: the login button";
    EXPECT_EQ(kUndefined, Session().Call("getUserInfo", "\"data\"").code);

    // Sign-in.
    const UserData user = MakeUser(L"52013", L"路测用户", avatar);
    EXPECT_EQ(1, Notify(kUserCenterSignedIn, &user));
    EXPECT_TRUE(PumpUntil([] { return !g_statusMessages.empty(); }, 15000)) << "the status window is told";
    EXPECT_EQ(std::vector<WPARAM>{kStatusUserWParam}, g_statusMessages);
    EXPECT_EQ(L"52013", Setting(kSettingUserId));
    EXPECT_EQ(L"52013", Setting(kSettingMainId));
    EXPECT_EQ(qb::WideToUtf8(L"路测用户"), qb::WideToUtf8(Setting(kSettingUserNickName)));
    EXPECT_EQ(qb::WideToUtf8(avatar), qb::WideToUtf8(UserFace()));
    CallResult document = Session().Call("getUserInfo", "\"data\"");
    ASSERT_EQ(kString, document.code);
    auto parsed = nlohmann::json::parse(document.text, nullptr, false);
    EXPECT_EQ("52013", parsed.value("id", ""));
    EXPECT_EQ("\xE8\xB7\xAF\xE6\xB5\x8B\xE7\x94\xA8\xE6\x88\xB7", parsed.value("nickName", ""));

    // The user area shows the avatar now.
    RECT window{};
    EXPECT_TRUE(officetest::WaitFor([&] { return UserArea().AvatarPixels(0, 0, 1000, 1000) > 20; }, 10000));
    // QB_ROAD_SHOT names a PNG file that gets the signed-in window (for docs).
    wchar_t shot[MAX_PATH];
    if (GetEnvironmentVariableW(L"QB_ROAD_SHOT", shot, MAX_PATH)) {
        Sleep(3000);  // the tab strip's opening animation settles first
        UserArea(&window);
        EXPECT_TRUE(Capture::Of(window).Save(shot));
    }

    // Changed details: settings follow, the status windows are not told again.
    const UserData renamed = MakeUser(L"52013", L"", folder_ / L"missing.png");
    EXPECT_EQ(1, Notify(kUserCenterUserChanged, &renamed));
    EXPECT_TRUE(officetest::WaitFor([&] { return Setting(kSettingUserNickName).empty(); }, 10000));
    EXPECT_EQ(qb::WideToUtf8(avatar), qb::WideToUtf8(UserFace())) << "a missing avatar file leaves the entry";

    // Codes without effect, and a sign-in without a record, change nothing.
    for (int code : {102, 103, 104, 105, 108, 55}) EXPECT_EQ(1, Notify(code, &user)) << code;
    EXPECT_EQ(1, Notify(kUserCenterSignedIn, nullptr));

    // Sign-out: the pages see nobody; the settings stay as they were.
    EXPECT_EQ(1, Notify(kUserCenterSignedOut, nullptr));
    EXPECT_TRUE(officetest::WaitFor([&] { return Session().Call("getUserInfo", "\"data\"").code == kUndefined; }, 10000));
    EXPECT_EQ(L"52013", Setting(kSettingUserId));
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(1u, g_statusMessages.size()) << "only a sign-in tells the status windows";
}
