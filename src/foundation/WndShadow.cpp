/*
 * Surrounds an owner window with a shadow: a layered, click-through popup that reaches past the
 * owner on each side and is painted from one image resource. Initialize must succeed before
 * Create, which loads the image, makes the popup, draws it if the owner shows normally, and then
 * subclasses the owner. From then on OwnerProc receives the owner's messages, lets OnOwnerMessage
 * move, redraw, show or hide the shadow, and passes them to the owner's own procedure. Draw
 * composes the picture with PaintNineGrid and hands it to the popup. A process-wide map leads from
 * the owner's handle to its shadow object.
 */
#include "foundation/WndShadow.h"

#include <objidl.h>
#include <gdiplus.h>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Dib.h"
#include "foundation/PngDecoder.h"
#include "foundation/Win32Handles.h"

namespace qb {
namespace {

using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);

const wchar_t kShadowClass[] = L"TarskShadowWnd";
const wchar_t kImageType[] = L"Pic";

// Process-wide state; used only on the thread that owns the windows.
UpdateLayeredWindowFn g_updateLayeredWindow = nullptr;
HINSTANCE g_instance = nullptr;
// Stays set when a later step of Initialize fails, so that another attempt does not start GDI+
// twice.
ULONG_PTR g_gdiplusToken = 0;

// The original procedure stays with the owner even when its CWndShadow goes
// away first and cannot unhook (someone subclassed after us): the owner must
// keep reaching its own procedure until it is gone.
struct OwnerEntry {
    CWndShadow* shadow;
    WNDPROC ownerProc;
};
std::map<HWND, OwnerEntry>& OwnerMap()
{
    static std::map<HWND, OwnerEntry> map;
    return map;
}

// Premultiplied BGRA pixels, top row first.
struct Pixels {
    std::vector<uint32_t> data;
    int width = 0;
    int height = 0;
};

// Copies the source rectangle repeatedly at its own size over the target
// rectangle, the last copies cut to what is left; clipped to the target image.
void Tile(const uint32_t* src, int srcStride, int sx, int sy, int sw, int sh,
          uint32_t* dst, int dstWidth, int dstHeight, int dx, int dy, int dw, int dh)
{
    // PaintNineGrid passes zero or negative sizes when the target is no wider or higher than two
    // borders; they draw nothing. A source size of 0 would divide by zero below.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    int x0 = dx < 0 ? 0 : dx;
    int y0 = dy < 0 ? 0 : dy;
    int x1 = dx + dw > dstWidth ? dstWidth : dx + dw;
    int y1 = dy + dh > dstHeight ? dstHeight : dy + dh;
    for (int y = y0; y < y1; ++y) {
        // The row is counted from the unclipped `dy`, so clipping hides part of the pattern
        // without shifting it: with dy = -3 and sh = 5, target row 0 takes source row sy + 3.
        const uint32_t* srcRow = src + static_cast<size_t>(sy + (y - dy) % sh) * srcStride + sx;
        uint32_t* dstRow = dst + static_cast<size_t>(y) * dstWidth;
        int x = x0;
        while (x < x1) {
            // Each run ends at the source edge or the target edge: sw = 4 over dw = 10 copies 4, 4
            // and 2 pixels.
            int offset = (x - dx) % sw;
            int run = sw - offset;
            if (run > x1 - x) run = x1 - x;
            std::memcpy(dstRow + x, srcRow + offset, static_cast<size_t>(run) * sizeof(uint32_t));
            x += run;
        }
    }
}

} // namespace

void CWndShadow::PaintNineGrid(const uint32_t* image, int imageWidth, int imageHeight,
                               uint32_t* target, int width, int height)
{
    const int b = kGridBorder;
    // Requiring more than two borders leaves a middle of at least one pixel to repeat. Both images
    // are taken as tightly packed, with the width as stride.
    if (!image || !target || imageWidth <= 2 * b || imageHeight <= 2 * b || width <= 0 || height <= 0) return;
    const int iw = imageWidth, ih = imageHeight;
    const int midW = iw - 2 * b, midH = ih - 2 * b;
    // If the border were 10, a 200x100 target would get a 180x80 middle; a target 15 pixels wide
    // would get -5, and Tile skips such parts.
    const int tMidW = width - 2 * b, tMidH = height - 2 * b;
    // Centre first, then edges, then corners: on owners narrower than the
    // border the corners win, as they carry the shape.
    Tile(image, iw, b, b, midW, midH, target, width, height, b, b, tMidW, tMidH);
    Tile(image, iw, b, 0, midW, b, target, width, height, b, 0, tMidW, b);
    Tile(image, iw, b, ih - b, midW, b, target, width, height, b, height - b, tMidW, b);
    Tile(image, iw, 0, b, b, midH, target, width, height, 0, b, b, tMidH);
    Tile(image, iw, iw - b, b, b, midH, target, width, height, width - b, b, b, tMidH);
    Tile(image, iw, 0, 0, b, b, target, width, height, 0, 0, b, b);
    Tile(image, iw, iw - b, 0, b, b, target, width, height, width - b, 0, b, b);
    Tile(image, iw, 0, ih - b, b, b, target, width, height, 0, height - b, b, b);
    Tile(image, iw, iw - b, ih - b, b, b, target, width, height, width - b, height - b, b, b);
}

bool CWndShadow::Initialize(HINSTANCE instance)
{
    // The function pointer doubles as the mark of a completed Initialize, so a second call returns
    // false and changes nothing.
    if (g_updateLayeredWindow) return false;
    HMODULE user32 = GetModuleHandleW(L"USER32.DLL");
    if (!user32) return false;
    auto update = reinterpret_cast<UpdateLayeredWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "UpdateLayeredWindow")));
    if (!update) return false;

    if (!g_gdiplusToken) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Gdiplus::Ok) {
            g_gdiplusToken = 0;
            DebugLog(L"shadow: GDI+ did not start");
            return false;
        }
    }

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kShadowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        DebugLog(L"shadow: class registration failed (%lu)", GetLastError());
        return false;
    }
    g_instance = instance;
    // Set last: Create checks only this pointer, so it must imply that GDI+ and the window class
    // are ready.
    g_updateLayeredWindow = update;
    return true;
}

CWndShadow::CWndShadow() : ImageName(L"Shadow.png") {}

CWndShadow::~CWndShadow()
{
    // `Owner` is cleared when Create fails to subclass and when the owner is destroyed first; then
    // there is nothing to unhook.
    if (Owner) {
        auto& map = OwnerMap();
        auto it = map.find(Owner);
        if (it != map.end() && it->second.shadow == this) {
            // Unhook when we are still the outermost procedure; otherwise keep
            // forwarding to the original one without a shadow.
            if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(Owner, GWLP_WNDPROC)) == &CWndShadow::OwnerProc) {
                SetWindowLongPtrW(Owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.ownerProc));
                map.erase(it);
            } else {
                it->second.shadow = nullptr;
            }
        }
    }
    // Windows destroys owned popups together with their owner, so the handle may be stale.
    if (ShadowWnd && IsWindow(ShadowWnd)) DestroyWindow(ShadowWnd);
}

namespace {

// The image through GDI+'s own decoder (WIC under it), for what the quick
// decoder leaves alone; its premultiplied pixels go to `pixels`. Null when it
// does not decode.
std::unique_ptr<Gdiplus::Bitmap> DecodeWithGdiplus(const void* bytes, DWORD size, std::vector<uint32_t>& pixels)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return nullptr;
    void* copy = GlobalLock(block);
    if (!copy) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(copy, bytes, size);
    GlobalUnlock(block);
    ComPtr<IStream> stream;
    // TRUE hands the block to the stream, which frees it on its last release; only the failure
    // path still has to free it here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put()))) {
        GlobalFree(block);
        return nullptr;
    }
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream.get()));
    if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    Gdiplus::Rect all(0, 0, static_cast<INT>(bitmap->GetWidth()), static_cast<INT>(bitmap->GetHeight()));
    Gdiplus::BitmapData data = {};
    // Locking in this format makes GDI+ convert whatever the file holds to premultiplied pixels.
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return nullptr;
    pixels.assign(static_cast<size_t>(all.Width) * all.Height, 0);
    for (INT y = 0; y < all.Height; ++y) {
        // Rows are copied singly because `Stride` may include padding or be negative, while
        // `pixels` is packed.
        std::memcpy(&pixels[static_cast<size_t>(y) * all.Width],
                    static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(all.Width) * sizeof(uint32_t));
    }
    bitmap->UnlockBits(&data);
    return bitmap;
}

// A GDI+ bitmap of pixels decoded without it: the first decode through GDI+
// starts WIC, which under Wine costs more than the rest of the shadow.
std::unique_ptr<Gdiplus::Bitmap> BitmapOfPixels(const std::vector<uint32_t>& pixels, int width, int height)
{
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    Gdiplus::Rect all(0, 0, width, height);
    Gdiplus::BitmapData data = {};
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return nullptr;
    for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * sizeof(uint32_t));
    }
    // Pixels written under a write lock are sure to be in the bitmap only after this call.
    bitmap->UnlockBits(&data);
    return bitmap;
}

} // namespace

bool CWndShadow::LoadImageResource()
{
    HRSRC resource = FindResourceW(g_instance, ImageName.c_str(), kImageType);
    if (!resource) {
        DebugLog(L"shadow: no image resource \"%ls\"", ImageName.c_str());
        return false;
    }
    DWORD size = SizeofResource(g_instance, resource);
    HGLOBAL loaded = LoadResource(g_instance, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;

    // Layered windows take premultiplied pixels: both ways give them.
    std::vector<uint32_t> pixels;
    std::vector<unsigned char> scratch;
    int width = 0, height = 0;
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    // Any result but Decoded sends the same bytes through GDI+, which on success replaces whatever
    // is in `pixels`.
    if (DecodePng(static_cast<const unsigned char*>(bytes), size, 4096, 4096, PngAlpha::Premultiplied, width, height,
                  pixels, scratch) == PngResult::Decoded)
        bitmap = BitmapOfPixels(pixels, width, height);
    else
        bitmap = DecodeWithGdiplus(bytes, size, pixels);
    if (!bitmap) {
        DebugLog(L"shadow: image \"%ls\" does not decode", ImageName.c_str());
        return false;
    }
    // Every strip and the centre need at least one pixel to repeat.
    if (bitmap->GetWidth() <= 2u * kGridBorder || bitmap->GetHeight() <= 2u * kGridBorder) {
        DebugLog(L"shadow: image \"%ls\" is %ux%u, needs more than %d in both directions", ImageName.c_str(),
                 bitmap->GetWidth(), bitmap->GetHeight(), 2 * kGridBorder);
        return false;
    }
    // Both members change only after every check, and together: Draw takes the size from the
    // bitmap and the pixels from the vector.
    ShadowImage = std::move(bitmap);
    ImagePixels = std::move(pixels);
    return true;
}

bool CWndShadow::Create(HWND owner)
{
    if (!g_updateLayeredWindow) return false;
    // One shadow per object and one per owner. An owner still listed because an earlier shadow
    // could not unhook is refused as well.
    if (!owner || !IsWindow(owner) || ShadowWnd || OwnerMap().count(owner)) return false;
    if (!LoadImageResource()) return false;

    // As an owned window the popup is hidden when the owner is minimised and destroyed with it.
    // WS_EX_TRANSPARENT on a layered window lets mouse input through to what lies beneath.
    HWND shadow = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, nullptr, WS_POPUPWINDOW,
                                  CW_USEDEFAULT, 0, 0, 0, owner, nullptr, g_instance, nullptr);
    if (!shadow) {
        DebugLog(L"shadow: window not created (%lu)", GetLastError());
        return false;
    }
    ShadowWnd = shadow;
    Owner = owner;
    // Start from the owner's present size: from zero, the first shrink would
    // count as growth and wait for a paint that shrinking never brings.
    RECT client;
    if (GetClientRect(owner, &client)) {
        LastOwnerSize[0] = static_cast<uint16_t>(client.right);
        LastOwnerSize[1] = static_cast<uint16_t>(client.bottom);
    }

    LONG_PTR style = GetWindowLongPtrW(owner, GWL_STYLE);
    if (!(style & WS_VISIBLE)) {
        Status = kEnabled;
    } else if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        // The shadow follows once a WM_SIZE reports the owner back at its normal state.
        Status = kEnabled | kOwnerVisible;
    } else {
        Status = kEnabled | kShadowVisible | kOwnerVisible;
        Show();
        Draw(owner);
    }

    OwnerWndProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(owner, GWLP_WNDPROC));
    // The entry must exist before the hook: a message that reached OwnerProc without one would go
    // to DefWindowProcW instead of the owner's procedure.
    OwnerMap()[owner] = OwnerEntry{this, OwnerWndProc};
    if (!OwnerWndProc ||
        !SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndShadow::OwnerProc))) {
        // Not ours to subclass (another process's window): leave it as it was.
        OwnerMap().erase(owner);
        DestroyWindow(ShadowWnd);
        ShadowWnd = nullptr;
        Owner = nullptr;
        OwnerWndProc = nullptr;
        Status = 0;
        return false;
    }
    return true;
}

bool CWndShadow::Draw(HWND owner)
{
    RECT rc;
    if (!GetWindowRect(owner, &rc)) return false;
    // The shadow reaches `Size` pixels past the window on each side: with Size = 5, a 200x100
    // window needs a 210x110 picture.
    const int width = rc.right - rc.left + 2 * Size;
    const int height = rc.bottom - rc.top + 2 * Size;
    if (width <= 0 || height <= 0) return false;

    void* bits = nullptr;
    UniqueGdiObject dib(CreateTopDownDib(nullptr, width, height, &bits));
    if (!dib) {
        DebugLog(L"shadow: no %dx%d bitmap", width, height);
        return false;
    }
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return false;
    // Destruction runs backwards from here: the old bitmap is selected again, then the DC and last
    // the DIB are deleted. Declared in another order, the DIB could be deleted while still
    // selected.
    ScopedSelect select(dc.get(), dib.get());
    // GDI may batch calls; they must be finished before the pixels are written directly.
    GdiFlush();
    // All-zero pixels are fully transparent, so without an image the shadow shows nothing.
    std::memset(bits, 0, static_cast<size_t>(width) * height * sizeof(uint32_t));
    if (ShadowImage) {
        PaintNineGrid(ImagePixels.data(), static_cast<int>(ShadowImage->GetWidth()),
                      static_cast<int>(ShadowImage->GetHeight()), static_cast<uint32_t*>(bits), width, height);
    }

    POINT position = {rc.left - Size, rc.top - Size};
    SIZE extent = {width, height};
    SetWindowPos(ShadowWnd, nullptr, position.x, position.y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    POINT origin = {0, 0};
    // Constant alpha 255 leaves the transparency to the pixels' own alpha, for which the colours
    // must be premultiplied.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (!g_updateLayeredWindow(ShadowWnd, nullptr, &position, &extent, dc.get(), &origin, 0, &blend, ULW_ALPHA)) {
        DebugLog(L"shadow: layered update failed (%lu)", GetLastError());
        return false;
    }
    // Drawn at the owner's present size: a redraw marked for the next paint
    // (the owner's first show marks one, and its size message draws) is done.
    UpdatePending = false;
    return true;
}

void CWndShadow::Show()
{
    // Keeps the activation, and with it the keyboard focus, where it is.
    ShowWindow(ShadowWnd, SW_SHOWNOACTIVATE);
}

void CWndShadow::Hide()
{
    ShowWindow(ShadowWnd, SW_HIDE);
}

void CWndShadow::OnOwnerMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This runs before the owner's own procedure sees the message, and it can neither change nor
    // stop it.
    switch (message) {
    case WM_DESTROY:
        if (ShadowWnd) DestroyWindow(ShadowWnd);
        ShadowWnd = nullptr;
        // A status of 0 turns the branches that test it into no-ops for messages that still
        // arrive.
        Status = 0;
        break;
    case WM_MOVE:
        if (Status & kShadowVisible) {
            RECT rc;
            if (GetWindowRect(owner, &rc)) {
                SetWindowPos(ShadowWnd, nullptr, rc.left - Size, rc.top - Size, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        break;
    case WM_SIZE:
        if (Status & kEnabled) {
            const uint16_t width = LOWORD(lParam), height = HIWORD(lParam);
            if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
                Hide();
                Status &= ~kShadowVisible;
            } else if (Status & kOwnerVisible) {
                // Growing is drawn once at the next paint, so dragging a border
                // does not redraw on every size message; shrinking shows at once.
                if (width > LastOwnerSize[0] || height > LastOwnerSize[1])
                    UpdatePending = true;
                else
                    Draw(owner);
                if (!(Status & kShadowVisible)) {
                    Show();
                    Status |= kShadowVisible;
                }
            }
            // Recorded in the maximised and minimised states as well. Minimising reports 0x0, so
            // the restore counts as growth and waits for a paint, while going from maximised to a
            // smaller size draws at once.
            LastOwnerSize[0] = width;
            LastOwnerSize[1] = height;
        }
        break;
    case WM_PAINT:
        if (UpdatePending) {
            Draw(owner);
            // Cleared even when Draw failed, so a failing update is not repeated at every paint.
            UpdatePending = false;
        }
        break;
    case WM_SHOWWINDOW:
        if (Status & kEnabled) {
            if (wParam) {
                if (!(Status & kOwnerVisible)) {
                    // The picture is drawn at the owner's next paint, or earlier by a WM_SIZE that
                    // does not grow.
                    UpdatePending = true;
                    Show();
                    Status |= kShadowVisible | kOwnerVisible;
                }
            } else {
                Hide();
                Status &= ~(kShadowVisible | kOwnerVisible);
            }
        }
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_RESTORE) Draw(owner);
        break;
    case WM_EXITSIZEMOVE:
        // Ends a drag with a picture at the final size, even if no paint followed the last growth.
        if (Status & kShadowVisible) Draw(owner);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK CWndShadow::OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& map = OwnerMap();
    auto it = map.find(hwnd);
    if (it == map.end()) return DefWindowProcW(hwnd, message, wParam, lParam);  // not ours any more
    WNDPROC ownerProc = it->second.ownerProc;
    // This is the last message a window receives. Dropping the entry keeps a later window that
    // reuses the handle from inheriting it, and clearing `Owner` keeps the destructor off the dead
    // window.
    if (message == WM_NCDESTROY) {
        if (it->second.shadow) it->second.shadow->Owner = nullptr;
        map.erase(it);
    } else if (it->second.shadow) {
        it->second.shadow->OnOwnerMessage(hwnd, message, wParam, lParam);
    }
    // A stored window procedure may be a special handle rather than an address, so it has to go
    // through CallWindowProcW.
    return CallWindowProcW(ownerProc, hwnd, message, wParam, lParam);
}

bool CWndShadow::GetWorkAreaAtPoint(int x, int y, RECT* area)
{
    if (!area) return false;
    // A point outside every monitor still gets the nearest one.
    HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return false;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return false;
    *area = info.rcWork;
    return true;
}

} // namespace qb
