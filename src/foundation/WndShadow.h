#pragma once
// The soft drop shadow of a borderless window: a layered, click-through popup
// owned by the window, a few pixels larger on every side, showing a nine-grid
// PNG with per-pixel alpha. The owner is subclassed so the shadow follows its
// moves, resizes, minimising, maximising, showing and hiding.
//
// The image's 25-pixel border is drawn over the owner's edge as well (an owned
// window lies above its owner), so everything but the outer `Size` pixels of
// the image must be fully transparent.
#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

namespace qb {

class CWndShadow {
public:
    // Status flags.
    static constexpr uint8_t kEnabled = 1;
    static constexpr uint8_t kShadowVisible = 2;
    static constexpr uint8_t kOwnerVisible = 4;
    // The nine-grid's fixed border; images must be larger than twice this.
    static constexpr int kGridBorder = 25;

    CWndShadow();
    virtual ~CWndShadow();
    CWndShadow(const CWndShadow&) = delete;
    CWndShadow& operator=(const CWndShadow&) = delete;

    // Once per process, before any shadow: stores the module whose "Pic"
    // resources hold the image and registers the shadow window class. False
    // when already done or when the system cannot update layered windows.
    static bool Initialize(HINSTANCE instance);

    // Builds the shadow for `owner`. False (and the owner left untouched) when
    // Initialize has not succeeded, the image resource is missing, cannot be
    // decoded or is too small for the nine-grid, the owner is no window, or the
    // owner already has a shadow.
    bool Create(HWND owner);

    // Fills a width x height target (premultiplied BGRA, top row first) from
    // the nine-grid image: corners copied, edges and centre repeated at their
    // own size, the last copy cut. Images of 50 pixels or less draw nothing.
    static void PaintNineGrid(const uint32_t* image, int imageWidth, int imageHeight,
                              uint32_t* target, int width, int height);

    // The work area of the monitor nearest to (x, y).
    static bool GetWorkAreaAtPoint(int x, int y, RECT* area);

    // Resource name of the image in the "Pic" resources; used by the next Create.
    void SetImageName(std::wstring name) { ImageName = std::move(name); }
    const std::wstring& GetImageName() const { return ImageName; }
    HWND GetShadowWnd() const { return ShadowWnd; }
    uint8_t GetStatus() const { return Status; }
    int GetSize() const { return Size; }

private:
    static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool LoadImageResource();
    bool Draw(HWND owner);
    void Show();
    void Hide();
    void OnOwnerMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<Gdiplus::Bitmap> ShadowImage;
    std::vector<uint32_t> ImagePixels;  // ShadowImage, premultiplied
    std::wstring ImageName;
    HWND ShadowWnd = nullptr;
    WNDPROC OwnerWndProc = nullptr;
    uint8_t Status = 0;
    uint8_t Size = 5;
    uint16_t LastOwnerSize[2] = {0, 0};
    bool UpdatePending = false;
    HWND Owner = nullptr;
};

} // namespace qb
