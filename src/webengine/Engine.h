#pragma once
// The process-wide engine: views, the bound global functions, the script
// value store and call frames, and the message window through which work from
// loader threads and deferred events reach the UI thread.
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "webengine/ScriptValue.h"
#include "webengine/WkeApi.h"

struct WkeViewObject {
    virtual ~WkeViewObject() = default;
};

struct WkeStringObject {
    std::wstring wide;
    std::string narrow;
};

struct WkeCallFrame {
    wkeWebView view = nullptr;
    std::vector<qbwke::Value> args;
    std::deque<std::string> narrowTexts;  // results of jsToString, alive for the call
    std::deque<std::wstring> wideTexts;   // results of jsToStringW
};

namespace qbwke {

class WebView;

class Engine {
public:
    static Engine& Get();

    bool Initialize();
    void Shutdown();
    bool Ready() const;  // initialised, and called on the engine's thread

    WebView* CreateView();
    void DestroyView(WebView* view);
    WebView* FindView(wkeWebView handle) const;
    bool IsAlive(const WebView* view) const;
    WebView* FindViewBySerial(int serial) const;
    WebView* FindViewByUrl(const std::wstring& url) const;
    WebView* OldestView() const;

    // Runs `task` on the UI thread from the message window, later.
    void Post(std::function<void()> task);
    // Runs `task` on the UI thread after `delayMs`, for `owner`; 0 when no
    // timer could be made (also past kMaxTimers pending ones).
    static constexpr size_t kMaxTimers = 1000;
    int PostDelayed(const WebView* owner, unsigned delayMs, std::function<void()> task);
    void CancelDelayed(const WebView* owner, int id);
    void CancelDelayedOf(const WebView* owner);
    size_t PendingTimers() const { return timers_.size(); }
    // A function that worker threads call to run a task on the UI thread;
    // it does nothing once the engine has shut down.
    std::function<void(std::function<void()>)> WorkerPoster();

    // Bound global functions (process-wide, any thread).
    void Bind(const std::string& name, jsNativeFunction fn, unsigned argCount);
    bool HasFunction(const std::wstring& name) const;
    // Calls a bound function as the page of `view` would; false when no
    // function has that name.
    bool CallBound(WebView* view, const std::wstring& name, const std::vector<Value>& args, Value& result);

    ValueStore& Values() { return values_; }
    WkeCallFrame* FindFrame(jsExecState es) const;

    // Keeps views deleted inside callbacks alive until the engine's outermost
    // call returns, so no code still running on them touches freed memory.
    class Entry {
    public:
        Entry();
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
    };

    // Registers strings handed to callbacks, so wkeGetStringW can check them.
    void AddString(WkeStringObject* s) { strings_.insert(s); }
    void RemoveString(WkeStringObject* s) { strings_.erase(s); }
    bool IsString(const WkeStringObject* s) const { return strings_.count(const_cast<WkeStringObject*>(s)) != 0; }

private:
    Engine() = default;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void RunTasks();
    void RunTimer(UINT_PTR id);
    void Flush();

    struct Mailbox {
        std::mutex mutex;
        HWND window = nullptr;
        std::deque<std::function<void()>> tasks;
    };

    DWORD thread_ = 0;
    HWND window_ = nullptr;
    bool testPort_ = false;
    std::shared_ptr<Mailbox> mailbox_;
    std::set<WebView*> views_;
    std::vector<std::unique_ptr<WebView>> owned_;
    std::vector<std::unique_ptr<WebView>> retired_;
    std::deque<std::function<void()>> tasks_;
    bool taskPosted_ = false;
    int depth_ = 0;

    struct Timer {
        const WebView* owner;
        std::function<void()> task;
    };
    std::map<int, Timer> timers_;
    int nextTimer_ = 1;

    struct Binding {
        jsNativeFunction fn;
        unsigned argCount;
    };
    mutable std::mutex bindingsMutex_;
    std::map<std::wstring, Binding> bindings_;

    ValueStore values_;
    std::vector<WkeCallFrame*> frames_;
    std::set<WkeStringObject*> strings_;
};

} // namespace qbwke
