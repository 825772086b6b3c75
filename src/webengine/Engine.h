#pragma once
// The process-wide engine: the views, the browser engine behind them and its
// protocol client, the bound global functions, the script value store and call
// frames, and the message window through which everything from other threads
// reaches the UI thread.
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "webengine/DevToolsClient.h"
#include "webengine/ScriptValue.h"
#include "webengine/TrustedOrigins.h"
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

class Engine : public DevToolsClient::Sink {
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
    // The engine's message window (the owner of what it puts on the clipboard).
    HWND Window() const { return window_; }
    // The same, not before `delayMs` milliseconds have passed.
    void PostAfter(unsigned delayMs, std::function<void()> task);

    DevToolsClient& Client() { return *client_; }
    // Starts the browser engine again when it died or was missing; true when
    // it is starting or running.
    bool EnsureRunning();
    bool Running() const;
    // Why there is no engine, for the views to show.
    std::wstring Problem() const;

    // The blank page the engine opened as it started, for the first view
    // that asks (its renderer is on its way already). Taken: `target` is it.
    // Wait: the engine has not yet said which pages it has; the view hears
    // OnStartPageKnown then. None: the view makes a page of its own.
    enum class StartPage { None, Taken, Wait };
    StartPage ClaimStartPage(int serial, std::string& target);

    // The web origins whose top-level pages may call the bound functions;
    // none until the program names them. False (and none) for a bad entry.
    bool SetTrustedOrigins(const std::vector<std::string>& entries);
    const TrustedOrigins& Trusted() const { return trusted_; }

    // Bound global functions (process-wide, any thread).
    void Bind(const std::string& name, jsNativeFunction fn, unsigned argCount);
    bool HasFunction(const std::wstring& name) const;
    std::vector<std::string> BoundNames() const;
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
    void Flush();
    WebView* FindViewBySession(const std::string& session) const;
    WebView* FindViewByTarget(const std::string& target) const;

    // DevToolsClient::Sink
    void OnProtocolEvent(Incoming& event) override;
    bool IsUrgent(const Incoming& event) override;
    void OnStateChanged(DevToolsClient::State state, const std::wstring& reason) override;
    // Whether the engine that died may be started again now (and counts it).
    bool RestartAllowed();
    void LookForStartPage();
    void TellStartPageWaiters();
    void ForgetStartPage();
    static constexpr size_t kMaxRestarts = 3;
    static constexpr DWORD kRestartWindowMs = 60000;
    std::deque<DWORD> restarts_;  // when the last restarts were made
    std::string startPage_;              // the engine's own first page, not yet taken
    bool startPageKnown_ = false;        // the engine has said which pages it has
    std::vector<int> startPageWaiters_;  // serials of the views waiting for that

    DWORD thread_ = 0;
    HWND window_ = nullptr;
    bool testPort_ = false;
    std::unique_ptr<DevToolsClient> client_;
    std::set<WebView*> views_;
    std::vector<std::unique_ptr<WebView>> owned_;
    std::vector<std::unique_ptr<WebView>> retired_;
    std::deque<std::function<void()>> tasks_;
    bool taskPosted_ = false;
    int depth_ = 0;
    std::map<UINT_PTR, std::function<void()>> delayed_;  // by window timer id
    UINT_PTR nextDelayId_ = 1;

    struct Binding {
        jsNativeFunction fn;
        unsigned argCount;
    };
    mutable std::mutex bindingsMutex_;
    std::map<std::wstring, Binding> bindings_;

    TrustedOrigins trusted_;
    ValueStore values_;
    std::vector<WkeCallFrame*> frames_;
    std::set<WkeStringObject*> strings_;
};

} // namespace qbwke
