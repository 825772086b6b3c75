/*
 * Shows a page's question in a window and hands back at most one answer. The constructor copies
 * what the page asked, Open builds the window hidden and sizes it to the text, and Show follows
 * the tab. Buttons, keys and closing all end in Finish, which answers, while Dismiss ends the
 * dialog silently. Both set finished_, and after that neither an answer nor a change of visibility
 * gets through.
 */
#include "Office/shell/PageDialog.h"

#include "foundation/http/UrlOrigin.h"
#include "toolkit/EditBox.h"

#include <algorithm>

namespace {

// Sizes here are for scale 1; Open multiplies them by the window's scale.
constexpr int kWidth = 440;
constexpr int kMessageTop = 46;      // below the title
constexpr int kBelowMessage = 56;    // the buttons
constexpr int kBelowPromptText = 96; // the field and the buttons
constexpr int kMinMessage = 74;      // a short message still leaves room around it
constexpr int kMaxHeight = 600;      // a longer one is cut off

} // namespace

CPageDialog::CPageDialog(const wkeJSDialog& dialog, Answered answered)
    : SHostWnd(L"LAYOUT:XML_PAGE_DIALOG"),
      kind_(dialog.kind),
      title_(TitleFor(dialog.url ? dialog.url : L"")),
      message_(dialog.message ? dialog.message : L""),
      defaultText_(dialog.defaultText ? dialog.defaultText : L""),
      answered_(std::move(answered))
{
    // The page's own wording is dropped here, so a page cannot choose what is asked when it is
    // left.
    if (kind_ == WKE_JSDIALOG_BEFOREUNLOAD)
        message_ = L"\u8981\u79bb\u5f00\u6b64\u7f51\u9875\u5417\uff1f\u7cfb\u7edf\u53ef\u80fd\u4e0d\u4f1a\u4fdd\u5b58\u60a8\u6240\u505a\u7684\u66f4\u6539\u3002";  // 要离开此网页吗？系统可能不会保存您所做的更改。
    OnClick(L"dlgOk", [this] { Finish(true); });
    OnClick(L"dlgCancel", [this] { Finish(false); });
}

CPageDialog::~CPageDialog() { DestroyTree(); }

std::wstring CPageDialog::TitleFor(const std::wstring& pageUrl)
{
    qb::http::UrlOrigin origin;
    std::wstring host;
    if (qb::http::ParseUrlOrigin(pageUrl, origin) && !origin.host.empty()) {
        host = origin.host;
        // The port is shown only when it is not the scheme's usual one: https on 443 gives the
        // bare host, http on 8080 gives the host followed by ":8080".
        if (origin.port != (origin.secure ? 443 : 80)) host += L":" + std::to_wstring(origin.port);
    }
    // 此网页显示 / <host> 显示
    return host.empty() ? L"\u6b64\u7f51\u9875\u663e\u793a" : host + L" \u663e\u793a";
}

bool CPageDialog::Open(HWND owner)
{
    // Created without a size, because the height depends on text that can only be measured once
    // the children exist. On false the callback has not run, so the caller must answer the page.
    if (!Create(owner, WS_POPUP | WS_SYSMENU, 0, 0, 0, 0, 0)) return false;
    SetWindowTextW(m_hWnd, title_.c_str());
    if (qbui::SWindow* title = FindChildByName(L"dlgTitle")) title->SetWindowText(title_);
    const float scale = qbui::SHostCore::ScaleForWindow(m_hWnd);
    const int below = kind_ == WKE_JSDIALOG_PROMPT ? kBelowPromptText : kBelowMessage;
    int messageHeight = static_cast<int>(kMinMessage * scale);
    if (qbui::SWindow* message = FindChildByName(L"dlgMessage")) {
        message->SetWindowText(message_);
        message->SetAttribute(L"pos", L"20,46,-20,-" + std::to_wstring(below));
        // The dialog grows with the page's text, as far as a screen allows.
        int wrapped = message->GetDesiredSize(static_cast<int>((kWidth - 40) * scale), -1).cy;
        messageHeight = std::max(messageHeight, wrapped);
    }
    // At scale 1 a short confirm is 46 + 56 + 74 = 176 high and a short prompt 46 + 96 + 74 = 216.
    // The message height is already in pixels, so only the fixed parts are scaled here.
    const int height = std::min(static_cast<int>((kMessageTop + below) * scale) + messageHeight,
                                static_cast<int>(kMaxHeight * scale));
    // An alert only tells: it has OK alone.
    if (kind_ == WKE_JSDIALOG_ALERT)
        if (qbui::SWindow* cancel = FindChildByName(L"dlgCancel")) cancel->SetVisible(false);
    if (kind_ == WKE_JSDIALOG_ALERT)
        if (qbui::SWindow* ok = FindChildByName(L"dlgOk")) ok->SetAttribute(L"pos", L"-108,-46,@88,@32");
    qbui::SWindow* focus = FindChildByName(L"dlgOk");
    if (kind_ == WKE_JSDIALOG_PROMPT) {
        if (auto* input = FindChildByName2<qbui::SEdit>(L"dlgInput")) {
            input->SetVisible(true);
            input->SetWindowText(defaultText_);
            input->SelectAll();
            focus = input;
        }
    }
    SetWindowPos(m_hWnd, nullptr, 0, 0, static_cast<int>(kWidth * scale), height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Centring comes after sizing, since it depends on the final width and height.
    CenterWindow(owner);
    if (focus) focus->SetFocus();
    return true;
}

void CPageDialog::Show(bool shown)
{
    // shown_ starts false to match the hidden window Open makes. Repeating a state does nothing,
    // so a dialog already up does not take the foreground again.
    if (!m_hWnd || finished_ || shown == shown_) return;
    shown_ = shown;
    if (shown) {
        ::ShowWindow(m_hWnd, SW_SHOW);
        SetForegroundWindow(m_hWnd);
    } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

void CPageDialog::Dismiss()
{
    // Set before the window goes down, so a message arriving during destruction cannot turn into
    // an answer.
    finished_ = true;
    DestroyWindow();
}

void CPageDialog::Finish(bool accept)
{
    if (finished_) return;
    finished_ = true;
    // The field goes away with the window, so its text is read first. Other kinds of dialog answer
    // with empty text.
    std::wstring text;
    if (auto* input = FindChildByName2<qbui::SEdit>(L"dlgInput"); input && kind_ == WKE_JSDIALOG_PROMPT)
        text = input->GetWindowText();
    // Down first, so the main window is active again when the page goes on.
    DestroyWindow();
    if (answered_) answered_(accept, text);
}

bool CPageDialog::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        qbui::SWindow* focus = GetFocusElement();
        // Return follows the focus: on Cancel it refuses, on OK or in the field it accepts.
        bool cancel = wParam == VK_ESCAPE || (focus && focus->GetName() == L"dlgCancel");
        // An alert has no Cancel: Esc closes it as OK does.
        Finish(!cancel || kind_ == WKE_JSDIALOG_ALERT);
        result = 0;
        return true;
    }
    // Once finished_ is set, a close falls through to the default handling instead of answering
    // twice.
    if (message == WM_CLOSE && !finished_) {
        Finish(kind_ == WKE_JSDIALOG_ALERT);
        result = 0;
        return true;
    }
    return false;
}
