#include "Office/shell/PageView.h"

#include "Office/shell/TabStripLink.h"
#include "Office/shell/MainDlg.h"

bool CPageView::InitFromXml(const qbui::XmlNode* node)
{
    SWindow::InitFromXml(node);
    CreateChildrenFromResource(L"layout:XML_PAGE_VIEW");
    webView_ = FindChildByName2<SWkeWebkit>(L"webView");
    if (webView_) {
        webView_->SetListener(this);
        webView_->SetPageRequests(this);
    }
    if (SWindow* loading = FindChildByName(L"LoadingAni"); loading && loading->IsClass(L"animateimg"))
        loading->SetVisible(false);
    return true;
}

CPageView::~CPageView() { CUserSoft::Instance().DropPageView(this); }

void CPageView::Navigate(const std::wstring& url)
{
    if (!webView_) return;
    address_.clear();  // a new page: until the engine tells its address, it is the one asked for
    SetLoading(true);
    webView_->SetAttribute(L"url", url, false);
}

void CPageView::SetTab(qbui::SWindow* tab)
{
    tab_ = tab;
    if (tab_) tabstrip::SetTabLoading(tab_, loading_);
}

void CPageView::SetLoading(bool loading)
{
    loading_ = loading;
    if (tab_) tabstrip::SetTabLoading(tab_, loading);
}

void CPageView::RunScript(const std::wstring& script)
{
    if (!webView_ || !webView_->GetWebView()) return;
    // Nothing here needs the script's result: it is sent without waiting, so
    // a page that is busy or stuck never holds up the window.
    if (Wke().wkePostJSW)
        Wke().wkePostJSW(webView_->GetWebView(), script.c_str());
    else if (Wke().wkeRunJSW)
        Wke().wkeRunJSW(webView_->GetWebView(), script.c_str());
}

bool CPageView::OnWkeNavigation(wkeWebView view, int, const std::wstring&)
{
    // Every load the engine is let to start ends with its finish.
    if (webView_ && view == webView_->GetWebView()) SetLoading(true);
    return true;
}

void CPageView::OnWkeLoadingFinish(wkeWebView view, const std::wstring&, int result, const std::wstring&)
{
    if (!webView_ || view != webView_->GetWebView()) return;
    SetLoading(false);
    if (result != 0) return;
    if (SWindow* loading = FindChildByName(L"LoadingAni"); loading && loading->IsClass(L"animateimg"))
        loading->SetVisible(false);
    webView_->SetVisible(true);
}

void CPageView::OnWkeTitleChanged(wkeWebView, const std::wstring& title)
{
    lastTitle_ = title;
    if (CMainDlg* window = CMainDlg::Instance()) window->OnPageTitle(this, title);
    std::wstring line = L"page title: " + title + L"\n";
    OutputDebugStringW(line.c_str());
}

void CPageView::OnWkeURLChanged(wkeWebView view, const std::wstring& url)
{
    if (webView_ && view == webView_->GetWebView()) address_ = url;
}

std::wstring CPageView::PageAddress() const
{
    if (!address_.empty()) return address_;
    return webView_ ? webView_->GetUrl() : std::wstring();
}
