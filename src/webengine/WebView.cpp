#include "webengine/WebView.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"

namespace qbwke {
namespace {

// Generations are unique in the process, so a stale completion can never
// match a later load, even of a view created at the same address.
std::atomic<unsigned long long> g_nextGeneration{1};
std::atomic<int> g_nextSerial{1};

constexpr size_t kMaxRecord = 20000;
constexpr int kWheelStep = 48;

std::string Utf8(const std::wstring& text) { return qb::WideToUtf8(text); }

nlohmann::json ValueJson(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Undefined: return {{"type", "undefined"}};
    case ValueKind::Null: return {{"type", "null"}};
    case ValueKind::Boolean: return {{"type", "boolean"}, {"value", v.boolean}};
    case ValueKind::Number: return {{"type", "number"}, {"value", v.number}};
    case ValueKind::String: return {{"type", "string"}, {"value", Utf8(v.text)}};
    }
    return nullptr;
}

nlohmann::json ArgsJson(const std::vector<Value>& args)
{
    nlohmann::json out = nlohmann::json::array();
    for (const Value& v : args) out.push_back(ValueJson(v));
    return out;
}

// A text that callbacks receive; registered so the engine can check handles.
class CallbackString {
public:
    CallbackString(Engine& engine, const std::wstring& text) : engine_(engine)
    {
        object_.wide = text;
        object_.narrow = qb::WideToUtf8(text);
        engine_.AddString(&object_);
    }
    ~CallbackString() { engine_.RemoveString(&object_); }
    wkeString get() { return &object_; }

private:
    Engine& engine_;
    WkeStringObject object_;
};

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& relative)
{
    if (base.empty()) return relative;
    std::vector<wchar_t> out(base.size() + relative.size() + 64);
    DWORD size = static_cast<DWORD>(out.size());
    if (SUCCEEDED(UrlCombineW(base.c_str(), relative.c_str(), out.data(), &size, 0))) return out.data();
    return relative;
}

} // namespace

WebView::WebView(Engine& engine) : engine_(engine), serial_(g_nextSerial++) {}

WebView::~WebView() { Detach(); }

void WebView::Detach()
{
    detached_ = true;
    titleChanged = nullptr;
    urlChanged = nullptr;
    loadingFinish = nullptr;
    navigation = nullptr;
    paintUpdated = nullptr;
    ++generation_;
    Engine::Get().CancelDelayedOf(this);
    loader_.reset();  // cancels and joins the transfer
}

bool WebView::StillCurrent(unsigned long long generation) const
{
    // Tasks posted for a view can run after it was freed: its address is
    // checked against the live views before any of its members is read.
    return Engine::Get().IsAlive(this) && !detached_ && generation == generation_;
}

void WebView::Record(nlohmann::json entry)
{
    entry["view"] = serial_;
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"QB_WKE_RECORD", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        // Another process (a test) can follow what this view did.
        std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        qb::UniqueFile file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    if (record_.size() >= kMaxRecord) {
        // A long session of mouse moves must not grow without bound; what is
        // dropped is counted in the record.
        record_.erase(record_.begin(), record_.begin() + kMaxRecord / 10);
        droppedRecords_ += kMaxRecord / 10;
    }
    record_.push_back(std::move(entry));
}

std::string WebView::RecordJson() const
{
    nlohmann::json out = nlohmann::json::array();
    if (droppedRecords_) out.push_back({{"kind", "dropped"}, {"count", droppedRecords_}});
    for (const auto& e : record_) out.push_back(e);
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WebView::LoadUrl(const std::wstring& url, wkeNavigationType type)
{
    loader_.reset();
    unsigned long long generation = g_nextGeneration++;
    generation_ = generation;
    pendingUrl_ = url;
    if (firstUrl_.empty()) firstUrl_ = url;
    loading_ = true;
    Record({{"kind", "load"}, {"url", Utf8(url)}});
    // Events start from the engine's window, after this call returns, so a
    // caller can register its listeners after asking for the page.
    engine_.Post([this, generation, type] {
        if (StillCurrent(generation)) BeginNavigation(generation, type);
    });
}

void WebView::LoadHtml(const std::wstring& html)
{
    loader_.reset();
    unsigned long long generation = g_nextGeneration++;
    generation_ = generation;
    loading_ = true;
    Record({{"kind", "load-html"}, {"length", html.size()}});
    auto doc = std::make_shared<HtmlDocument>(ParseHtml(html));
    engine_.Post([this, generation, doc] {
        if (StillCurrent(generation)) ShowDocument(L"about:blank", std::move(*doc), generation);
    });
}

void WebView::Reload()
{
    if (!url_.empty()) LoadUrl(url_, WKE_NAVIGATION_TYPE_RELOAD);
}

void WebView::StopLoading()
{
    if (!loading_) return;
    unsigned long long generation = ++generation_;
    loader_.reset();
    ShowFailure(pendingUrl_, L"cancelled", WKE_LOADING_CANCELED, generation);
}

void WebView::BeginNavigation(unsigned long long generation, wkeNavigationType type)
{
    std::wstring url = pendingUrl_;
    bool allowed = true;
    if (navigation) {
        CallbackString text(engine_, url);
        allowed = navigation(this, navigationParam, type, text.get());
        if (!StillCurrent(generation)) return;
    }
    Record({{"kind", "navigation"}, {"url", Utf8(url)}, {"type", static_cast<int>(type)}, {"allowed", allowed}});
    if (!allowed) {
        // The listener said no: the page stays as it was.
        loading_ = false;
        return;
    }
    if (qb::ToLower(url) == L"about:blank") {
        ShowDocument(url, {}, generation);
        return;
    }
    Engine* engine = &engine_;
    auto post = engine_.WorkerPoster();
    loader_ = std::make_unique<PageLoader>(url, userAgent_, [engine, post, this, generation](FetchResult result) {
        auto shared = std::make_shared<FetchResult>(std::move(result));
        // Runs on the UI thread; the view may be gone by then.
        post([engine, this, generation, shared] {
            if (engine->IsAlive(this) && StillCurrent(generation)) OnFetched(generation, std::move(*shared));
        });
    });
    loader_->Start();
}

void WebView::OnFetched(unsigned long long generation, FetchResult result)
{
    loader_.reset();
    if (!result.ok) {
        ShowFailure(pendingUrl_, result.error, WKE_LOADING_FAILED, generation);
        return;
    }
    std::wstring text = DecodePageBytes(result.body, result.charset);
    result.body.clear();
    ShowDocument(result.finalUrl, ParseHtml(text), generation);
}

void WebView::ShowDocument(const std::wstring& url, HtmlDocument doc, unsigned long long generation)
{
    url_ = url;
    document_ = std::move(doc);
    scripts_ = ScriptContext{};
    engine_.CancelDelayedOf(this);  // timers of the page before
    scrollY_ = 0;
    pressedLink_ = -1;
    title_ = document_.title.empty() ? url_ : document_.title;
    Relayout();
    if (!FireUrl(generation)) return;
    if (!FireTitle(generation)) return;
    for (size_t i = 0; i < document_.scripts.size(); ++i) {
        std::wstring script = document_.scripts[i];
        RunScriptRecorded(script, "page");
        if (!StillCurrent(generation)) return;
    }
    Repaint();
    if (paintUpdated) {
        paintUpdated(this, paintUpdatedParam, canvas_.Dc(), 0, 0, canvas_.Width(), canvas_.Height());
        if (!StillCurrent(generation)) return;
    }
    loading_ = false;
    FireFinished(url_, WKE_LOADING_SUCCEEDED, L"", generation);
}

void WebView::ShowFailure(const std::wstring& url, const std::wstring& reason, wkeLoadingResult result,
                          unsigned long long generation)
{
    loading_ = false;
    if (result == WKE_LOADING_FAILED) {
        // What a person sees in place of the page.
        HtmlDocument doc;
        Block heading;
        heading.kind = BlockKind::Heading;
        heading.level = 2;
        heading.runs.push_back({L"\u65e0\u6cd5\u6253\u5f00\u6b64\u9875\u9762 (This page could not be opened)", true, false, -1, {}});
        Block address;
        // A person needs the start of the address, not megabytes of it.
        address.runs.push_back({url.size() > 2000 ? url.substr(0, 2000) + L"\u2026" : url, false, false, -1, {}});
        Block why;
        why.runs.push_back({reason, false, true, -1, {}});
        doc.blocks = {heading, address, why};
        document_ = std::move(doc);
        scripts_ = ScriptContext{};
        engine_.CancelDelayedOf(this);
        scrollY_ = 0;
        Relayout();
        Repaint();
        if (paintUpdated) {
            paintUpdated(this, paintUpdatedParam, canvas_.Dc(), 0, 0, canvas_.Width(), canvas_.Height());
            if (!StillCurrent(generation)) return;
        }
    }
    Record({{"kind", "failed"}, {"url", Utf8(url)}, {"reason", Utf8(reason)}, {"result", static_cast<int>(result)}});
    FireFinished(url, result, reason, generation);
}

bool WebView::FireTitle(unsigned long long generation)
{
    if (!titleChanged) return true;
    CallbackString text(engine_, title_);
    titleChanged(this, titleChangedParam, text.get());
    return StillCurrent(generation);
}

bool WebView::FireUrl(unsigned long long generation)
{
    if (!urlChanged) return true;
    CallbackString text(engine_, url_);
    urlChanged(this, urlChangedParam, text.get());
    return StillCurrent(generation);
}

bool WebView::FireFinished(const std::wstring& url, wkeLoadingResult result, const std::wstring& reason,
                           unsigned long long generation)
{
    Record({{"kind", "finished"}, {"url", Utf8(url)}, {"result", static_cast<int>(result)}});
    if (!loadingFinish) return true;
    CallbackString urlText(engine_, url);
    CallbackString reasonText(engine_, reason);
    loadingFinish(this, loadingFinishParam, urlText.get(), result, reasonText.get());
    return StillCurrent(generation);
}

void WebView::Relayout()
{
    layout_ = canvas_.Layout(document_);
    ScrollTo(scrollY_);
}

void WebView::Repaint() { canvas_.Paint(layout_, scrollY_); }

void WebView::SchedulePaintNotice()
{
    if (paintNoticePending_) return;
    paintNoticePending_ = true;
    engine_.Post([this, generation = generation_] {
        if (!Engine::Get().IsAlive(this) || detached_) return;
        paintNoticePending_ = false;
        if (paintUpdated) paintUpdated(this, paintUpdatedParam, canvas_.Dc(), 0, 0, canvas_.Width(), canvas_.Height());
        (void)generation;
    });
}

void WebView::Resize(int width, int height)
{
    if (width == canvas_.Width() && height == canvas_.Height()) return;
    if (!canvas_.Resize(width, height)) {
        qb::DebugLog(L"webengine: refused view size %d x %d", width, height);
        Record({{"kind", "resize-refused"}, {"width", width}, {"height", height}});
        return;
    }
    Relayout();
    Repaint();
    SchedulePaintNotice();
}

bool WebView::ScrollTo(int y)
{
    int maxScroll = std::max(0, layout_.contentHeight - canvas_.Height());
    int clamped = std::clamp(y, 0, maxScroll);
    if (clamped == scrollY_) return false;
    scrollY_ = clamped;
    return true;
}

bool WebView::FireMouse(unsigned message, int x, int y, unsigned flags)
{
    bool inside = x >= 0 && y >= 0 && x < canvas_.Width() && y < canvas_.Height();
    bool mouse = message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK;
    bool handled = mouse && inside;
    if (message != WM_MOUSEMOVE || record_.empty() || record_.back().value("message", 0u) != WM_MOUSEMOVE)
        Record({{"kind", "mouse"}, {"message", message}, {"x", x}, {"y", y}, {"flags", flags}, {"handled", handled}});
    if (!handled) return false;
    const Fragment* hit = PageCanvas::HitTest(layout_, x, y + scrollY_);
    int link = hit ? hit->link : -1;
    cursor_ = !hit ? WKE_CURSOR_POINTER : link >= 0 ? WKE_CURSOR_HAND : WKE_CURSOR_IBEAM;
    if (message == WM_LBUTTONDOWN) pressedLink_ = link;
    if (message == WM_LBUTTONUP) {
        int pressed = pressedLink_;
        pressedLink_ = -1;
        if (link >= 0 && link == pressed && link < static_cast<int>(document_.links.size()))
            Activate(document_.links[link]);
    }
    return true;
}

void WebView::Activate(const std::wstring& action)
{
    if (qb::ToLower(action.substr(0, 11)) == L"javascript:") {
        RunScriptRecorded(action.substr(11), "link");
        return;
    }
    if (action.empty() || action[0] == L'#') return;
    std::wstring base = document_.baseHref.empty() ? url_ : ResolveUrl(url_, document_.baseHref);
    LoadUrl(ResolveUrl(base, action), WKE_NAVIGATION_TYPE_LINKCLICK);
}

bool WebView::FireWheel(int x, int y, int delta, unsigned flags)
{
    Record({{"kind", "wheel"}, {"x", x}, {"y", y}, {"delta", delta}, {"flags", flags}});
    if (!ScrollTo(scrollY_ - MulDiv(delta, kWheelStep * 3, WHEEL_DELTA)))
        return false;
    Repaint();
    SchedulePaintNotice();
    return true;
}

bool WebView::FireKey(const char* kind, unsigned code, unsigned flags, bool systemKey)
{
    Record({{"kind", "key"}, {"event", kind}, {"code", code}, {"flags", flags}, {"system", systemKey}});
    if (std::string(kind) != "down" || systemKey) return false;
    int page = std::max(canvas_.Height() - 40, 40);
    int target = scrollY_;
    switch (code) {
    case VK_DOWN: target += 40; break;
    case VK_UP: target -= 40; break;
    case VK_NEXT: case VK_SPACE: target += page; break;
    case VK_PRIOR: target -= page; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = layout_.contentHeight; break;
    default: return false;
    }
    if (ScrollTo(target)) {
        Repaint();
        SchedulePaintNotice();
    }
    return true;
}

void WebView::SetFocus(bool focused)
{
    if (focused_ == focused) return;
    focused_ = focused;
    Record({{"kind", "focus"}, {"focused", focused}});
}

wkeRect WebView::CaretRect() const
{
    return {layout_.caretX, layout_.caretY - scrollY_, 1, layout_.caretHeight};
}

void WebView::RunScriptRecorded(const std::wstring& script, const char* source)
{
    unsigned long long generation = generation_;
    ScriptOutcome outcome = RunScript(script, scripts_, *this);
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& c : outcome.calls) calls.push_back(Utf8(c));
    Record({{"kind", "script"},
            {"source", source},
            {"text", Utf8(script)},
            {"ok", outcome.ok},
            {"error", Utf8(outcome.error)},
            {"calls", calls},
            {"result", ValueJson(outcome.result)}});
    (void)generation;
    ApplyDocumentChanges();
}

Value WebView::RunProgramScript(const std::wstring& script)
{
    ScriptOutcome outcome = RunScript(script, scripts_, *this);
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& c : outcome.calls) calls.push_back(Utf8(c));
    Record({{"kind", "script"},
            {"source", "program"},
            {"text", Utf8(script)},
            {"ok", outcome.ok},
            {"error", Utf8(outcome.error)},
            {"calls", calls},
            {"result", ValueJson(outcome.result)}});
    ApplyDocumentChanges();
    return outcome.ok ? outcome.result : Value::Undefined();
}

ScriptOutcome WebView::CallGlobal(const std::wstring& name, const std::vector<Value>& args)
{
    ScriptOutcome outcome = CallFunction(name, args, scripts_, *this);
    Record({{"kind", "test-call"},
            {"name", Utf8(name)},
            {"args", ArgsJson(args)},
            {"ok", outcome.ok},
            {"error", Utf8(outcome.error)},
            {"result", ValueJson(outcome.result)}});
    ApplyDocumentChanges();
    return outcome;
}

bool WebView::CallNative(const std::wstring& name, const std::vector<Value>& args, Value& result)
{
    if (!engine_.CallBound(this, name, args, result)) return false;
    if (engine_.IsAlive(this))
        Record({{"kind", "native"}, {"name", Utf8(name)}, {"args", ArgsJson(args)}, {"result", ValueJson(result)}});
    return true;
}

bool WebView::HasNative(const std::wstring& name) { return engine_.HasFunction(name); }

void WebView::SetTitle(const std::wstring& title)
{
    if (title == title_) return;
    title_ = title;
    document_.title = title;
    Relayout();
    Repaint();
    FireTitle(generation_);
    SchedulePaintNotice();
}

void WebView::Log(const std::wstring& text) { Record({{"kind", "console"}, {"text", Utf8(text)}}); }

bool WebView::ElementText(const std::wstring& id, std::wstring& text) { return GetElementText(document_, id, text); }

bool WebView::SetElementText(const std::wstring& id, const std::wstring& text, bool lineBreaks)
{
    if (!qbwke::SetElementText(document_, id, text, lineBreaks)) return false;
    documentChanged_ = true;
    return true;
}

void WebView::ApplyDocumentChanges()
{
    if (!documentChanged_ || detached_) return;
    documentChanged_ = false;
    Relayout();
    Repaint();
    SchedulePaintNotice();
}

bool WebView::ScheduleScript(const std::wstring& script, unsigned delayMs, int& timerId)
{
    WebView* self = this;
    unsigned long long generation = generation_;
    timerId = engine_.PostDelayed(this, delayMs, [self, generation, script] {
        // The view may have gone or shown another page meanwhile.
        if (!Engine::Get().IsAlive(self) || !self->StillCurrent(generation)) return;
        self->RunScriptRecorded(script, "timer");
    });
    return timerId != 0;
}

void WebView::CancelScheduled(int timerId) { engine_.CancelDelayed(this, timerId); }

void WebView::RequestReload()
{
    WebView* self = this;
    unsigned long long generation = generation_;
    // Not inside the running script: its page must stay until it ends.
    engine_.Post([self, generation] {
        if (Engine::Get().IsAlive(self) && self->StillCurrent(generation)) self->Reload();
    });
}

} // namespace qbwke
