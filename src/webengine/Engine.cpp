#include "webengine/Engine.h"

#include <algorithm>

#include "foundation/Text.h"
#include "webengine/PageScripts.h"
#include "webengine/ProtocolFields.h"
#include "webengine/TestPort.h"
#include "webengine/WebView.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qbwke {
namespace {

constexpr UINT kRunTasks = WM_APP + 0x31;
constexpr UINT kProtocol = WM_APP + 0x32;
const wchar_t* const kWindowClass = kTestPortClass;

} // namespace

Engine& Engine::Get()
{
    // Never destroyed: at process exit, code running inside the loader's
    // lock must not join threads or destroy windows; the program ends the
    // engine with wkeShutdown.
    static Engine* engine = new Engine;
    return *engine;
}

bool Engine::Initialize()
{
    if (window_) return thread_ == GetCurrentThreadId();
    HINSTANCE module = reinterpret_cast<HINSTANCE>(&__ImageBase);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = module;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when already registered
    // Only a program started for tests gets a window that tests can find.
    testPort_ = TestPortEnabled();
    window_ = CreateWindowExW(0, kWindowClass, testPort_ ? kTestPortTitle : L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, module, nullptr);
    if (!window_) return false;
    thread_ = GetCurrentThreadId();
    // The library stays loaded once it ran: a protocol thread that ends late
    // (a stuck engine) must never return into unmapped code.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&__ImageBase), &self);
    client_ = std::make_unique<DevToolsClient>(window_, kProtocol, *this);
    // Started now, so the engine is up by the time the first page loads.
    client_->Start();
    return true;
}

void Engine::Shutdown()
{
    if (!Ready()) return;
    {
        Entry entry;
        for (WebView* view : views_) view->Detach();
        views_.clear();
        for (auto& v : owned_) retired_.push_back(std::move(v));
        owned_.clear();
        tasks_.clear();
    }
    client_->Stop();
    client_.reset();
    delayed_.clear();
    DestroyWindow(window_);
    window_ = nullptr;
    thread_ = 0;
    taskPosted_ = false;
    values_.Release(0);
}

bool Engine::Ready() const { return window_ && thread_ == GetCurrentThreadId(); }

bool Engine::Running() const
{
    auto state = client_ ? client_->GetState() : DevToolsClient::State::Idle;
    return state == DevToolsClient::State::Starting || state == DevToolsClient::State::Connected;
}

bool Engine::EnsureRunning()
{
    if (!client_) return false;
    if (Running()) return true;
    return client_->Start();
}

std::wstring Engine::Problem() const { return client_ ? client_->Error() : std::wstring(); }

WebView* Engine::CreateView()
{
    auto view = std::make_unique<WebView>(*this);
    WebView* raw = view.get();
    owned_.push_back(std::move(view));
    views_.insert(raw);
    raw->OnEngineReady();
    return raw;
}

void Engine::DestroyView(WebView* view)
{
    if (!views_.erase(view)) return;
    view->Detach();
    auto it = std::find_if(owned_.begin(), owned_.end(), [view](const auto& p) { return p.get() == view; });
    if (it != owned_.end()) {
        retired_.push_back(std::move(*it));
        owned_.erase(it);
    }
}

WebView* Engine::FindView(wkeWebView handle) const
{
    if (!handle) return nullptr;
    // Compare the handle with live views before treating it as one.
    for (WebView* view : views_)
        if (static_cast<WkeViewObject*>(view) == handle) return view;
    return nullptr;
}

WebView* Engine::FindViewBySerial(int serial) const
{
    for (const auto& view : owned_)
        if (view->Serial() == serial) return view.get();
    return nullptr;
}

WebView* Engine::FindViewByUrl(const std::wstring& url) const
{
    for (const auto& view : owned_)
        if (view->Url() == url || view->FirstUrl() == url) return view.get();
    return nullptr;
}

WebView* Engine::FindViewBySession(const std::string& session) const
{
    if (session.empty()) return nullptr;
    for (const auto& view : owned_)
        if (view->Session() == session) return view.get();
    return nullptr;
}

WebView* Engine::FindViewByTarget(const std::string& target) const
{
    if (target.empty()) return nullptr;
    for (const auto& view : owned_)
        if (view->Target() == target) return view.get();
    return nullptr;
}

WebView* Engine::OldestView() const { return owned_.empty() ? nullptr : owned_.front().get(); }

bool Engine::IsAlive(const WebView* view) const { return views_.count(const_cast<WebView*>(view)) != 0; }

void Engine::Post(std::function<void()> task)
{
    if (!window_) return;
    tasks_.push_back(std::move(task));
    if (!taskPosted_) taskPosted_ = PostMessageW(window_, kRunTasks, 0, 0) != FALSE;
}

void Engine::PostAfter(unsigned delayMs, std::function<void()> task)
{
    if (!window_) return;
    UINT_PTR id = nextDelayId_++;
    if (!SetTimer(window_, id, delayMs, nullptr)) return;
    delayed_[id] = std::move(task);
}

LRESULT CALLBACK Engine::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Engine& engine = Get();
    if (message == WM_TIMER && engine.window_ == hwnd) {
        KillTimer(hwnd, wParam);
        auto it = engine.delayed_.find(wParam);
        if (it == engine.delayed_.end()) return 0;
        std::function<void()> task = std::move(it->second);
        engine.delayed_.erase(it);
        Entry entry;
        task();
        return 0;
    }
    if (message == kRunTasks) {
        if (engine.window_ == hwnd) engine.RunTasks();
        return 0;
    }
    if (message == kProtocol) {
        if (engine.window_ == hwnd && engine.client_) {
            Entry entry;
            engine.client_->Drain();
        }
        return 0;
    }
    if (message == WM_COPYDATA && engine.testPort_) {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != kTestPortMagic || !data->lpData || data->cbData > 64u * 1024 * 1024) return -3;
        if (engine.window_ != hwnd) return -1;
        try {
            return HandleTestRequest(std::string(static_cast<const char*>(data->lpData), data->cbData));
        } catch (...) {
            return -3;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Engine::RunTasks()
{
    Entry entry;
    taskPosted_ = false;
    std::deque<std::function<void()>> batch;
    batch.swap(tasks_);
    for (auto& task : batch) {
        if (!window_) break;  // shut down by a callback
        task();
    }
}

void Engine::OnProtocolEvent(Incoming& event)
{
    const json& message = event.message;
    std::string method = TextField(message, "method");
    const json empty = json::object();
    const json& params = message.contains("params") && message["params"].is_object() ? message["params"] : empty;
    if (message.contains("sessionId") && message["sessionId"].is_string()) {
        if (WebView* view = FindViewBySession(message["sessionId"].get<std::string>())) view->OnEvent(event);
        return;
    }
    if (method == "Target.targetInfoChanged" && params.contains("targetInfo") && params["targetInfo"].is_object()) {
        const json& info = params["targetInfo"];
        if (WebView* view = FindViewByTarget(TextField(info, "targetId"))) view->OnTargetInfo(info);
    } else if (method == "Target.detachedFromTarget") {
        if (WebView* view = FindViewBySession(TextField(params, "sessionId"))) {
            view->OnDetached();
            view->OnPageClosed();
        }
    } else if (method == "Browser.downloadWillBegin") {
        // A page's top-level frame has the id of its target.
        if (WebView* view = FindViewByTarget(TextField(params, "frameId")))
            view->OnDownloadBegin(qb::Utf8ToWide(TextField(params, "url")));
    } else if (method == "Target.targetCrashed" || method == "Target.targetDestroyed") {
        if (WebView* view = FindViewByTarget(TextField(params, "targetId"))) {
            view->OnDetached();
            view->OnPageClosed();
        }
    } else if (method == "Target.targetCreated") {
        // A window a page opened: no page of the engine runs unseen.
        const json& info = Field(params, "targetInfo");
        std::string opener = TextField(info, "openerId");
        if (opener.empty() || TextField(info, "type") != "page") return;
        if (WebView* view = FindViewByTarget(opener))
            view->OnPopupTarget(info);
        else
            client_->Send("Target.closeTarget", {{"targetId", TextField(info, "targetId")}}, "");
    }
}

bool Engine::IsUrgent(const Incoming& event)
{
    const json& message = event.message;
    std::string method = TextField(message, "method");
    // Only recorded: taken at once, so a record read right after a call is whole.
    if (method == "Runtime.consoleAPICalled" || method == "Runtime.exceptionThrown") return true;
    auto params = message.find("params");
    // A page's call is judged by the document it came from: a new top-level
    // document must be known before any call after it is served.
    if (method == "Page.frameNavigated") {
        if (params == message.end() || !params->is_object()) return false;
        auto frame = params->find("frame");
        return frame != params->end() && frame->is_object() && !frame->contains("parentId");
    }
    if (method != "Fetch.requestPaused") return false;
    if (params == message.end() || !params->is_object() || !params->contains("request")) return false;
    const json& request = (*params)["request"];
    if (!request.is_object()) return false;
    return TextField(request, "url").rfind(kBridgePrefix, 0) == 0;
}

void Engine::OnStateChanged(DevToolsClient::State state, const std::wstring& reason)
{
    if (state == DevToolsClient::State::Connected) {
        // Pages never save files (the program hears of each download), and
        // targets report their titles.
        client_->Send("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"eventsEnabled", true}}, "");
        client_->Send("Target.setDiscoverTargets", {{"discover", true}}, "");
        LookForStartPage();
        // After a restart, the pages the engine took with it come back.
        std::vector<int> serials;
        for (const auto& view : owned_) serials.push_back(view->Serial());
        for (int serial : serials)
            if (WebView* view = FindViewBySerial(serial)) view->OnEngineBack();
        return;
    }
    if (state != DevToolsClient::State::Failed && state != DevToolsClient::State::Closed) return;
    ForgetStartPage();
    std::vector<int> serials;
    for (const auto& view : owned_) serials.push_back(view->Serial());
    // Views tell their listeners from the message loop, not from inside a wait.
    Post([this, serials, reason] {
        for (int serial : serials)
            if (WebView* view = FindViewBySerial(serial)) view->OnEngineGone(reason);
    });
    if (!serials.empty() && RestartAllowed()) Post([this] {
        if (client_ && !Running() && !owned_.empty()) client_->Start();
    });
}

bool Engine::RestartAllowed()
{
    // Started again at once, so every tab comes back without the person
    // doing anything; an engine that keeps dying (a broken install) is not
    // started over and over: then a reload or a click on a tab starts it.
    DWORD now = GetTickCount();
    while (!restarts_.empty() && now - restarts_.front() > kRestartWindowMs) restarts_.pop_front();
    if (restarts_.size() >= kMaxRestarts) return false;
    restarts_.push_back(now);
    return true;
}

void Engine::Bind(const std::string& name, jsNativeFunction fn, unsigned argCount)
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(bindingsMutex_);
        std::wstring key = qb::Utf8ToWide(name);
        added = bindings_.count(key) == 0;
        bindings_[key] = {fn, argCount};
    }
    // Pages already shown get the new function too.
    if (added && Ready())
        for (const auto& view : owned_) view->RefreshBridge();
}

bool Engine::SetTrustedOrigins(const std::vector<std::string>& entries)
{
    std::vector<std::string> before = trusted_.List();
    bool ok = trusted_.Set(entries);
    // New documents get the functions by the new list.
    if (trusted_.List() != before)
        for (const auto& view : owned_) view->RefreshBridge();
    return ok;
}

bool Engine::HasFunction(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(bindingsMutex_);
    return bindings_.count(name) != 0;
}

std::vector<std::string> Engine::BoundNames() const
{
    std::lock_guard<std::mutex> lock(bindingsMutex_);
    std::vector<std::string> names;
    for (const auto& entry : bindings_) names.push_back(qb::WideToUtf8(entry.first));
    return names;
}

bool Engine::CallBound(WebView* view, const std::wstring& name, const std::vector<Value>& args, Value& result)
{
    Binding binding{};
    {
        std::lock_guard<std::mutex> lock(bindingsMutex_);
        auto it = bindings_.find(name);
        if (it == bindings_.end()) return false;
        binding = it->second;
    }
    result = Value::Undefined();
    if (!binding.fn) return true;
    Entry entry;
    WkeCallFrame frame;
    frame.view = view ? view->Handle() : nullptr;
    frame.args = args;
    size_t mark = values_.Mark();
    frames_.push_back(&frame);
    jsValue returned = binding.fn(&frame);
    result = values_.Decode(returned);
    frames_.erase(std::find(frames_.begin(), frames_.end(), &frame));
    values_.Release(mark);
    return true;
}

WkeCallFrame* Engine::FindFrame(jsExecState es) const
{
    if (!es) return nullptr;
    for (WkeCallFrame* frame : frames_)
        if (frame == es) return frame;
    return nullptr;
}

Engine::Entry::Entry()
{
    Engine& engine = Get();
    // Strings made outside any native call live until the next outermost
    // call; many of them are let go here.
    if (engine.depth_ == 0 && engine.frames_.empty() && engine.values_.Size() > 4096) engine.values_.Release(0);
    ++engine.depth_;
}

Engine::Entry::~Entry()
{
    Engine& engine = Get();
    if (--engine.depth_ == 0) engine.Flush();
}

void Engine::Flush()
{
    // Destroying a view may run code that enters the engine again.
    while (!retired_.empty()) {
        auto batch = std::move(retired_);
        retired_.clear();
        ++depth_;
        batch.clear();
        --depth_;
    }
}

} // namespace qbwke
