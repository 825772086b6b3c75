// A view's scale and zoom: the page is laid out at the view's physical size
// divided by the window's scale times the zoom, and drawn at physical pixels
// through the engine's device metrics, so each view has its own factor.
#include "webengine/WebView.h"

#include <algorithm>
#include <cmath>

namespace qbwke {
namespace {

constexpr double kMinFactor = 0.25;
constexpr double kMaxFactor = 5.0;

bool Acceptable(double factor) { return factor >= kMinFactor && factor <= kMaxFactor; }

} // namespace

bool WebView::SetDeviceScale(double factor) { return SetFactor(deviceScale_, factor, "scale"); }

bool WebView::SetZoom(double factor) { return SetFactor(zoom_, factor, "zoom"); }

bool WebView::SetFactor(double& slot, double factor, const char* kind)
{
    if (!Acceptable(factor)) return false;
    if (factor == slot) return true;
    Record({{"kind", kind}, {"factor", factor}});
    slot = factor;
    ApplyMetrics();
    if (focused_) QueryCaret();  // the caret moves with the page's scale
    return true;
}

void WebView::ApplyMetrics()
{
    double factor = deviceScale_ * zoom_;
    // Rounded up: the frame covers the whole view, and the canvas keeps what fits.
    int width = std::max(1, static_cast<int>(std::ceil(canvas_.Width() / factor - 1e-6)));
    int height = std::max(1, static_cast<int>(std::ceil(canvas_.Height() / factor - 1e-6)));
    BoundFrames();
    if (factor == 1.0) {
        // The engine's own size and pixels: nothing to scale.
        Command("Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
        return;
    }
    // The page lays out at the size divided by the factor and draws at the
    // factor (its devicePixelRatio). `scale` makes the image physical pixels,
    // where the device factor alone leaves it at the page's size, and the
    // visible size is the view's: otherwise the engine would keep the page's
    // size and cut the scaled image to it. Input then comes in the image's
    // pixels too.
    Command("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                    {"height", height},
                                                    {"deviceScaleFactor", factor},
                                                    {"scale", factor},
                                                    {"mobile", false},
                                                    {"dontSetVisibleSize", true}});
    Command("Emulation.setVisibleSize",
            {{"width", std::max(canvas_.Width(), 1)}, {"height", std::max(canvas_.Height(), 1)}});
}

int WebView::FromPage(double value) const { return static_cast<int>(std::lround(value * deviceScale_ * zoom_)); }

int WebView::FrameSlack() const { return static_cast<int>(std::ceil(deviceScale_ * zoom_)) + 1; }

} // namespace qbwke
