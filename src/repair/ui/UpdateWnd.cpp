/*
 * Runs the update prompt: the constructor wires one button to close the window with a result code
 * and the other to call the caller's callback while the window stays open.
 */
#include "repair/ui/UpdateWnd.h"

namespace qb::repair {

CUpdateWnd::CUpdateWnd(std::function<bool()> openHomePage) : openHomePage_(std::move(openHomePage))
{
    OnNotify(L"windowinit", [](TNotifyUI&) {});
    OnNotify(L"click", L"OnClose", [this](TNotifyUI&) { Close(kUpdatePromptClosed); });
    OnNotify(L"click", L"OnGohome", [this](TNotifyUI&) {
        // Counted before the call, so it rises even when no callback was given or it fails.
        ++homePageOpenings_;
        if (openHomePage_) openHomePage_();
    });
}

void CUpdateWnd::InitWindow()
{
    shadow_.Create(GetHWND());
    // The tip lines wrap like an edit control where the layout has a single tip label.
    if (CControlUI* tip = GetRoot() ? GetRoot()->FindChildByNameQuiet(L"updateTip") : nullptr) {
        if (tip->IsClass(CLabelUI::ClassName())) {
            auto* label = static_cast<CLabelUI*>(tip);
            label->SetTextStyle(label->GetTextStyle() | DT_EDITCONTROL);
        }
    }
}

LRESULT CUpdateWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled)
{
    handled = false;
    return 1;
}

} // namespace qb::repair
