#pragma once
// One off-screen view: its page (document, layout, image), its loads, its
// script state, its listeners and its activity record.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webengine/Engine.h"
#include "webengine/HtmlDocument.h"
#include "webengine/PageCanvas.h"
#include "webengine/PageLoader.h"
#include "webengine/ScriptRunner.h"

namespace qbwke {

class WebView : public WkeViewObject, private ScriptHost {
public:
    explicit WebView(Engine& engine);
    ~WebView() override;

    wkeWebView Handle() { return this; }
    int Serial() const { return serial_; }

    void SetUserAgent(const std::string& userAgent) { userAgent_ = userAgent; }
    void LoadUrl(const std::wstring& url, wkeNavigationType type = WKE_NAVIGATION_TYPE_OTHER);
    void LoadHtml(const std::wstring& html);
    void Reload();
    void StopLoading();
    bool IsLoading() const { return loading_; }
    const std::wstring& Url() const { return url_; }
    // The first address the program asked for: the key its tab keeps.
    const std::wstring& FirstUrl() const { return firstUrl_; }
    const std::wstring& Title() const { return title_; }

    void Resize(int width, int height);
    int Width() const { return canvas_.Width(); }
    int Height() const { return canvas_.Height(); }
    HDC ViewDc() { return canvas_.Dc(); }
    const PageCanvas& Canvas() const { return canvas_; }

    wkeTitleChangedCallback titleChanged = nullptr;
    void* titleChangedParam = nullptr;
    wkeURLChangedCallback urlChanged = nullptr;
    void* urlChangedParam = nullptr;
    wkeLoadingFinishCallback loadingFinish = nullptr;
    void* loadingFinishParam = nullptr;
    wkeNavigationCallback navigation = nullptr;
    void* navigationParam = nullptr;
    wkePaintUpdatedCallback paintUpdated = nullptr;
    void* paintUpdatedParam = nullptr;

    bool FireMouse(unsigned message, int x, int y, unsigned flags);
    bool FireWheel(int x, int y, int delta, unsigned flags);
    bool FireKey(const char* kind, unsigned code, unsigned flags, bool systemKey);
    void SetFocus(bool focused);
    wkeRect CaretRect() const;
    int CursorType() const { return cursor_; }

    // A script the program runs in the page.
    Value RunProgramScript(const std::wstring& script);
    // A call of a global function as the page would make it.
    ScriptOutcome CallGlobal(const std::wstring& name, const std::vector<Value>& args);

    std::string RecordJson() const;

    // Drops listeners and pending work; the view no longer reports anything.
    void Detach();

private:
    // ScriptHost
    bool CallNative(const std::wstring& name, const std::vector<Value>& args, Value& result) override;
    bool HasNative(const std::wstring& name) override;
    std::wstring PageTitle() override { return title_; }
    void SetTitle(const std::wstring& title) override;
    void Log(const std::wstring& text) override;
    std::wstring PageUrl() override { return url_; }
    bool ElementText(const std::wstring& id, std::wstring& text) override;
    bool SetElementText(const std::wstring& id, const std::wstring& text, bool lineBreaks) override;
    bool ScheduleScript(const std::wstring& script, unsigned delayMs, int& timerId) override;
    void CancelScheduled(int timerId) override;
    void RequestReload() override;
    // Lays out and repaints once after a script changed the page's text.
    void ApplyDocumentChanges();

    void BeginNavigation(unsigned long long generation, wkeNavigationType type);
    void OnFetched(unsigned long long generation, FetchResult result);
    void ShowDocument(const std::wstring& url, HtmlDocument doc, unsigned long long generation);
    void ShowFailure(const std::wstring& url, const std::wstring& reason, wkeLoadingResult result,
                     unsigned long long generation);
    void Relayout();
    void Repaint();
    void SchedulePaintNotice();
    void RunScriptRecorded(const std::wstring& script, const char* source);
    void Activate(const std::wstring& action);
    bool ScrollTo(int y);
    void Record(nlohmann::json entry);
    // Each Fire returns false when the view went away or moved on to another
    // load during the callback.
    bool FireTitle(unsigned long long generation);
    bool FireUrl(unsigned long long generation);
    bool FireFinished(const std::wstring& url, wkeLoadingResult result, const std::wstring& reason,
                      unsigned long long generation);
    bool StillCurrent(unsigned long long generation) const;

    Engine& engine_;
    int serial_;
    std::string userAgent_;
    std::wstring url_;
    std::wstring pendingUrl_;
    std::wstring firstUrl_;
    std::wstring title_;
    unsigned long long generation_ = 0;
    bool loading_ = false;
    std::unique_ptr<PageLoader> loader_;
    HtmlDocument document_;
    PageCanvas canvas_;
    PageLayout layout_;
    int scrollY_ = 0;
    bool focused_ = false;
    int cursor_ = WKE_CURSOR_POINTER;
    int pressedLink_ = -1;
    bool paintNoticePending_ = false;
    ScriptContext scripts_;
    std::vector<nlohmann::json> record_;
    size_t droppedRecords_ = 0;
    bool detached_ = false;
    bool documentChanged_ = false;
};

} // namespace qbwke
