// A page's dialogs and the windows it opens: each dialog is a window of ours
// over the page's tab, answered back to the page; a window asked for by a
// trusted page becomes a tab, any other goes to the default browser.
#include "Office/shell/PageView.h"

#include "Office/shell/MainDlg.h"
#include "Office/shell/ScriptBridge.h"
#include "foundation/BrowserLaunch.h"

void CPageView::OnWkeJSDialog(const wkeJSDialog* dialog)
{
    CloseDialog();
    if (!dialog || !webView_) return;
    CMainDlg* window = CMainDlg::Instance();
    auto made = std::make_unique<CPageDialog>(*dialog, [this](bool accept, const std::wstring& text) {
        if (webView_) webView_->AnswerDialog(accept, text);
    });
    if (!window || !made->Open(window->m_hWnd)) {
        // Nowhere to ask: the page goes on as if it was dismissed.
        webView_->AnswerDialog(dialog->kind == WKE_JSDIALOG_BEFOREUNLOAD, L"");
        return;
    }
    dialog_ = std::move(made);
    // A tab opened a moment ago is shown before the main window tells it so.
    tabShown_ = IsVisible(true);
    dialog_->Show(tabShown_);
}

void CPageView::CloseDialog()
{
    if (!dialog_) return;
    dialog_->Dismiss();
    dialog_.reset();
}

void CPageView::OnTabShown(bool shown)
{
    tabShown_ = shown;
    if (dialog_) dialog_->Show(shown);
}

HWND CPageView::DialogWindow() const { return dialog_ && dialog_->IsWindow() ? dialog_->m_hWnd : nullptr; }

void CPageView::OnWkeNewWindow(const std::wstring& url, bool trustedOpener)
{
    // Only web addresses go anywhere: never a file or another program.
    if (!IsWebAddress(url)) return;
    CMainDlg* window = CMainDlg::Instance();
    if (trustedOpener && window)
        window->OpenPageOfNewWindow(url);
    else
        OpenPageUrl(url);
}
