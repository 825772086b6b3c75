// A view's loads: the program's navigation questions, the engine's
// navigation, and the address, title and end told to the program.
#include "webengine/WebView.h"

#include <string>
#include <utility>

#include "foundation/Encoding.h"
#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/CallbackString.h"
#include "webengine/ErrorPage.h"
#include "webengine/PageScripts.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {
namespace {

std::wstring SchemeOf(const std::wstring& url)
{
    size_t colon = url.find(L':');
    return colon == std::wstring::npos ? std::wstring() : qb::ToLower(url.substr(0, colon));
}

} // namespace

void WebView::SetUserAgent(const std::string& userAgent)
{
    userAgent_ = userAgent;
    Command("Emulation.setUserAgentOverride", {{"userAgent", userAgent_}});
}

void WebView::LoadUrl(const std::wstring& url, wkeNavigationType type, int historyEntry)
{
    if (firstUrl_.empty()) firstUrl_ = url;
    Record({{"kind", "load"}, {"url", qb::WideToUtf8(url)}});
    pendingUrl_ = url;
    loading_ = true;
    loadBegun_ = false;
    // The page before may have ended a moment ago with its end still queued:
    // only a start seen after this load's own navigation counts.
    sawStart_ = false;
    failedLoad_ = false;
    failureReason_.clear();
    unsigned long long generation = ++loadGeneration_;
    Engine* engine = &engine_;
    int serial = serial_;
    // Events start from the engine's window, after this call returns, so a
    // caller can register its listeners after asking for the page.
    engine_.Post([engine, serial, generation, url, type, historyEntry] {
        WebView* view = engine->FindViewBySerial(serial);
        if (view && !view->detached_ && view->loadGeneration_ == generation) view->BeginLoad(url, type, historyEntry);
    });
}

void WebView::BeginLoad(const std::wstring& url, wkeNavigationType type, int historyEntry)
{
    bool allowed = true;
    if (navigation) {
        unsigned long long generation = loadGeneration_;
        CallbackString text(engine_, url);
        allowed = navigation(this, navigationParam, type, text.get());
        if (!Alive() || generation != loadGeneration_) return;
    }
    Record({{"kind", "navigation"}, {"url", qb::WideToUtf8(url)}, {"type", static_cast<int>(type)}, {"allowed", allowed}});
    if (!allowed) {
        // The listener said no: the page stays as it was.
        loading_ = false;
        return;
    }
    loadBegun_ = true;
    std::wstring scheme = SchemeOf(url);
    if (scheme != L"http" && scheme != L"https" && scheme != L"file" && scheme != L"about" && scheme != L"data") {
        loading_ = false;
        FireFinished(url, WKE_LOADING_FAILED, scheme.empty() ? L"not a web address" : L"the address's scheme is not supported");
        return;
    }
    if (!engine_.EnsureRunning()) {
        OnEngineGone(engine_.Problem());
        return;
    }
    // A new page target has no history: it loads the address instead.
    historyEntry_ = session_.empty() || !ready_ ? -1 : historyEntry;
    if (session_.empty() || !ready_) {
        navigateOnAttach_ = url;
        if (target_.empty() && !creating_) CreateTarget();
        return;
    }
    Navigate(url);
}

void WebView::Navigate(const std::wstring& url)
{
    PutDialogAside();
    // The listener was asked already: the document request this makes is let through.
    programNavigation_ = true;
    sawStart_ = false;
    engineUrl_ = FileUrlForEngine(url);
    if (historyEntry_ >= 0) {
        NavigateToHistoryEntry(std::exchange(historyEntry_, -1));
        return;
    }
    Engine* engine = &engine_;
    int serial = serial_;
    unsigned long long generation = loadGeneration_;
    Command("Page.navigate", {{"url", qb::WideToUtf8(engineUrl_)}}, [engine, serial, generation](const json& result, const std::string& error) {
        std::string failure = result.is_object() ? TextField(result, "errorText") : error;
        WebView* view = engine->FindViewBySerial(serial);
        if (!view) return;
        // The document this load makes is the program's own, whatever its address.
        std::string loaderId = TextField(result, "loaderId");
        if (!loaderId.empty()) view->programLoaderId_ = loaderId;
        if (view->loadGeneration_ != generation) return;
        bool nothingToLoad = failure.empty() && result.is_object() && !result.contains("loaderId");
        // A load that failed or had nothing to load made no request of its own.
        if (!failure.empty() || nothingToLoad) view->programNavigation_ = false;
        if (nothingToLoad) {
            // Nothing to load (about:blank, a fragment): finished at once.
            engine->Post([engine, serial, generation] {
                WebView* v = engine->FindViewBySerial(serial);
                if (v && v->loadGeneration_ == generation) v->FinishLoaded(v->engineUrl_, v->title_);
            });
            return;
        }
        if (failure.empty()) return;
        view->failedLoad_ = true;
        view->failureReason_ = qb::Utf8ToWide(failure);
        // Reported from the message loop, never from inside a wait.
        engine->Post([engine, serial, generation] {
            WebView* v = engine->FindViewBySerial(serial);
            if (v && v->loadGeneration_ == generation) v->FinishFailed();
        });
    });
}

void WebView::FinishFailed()
{
    if (!loading_ || detached_) return;
    loading_ = false;
    failedLoad_ = false;
    // The address that failed is told before the end, as a loaded page's is,
    // so the engine's own late word on the address changes nothing after it.
    if (!pendingUrl_.empty() && pendingUrl_ != url_) {
        url_ = pendingUrl_;
        if (!FireUrl()) return;
    }
    FireFinished(pendingUrl_, WKE_LOADING_FAILED, failureReason_.empty() ? L"the page could not be loaded" : failureReason_);
}

void WebView::LoadHtml(const std::wstring& html)
{
    std::string encoded = UrlEncode(qb::WideToUtf8(html));
    LoadUrl(L"data:text/html;charset=utf-8," + qb::Utf8ToWide(encoded));
}

void WebView::Reload()
{
    if (!url_.empty()) LoadUrl(url_, WKE_NAVIGATION_TYPE_RELOAD);
}

void WebView::StopLoading()
{
    if (!loading_) return;
    Command("Page.stopLoading", json::object());
    loading_ = false;
    Record({{"kind", "failed"}, {"url", qb::WideToUtf8(pendingUrl_)}, {"reason", "cancelled"}, {"result", 2}});
    FireFinished(pendingUrl_, WKE_LOADING_CANCELED, L"cancelled");
}

void WebView::OnDocumentRequest(const json& params)
{
    std::string requestId = TextField(params, "requestId");
    const json& request = params["request"];
    std::wstring url = qb::Utf8ToWide(TextField(request, "url"));
    bool topLevel = TextField(params, "frameId") == target_;
    // Frames inside the page, the program's own load (asked already) and the
    // redirects of an allowed load go on.
    bool fromProgram = programNavigation_;
    if (topLevel) {
        programNavigation_ = false;
        errorPagePending_ = false;
        if (fromProgram) pageLoad_ = false;
    }
    if (!topLevel || fromProgram || params.contains("redirectedRequestId")) {
        Command("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    wkeNavigationType type = TextField(request, "method") == "POST" ? WKE_NAVIGATION_TYPE_FORMSUBMITTE
                                                                     : WKE_NAVIGATION_TYPE_LINKCLICK;
    url = FileUrlFromEngine(url);
    // Our error page's link loads the failed address again.
    if (showingErrorPage_ && url == url_) type = WKE_NAVIGATION_TYPE_RELOAD;
    bool allowed = true;
    std::string session = session_;  // the listener may destroy the view
    // A page of the web never opens the user's files; the program may, and
    // so may a page that is itself a local file.
    if (SchemeOf(url) == L"file" && SchemeOf(url_) != L"file") allowed = false;
    if (allowed && navigation) {
        CallbackString text(engine_, url);
        allowed = navigation(this, navigationParam, type, text.get());
        if (!Alive()) {
            engine_.Client().Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, session);
            return;
        }
    }
    Record({{"kind", "navigation"}, {"url", qb::WideToUtf8(url)}, {"type", static_cast<int>(type)}, {"allowed", allowed}});
    if (!allowed) {
        // The page stays as it was.
        if (pendingUrl_ == url) loading_ = false;
        Command("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
        return;
    }
    ++loadGeneration_;  // a load the program asked for earlier is over
    pageLoad_ = true;
    pendingUrl_ = url;
    engineUrl_.clear();
    loading_ = true;
    loadBegun_ = true;
    failedLoad_ = false;
    failureReason_.clear();
    Command("Fetch.continueRequest", {{"requestId", requestId}});
}

void WebView::OnDocumentResponse(const json& params)
{
    std::string requestId = TextField(params, "requestId");
    if (TextField(params, "frameId") != target_) {
        // A frame's failure stays inside the page, as the page made it.
        Command("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    std::string errorReason = TextField(params, "responseErrorReason");
    const json& status = Field(params, "responseStatusCode");
    int code = status.is_number_integer() ? status.get<int>() : 0;
    if (!errorReason.empty() || code >= 400) {
        ShowErrorPage(params, errorReason, code);
        return;
    }
    std::string type, disposition;
    const json& headers = Field(params, "responseHeaders");
    if (headers.is_array())
        for (const auto& header : headers) {
            std::wstring name = qb::ToLower(qb::Utf8ToWide(TextField(header, "name")));
            if (name == L"content-type") type = TextField(header, "value");
            if (name == L"content-disposition") disposition = TextField(header, "value");
        }
    if (code >= 300 || !IsDownloadResponse(type, disposition)) {
        Command("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    // The engine saves nothing: the page stays, and the program hands the
    // address to the user's browser.
    Command("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
    std::wstring url = qb::Utf8ToWide(TextField(Field(params, "request"), "url"));
    if (loading_) {
        loading_ = false;
        failedLoad_ = false;
        if (!FireFinished(url, WKE_LOADING_CANCELED, L"download")) return;
    }
    answeredDownload_ = url;
    answeredDownloadAt_ = GetTickCount64();
    TellDownload(url, pageLoad_);
}

void WebView::ShowErrorPage(const json& params, const std::string& errorReason, int status)
{
    std::wstring engineUrl = qb::Utf8ToWide(TextField(Field(params, "request"), "url"));
    std::wstring url = FileUrlFromEngine(engineUrl);
    // The engine names no reason for a local file it cannot read.
    std::string reason = errorReason == "Failed" && SchemeOf(url) == L"file" ? "FileNotFound" : errorReason;
    // The load ends as failed once our page has loaded in its place.
    failedLoad_ = true;
    failureReason_ = FailureCode(reason, status);
    errorPagePending_ = true;
    Record({{"kind", "error-page"}, {"url", qb::WideToUtf8(url)}, {"reason", qb::WideToUtf8(failureReason_)}});
    std::string html = ErrorPageHtml(url, FailureText(reason, status), failureReason_, engineUrl);
    // Answered in place of the server, at the failed address: the address, a
    // reload and the page's origin stay those of that address; the policy
    // lets no script run in it, and the bridge never answers it.
    Command("Fetch.fulfillRequest",
            {{"requestId", TextField(params, "requestId")},
             {"responseCode", 200},
             {"responseHeaders",
              {{{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}},
               {{"name", "Content-Security-Policy"}, {"value", kErrorPagePolicy}},
               {{"name", "Cache-Control"}, {"value", "no-store"}}}},
             {"body", EncodeBase64(html)}});
}

// The main frame's end (about:blank has no load event of its own), of a load
// that started after ours was asked for.
void WebView::OnMainFrameStopped()
{
    if (!loading_ || !sawStart_) return;
    if (failedLoad_) {
        FinishFailed();
        return;
    }
    // The title is read first, so the listener hears it before the end.
    Engine* engine = &engine_;
    int serial = serial_;
    unsigned long long generation = loadGeneration_;
    Command("Runtime.evaluate", {{"expression", "[location.href, document.title]"}, {"returnByValue", true}},
            [engine, serial, generation](const json& result, const std::string&) {
                std::wstring url, title;
                if (result.is_object() && result.contains("result") && result["result"].is_object()) {
                    const json& value = result["result"].value("value", json());
                    if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
                        url = qb::Utf8ToWide(value[0].get<std::string>());
                        title = qb::Utf8ToWide(value[1].get<std::string>());
                    }
                }
                engine->Post([engine, serial, generation, url, title] {
                    WebView* view = engine->FindViewBySerial(serial);
                    if (view && view->loadGeneration_ == generation) view->FinishLoaded(url, title);
                });
            });
}

void WebView::FinishLoaded(const std::wstring& engineUrl, const std::wstring& title)
{
    if (!loading_ || detached_) return;
    loading_ = false;
    if (!engineUrl.empty() && !SetUrl(engineUrl)) return;
    if (!title.empty() && title != title_) {
        title_ = title;
        if (!FireTitle()) return;
    }
    FireFinished(url_, WKE_LOADING_SUCCEEDED, L"");
}

bool WebView::SetUrl(const std::wstring& engineUrl)
{
    if (engineUrl.rfind(L"chrome-error:", 0) == 0) {
        // The engine's own error page: the address stays the one asked for.
        failedLoad_ = true;
        return true;
    }
    std::wstring url = !engineUrl_.empty() && engineUrl == engineUrl_ ? pendingUrl_ : FileUrlFromEngine(engineUrl);
    if (url == url_) return true;
    url_ = url;
    return FireUrl();
}

bool WebView::FireTitle()
{
    if (!titleChanged) return true;
    CallbackString text(engine_, title_);
    titleChanged(this, titleChangedParam, text.get());
    return Alive();
}

bool WebView::FireUrl()
{
    if (!urlChanged) return true;
    CallbackString text(engine_, url_);
    urlChanged(this, urlChangedParam, text.get());
    return Alive();
}

bool WebView::FireFinished(const std::wstring& url, wkeLoadingResult result, const std::wstring& reason)
{
    Record({{"kind", "finished"}, {"url", qb::WideToUtf8(url)}, {"result", static_cast<int>(result)}});
    if (!loadingFinish) return true;
    CallbackString urlText(engine_, url);
    CallbackString reasonText(engine_, reason);
    loadingFinish(this, loadingFinishParam, urlText.get(), result, reasonText.get());
    return Alive();
}

} // namespace qbwke
