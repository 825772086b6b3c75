// The web view control's part in the page's dialogs, the windows it opens and
// the question before its tab closes: the engine's callbacks to the owner's
// listener, and the owner's answers back to the engine.
#include "Office/shell/WkeWebkit.h"

void SWkeWebkit::ListenToPageRequests()
{
    const WkeApi& api = Wke();
    if (api.wkeOnJSDialog) api.wkeOnJSDialog(view_, &SWkeWebkit::OnJSDialog, this);
    if (api.wkeOnNewWindow) api.wkeOnNewWindow(view_, &SWkeWebkit::OnNewWindow, this);
}

bool SWkeWebkit::AnswerDialog(bool accept, const std::wstring& text)
{
    if (!view_ || !Wke().wkeAnswerJSDialog) return false;
    return Wke().wkeAnswerJSDialog(view_, accept, text.c_str());
}

void SWkeWebkit::AskToClose(std::function<void(bool mayClose)> answered)
{
    if (!view_ || !Wke().wkeAskToClose) {
        answered(true);
        return;
    }
    closeAnswered_ = std::move(answered);
    if (Wke().wkeAskToClose(view_, &SWkeWebkit::OnCloseAnswer, this)) return;
    // The engine cannot ask (it has been shut down): nothing holds the tab.
    auto now = std::move(closeAnswered_);
    closeAnswered_ = nullptr;
    now(true);
}

void __cdecl SWkeWebkit::OnJSDialog(wkeWebView view, void* param, const wkeJSDialog* dialog)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self || view != self->view_) return;
    if (self->requests_) {
        self->requests_->OnWkeJSDialog(dialog);
    } else if (dialog) {
        // Nobody shows it: the page goes on as if it was dismissed.
        self->AnswerDialog(dialog->kind == WKE_JSDIALOG_BEFOREUNLOAD, L"");
    }
}

void __cdecl SWkeWebkit::OnNewWindow(wkeWebView view, void* param, const wkeString url, bool trustedOpener)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self && view == self->view_ && self->requests_) self->requests_->OnWkeNewWindow(WkeText(url), trustedOpener);
}

void __cdecl SWkeWebkit::OnCloseAnswer(wkeWebView view, void* param, bool mayClose)
{
    auto* self = static_cast<SWkeWebkit*>(param);
    if (!self || view != self->view_ || !self->closeAnswered_) return;
    auto answered = std::move(self->closeAnswered_);
    self->closeAnswered_ = nullptr;
    answered(mayClose);  // may close the tab, and this control with it
}
