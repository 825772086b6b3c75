/*
 * Turns key messages and extra mouse buttons into page commands and works out the next zoom
 * factor. It keeps no state: the caller passes in the modifiers and the current zoom and carries
 * out the result.
 */
#include "Office/shell/WkePageKeys.h"

#include <iterator>

namespace {

// Must stay in ascending order: NextZoom takes the first step it meets beyond the current factor,
// from either end.
constexpr float kZoomSteps[] = {0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f};

} // namespace

PageCommand CommandForKey(UINT message, WPARAM key, bool control, bool alt, bool shift)
{
    if (message == WM_SYSKEYDOWN) {
        // Ctrl+Alt+Left or Alt+Shift+Left gives None; Alt must be the sole modifier.
        if (!alt || control || shift) return PageCommand::None;
        if (key == VK_LEFT) return PageCommand::Back;
        if (key == VK_RIGHT) return PageCommand::Forward;
        return PageCommand::None;
    }
    if (message != WM_KEYDOWN || alt) return PageCommand::None;
    if (key == VK_F5 && !control && !shift) return PageCommand::Reload;
    if (!control) return PageCommand::None;
    switch (key) {
    case 'R': return shift ? PageCommand::None : PageCommand::Reload;
    case VK_OEM_PLUS: case VK_ADD: return PageCommand::ZoomIn;  // "=" with or without shift, as browsers take it
    case VK_OEM_MINUS: case VK_SUBTRACT: return PageCommand::ZoomOut;
    case '0': case VK_NUMPAD0: return shift ? PageCommand::None : PageCommand::ZoomReset;
    default: return PageCommand::None;
    }
}

PageCommand CommandForExtraButton(WORD button)
{
    if (button == XBUTTON1) return PageCommand::Back;
    if (button == XBUTTON2) return PageCommand::Forward;
    return PageCommand::None;
}

float NextZoom(float current, PageCommand command)
{
    if (command == PageCommand::ZoomIn) {
        // The 0.001 margin keeps a rounding error from returning the step already in use: 1.0
        // gives 1.1, 1.05 also gives 1.1, and 3.0 stays 3.0.
        for (float step : kZoomSteps)
            if (step > current + 0.001f) return step;
        return kZoomSteps[std::size(kZoomSteps) - 1];
    }
    if (command == PageCommand::ZoomOut) {
        for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
            if (*it < current - 0.001f) return *it;
        return kZoomSteps[0];
    }
    return command == PageCommand::ZoomReset ? 1.0f : current;
}
