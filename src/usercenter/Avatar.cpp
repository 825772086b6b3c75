#include "usercenter/Avatar.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <mutex>
#include <vector>

namespace usercenter {
namespace {

constexpr int kSize = 96;

bool StartGdiplus()
{
    // Started once and left running: the library stays loaded for the process.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    });
    return started;
}

bool PngEncoder(CLSID& clsid)
{
    UINT count = 0, bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::vector<unsigned char> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

Gdiplus::Color DiscColour(const std::wstring& name)
{
    static const Gdiplus::ARGB palette[] = {0xFF2D8CF0, 0xFF19BE6B, 0xFFFF9900, 0xFFED4014, 0xFF7B61FF, 0xFF00A2AE};
    unsigned sum = 0;
    for (wchar_t c : name) sum = sum * 31 + c;
    return Gdiplus::Color(palette[sum % (sizeof(palette) / sizeof(palette[0]))]);
}

} // namespace

bool WriteAvatar(const std::wstring& path, const std::wstring& nickName)
{
    CLSID png{};
    if (path.empty() || !StartGdiplus() || !PngEncoder(png)) return false;
    Gdiplus::Bitmap bitmap(kSize, kSize, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
        Gdiplus::SolidBrush disc(DiscColour(nickName));
        graphics.FillEllipse(&disc, 0, 0, kSize - 1, kSize - 1);
        std::wstring initial = nickName.empty() ? L"?" : nickName.substr(0, 1);
        Gdiplus::FontFamily family(L"Microsoft YaHei");
        Gdiplus::Font font(family.IsAvailable() ? &family : Gdiplus::FontFamily::GenericSansSerif(), 44,
                           Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentCenter);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
        Gdiplus::RectF box(0, 0, kSize, kSize);
        graphics.DrawString(initial.c_str(), static_cast<INT>(initial.size()), &font, box, &format, &white);
    }
    return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

} // namespace usercenter
