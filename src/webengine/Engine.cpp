#include "webengine/Engine.h"

#include <algorithm>

#include "foundation/Text.h"
#include "webengine/TestPort.h"
#include "webengine/WebView.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qbwke {
namespace {

constexpr UINT kRunTasks = WM_APP + 0x31;
const wchar_t* const kWindowClass = kTestPortClass;

} // namespace

Engine& Engine::Get()
{
    // Never destroyed: at process exit, code running inside the loader's
    // lock must not join loader threads or destroy windows; the program ends
    // the engine with wkeShutdown.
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
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->window = window_;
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
        for (const auto& timer : timers_) KillTimer(window_, static_cast<UINT_PTR>(timer.first));
        timers_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->window = nullptr;
        mailbox_->tasks.clear();
    }
    mailbox_.reset();
    DestroyWindow(window_);
    window_ = nullptr;
    thread_ = 0;
    taskPosted_ = false;
    values_.Release(0);
}

bool Engine::Ready() const { return window_ && thread_ == GetCurrentThreadId(); }

WebView* Engine::CreateView()
{
    auto view = std::make_unique<WebView>(*this);
    WebView* raw = view.get();
    owned_.push_back(std::move(view));
    views_.insert(raw);
    return raw;
}

void Engine::DestroyView(WebView* view)
{
    if (!views_.erase(view)) return;
    CancelDelayedOf(view);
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

WebView* Engine::OldestView() const { return owned_.empty() ? nullptr : owned_.front().get(); }

bool Engine::IsAlive(const WebView* view) const { return views_.count(const_cast<WebView*>(view)) != 0; }

void Engine::Post(std::function<void()> task)
{
    if (!window_) return;
    tasks_.push_back(std::move(task));
    if (!taskPosted_) {
        taskPosted_ = PostMessageW(window_, kRunTasks, 0, 0) != FALSE;
    }
}

int Engine::PostDelayed(const WebView* owner, unsigned delayMs, std::function<void()> task)
{
    if (!window_ || timers_.size() >= kMaxTimers) return 0;
    // Ids count up and skip those still pending, so a late clearTimeout of
    // an old id cannot stop a newer timer.
    do {
        nextTimer_ = nextTimer_ >= 0x7FFFFFFF ? 1 : nextTimer_ + 1;
    } while (timers_.count(nextTimer_));
    int id = nextTimer_;
    if (!SetTimer(window_, static_cast<UINT_PTR>(id), delayMs < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : delayMs,
                  nullptr))
        return 0;
    timers_[id] = {owner, std::move(task)};
    return id;
}

void Engine::CancelDelayed(const WebView* owner, int id)
{
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.owner != owner) return;
    KillTimer(window_, static_cast<UINT_PTR>(id));
    timers_.erase(it);
}

void Engine::CancelDelayedOf(const WebView* owner)
{
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.owner != owner) {
            ++it;
            continue;
        }
        KillTimer(window_, static_cast<UINT_PTR>(it->first));
        it = timers_.erase(it);
    }
}

void Engine::RunTimer(UINT_PTR id)
{
    KillTimer(window_, id);
    auto it = timers_.find(static_cast<int>(id));
    if (it == timers_.end()) return;
    std::function<void()> task = std::move(it->second.task);
    timers_.erase(it);
    Entry entry;
    task();
}

std::function<void(std::function<void()>)> Engine::WorkerPoster()
{
    std::shared_ptr<Mailbox> mailbox = mailbox_;
    return [mailbox](std::function<void()> task) {
        if (!mailbox) return;
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (!mailbox->window) return;  // the engine shut down meanwhile
        mailbox->tasks.push_back(std::move(task));
        PostMessageW(mailbox->window, kRunTasks, 1, 0);
    };
}

LRESULT CALLBACK Engine::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunTasks) {
        Engine& engine = Get();
        if (engine.window_ == hwnd) engine.RunTasks();
        return 0;
    }
    if (message == WM_TIMER) {
        Engine& engine = Get();
        if (engine.window_ == hwnd) engine.RunTimer(wParam);
        return 0;
    }
    if (message == WM_COPYDATA && Get().testPort_) {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != kTestPortMagic || !data->lpData || data->cbData > 64u * 1024 * 1024) return -3;
        Engine& engine = Get();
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
    if (mailbox_) {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        for (auto& t : mailbox_->tasks) batch.push_back(std::move(t));
        mailbox_->tasks.clear();
    }
    for (auto& task : batch) {
        if (!window_) break;  // shut down by a callback
        task();
    }
}

void Engine::Bind(const std::string& name, jsNativeFunction fn, unsigned argCount)
{
    std::lock_guard<std::mutex> lock(bindingsMutex_);
    bindings_[qb::Utf8ToWide(name)] = {fn, argCount};
}

bool Engine::HasFunction(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(bindingsMutex_);
    return bindings_.count(name) != 0;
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
