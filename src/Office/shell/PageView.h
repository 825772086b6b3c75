#pragma once
// A tab's page: the page view element holding one web view, and the main
// window's record tying a strip tab, its page view and the URL it was opened with.
#include "Office/services/UserSoft.h"
#include "Office/shell/PageDialog.h"
#include "Office/shell/WkeWebkit.h"
#include "toolkit/Element.h"

#include <memory>
#include <string>

class CPageView : public qbui::SWindow, public IWkeEvent, public ISoftPageView, public IWkePageRequests {
    QBUI_CLASS_NAME(CPageView, qbui::SWindow, L"page_view")
public:
    CPageView() = default;
    // Takes the page's software catalogue with it.
    ~CPageView() override;

    // Builds the children from "layout:XML_PAGE_VIEW" and listens to its web view.
    bool InitFromXml(const qbui::XmlNode* node) override;

    // Loads the URL in the web view at once.
    void Navigate(const std::wstring& url);
    // Runs a script in the page; nothing without a view or engine.
    void RunScript(const std::wstring& script) override;
    // The address the engine last reported for the page; before it reports
    // one, the address the view was told to load.
    std::wstring PageAddress() const override;
    SWkeWebkit* GetWebView() const { return webView_; }
    // The strip's tab that shows this page's loading; null to let it go.
    void SetTab(qbui::SWindow* tab);
    bool IsLoading() const { return loading_; }
    // The last title the page reported (the tab strip does not show it).
    const std::wstring& LastTitle() const { return lastTitle_; }

    bool OnWkeNavigation(wkeWebView view, int navigationType, const std::wstring& url) override;
    void OnWkeLoadingFinish(wkeWebView view, const std::wstring& url, int result,
                            const std::wstring& failedReason) override;
    void OnWkeTitleChanged(wkeWebView view, const std::wstring& title) override;
    void OnWkeURLChanged(wkeWebView view, const std::wstring& url) override;

    // The page's dialogs and new windows (PageRequests.cpp).
    void OnWkeJSDialog(const wkeJSDialog* dialog) override;
    void OnWkeNewWindow(const std::wstring& url, bool trustedOpener) override;
    // The page's tab was shown or hidden: its dialog goes with it.
    void OnTabShown(bool shown);
    // The window of the page's dialog, while one is up; null otherwise.
    HWND DialogWindow() const;

private:
    void SetLoading(bool loading);
    void CloseDialog();

    SWkeWebkit* webView_ = nullptr;
    qbui::SWindow* tab_ = nullptr;
    bool loading_ = false;
    std::unique_ptr<CPageDialog> dialog_;
    bool tabShown_ = false;
    std::wstring lastTitle_;
    std::wstring address_;
};

// One open tab, in the main window's list (list order = tab order).
class CTabPageView {
public:
    virtual ~CTabPageView() = default;

    qbui::SWindow* tab = nullptr;  // the strip's tab
    CPageView* pageView = nullptr;
    int pageIndex = -1;            // as returned when the page was inserted
    std::wstring key;              // the URL the tab was opened with; never changes
    // Opened for a window a page asked for: the tab shows the page's title.
    bool showsPageTitle = false;
    bool closeAsked = false;   // the page is being asked whether it may close
    bool closeAgreed = false;  // it may: the close goes through
};
