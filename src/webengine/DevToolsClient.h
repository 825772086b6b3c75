#pragma once
// The engine's DevTools protocol: commands with their answers, events routed
// to whoever owns their session, and everything delivered on the UI thread
// through the engine's message window. A command can also be waited for
// synchronously; while the UI thread waits it still serves the calls that
// pages make into the program, so neither side can block the other.
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "webengine/BrowserProcess.h"
#include "webengine/DevToolsTransport.h"
#include "webengine/FrameDecoder.h"
#include "webengine/MessageReader.h"

namespace qbwke {

using json = nlohmann::json;

class EarlyStart;

struct Incoming {
    enum class Kind { Message, Connected, Failed, Closed };
    Kind kind = Kind::Message;
    json message;
    std::shared_ptr<Frame> frame;  // decoded screencast frame
    std::wstring error;
};

class DevToolsClient {
public:
    enum class State { Idle, Starting, Connected, Failed, Closed };
    // The answer's "result", or null with the error's text.
    using ReplyHandler = std::function<void(const json& result, const std::string& error)>;
    // Events and state changes, on the UI thread.
    struct Sink {
        virtual ~Sink() = default;
        virtual void OnProtocolEvent(Incoming& event) = 0;
        // Events a synchronous wait must not hold back (calls from pages).
        virtual bool IsUrgent(const Incoming& event) = 0;
        virtual void OnStateChanged(State state, const std::wstring& reason) = 0;
    };

    DevToolsClient(HWND window, UINT message, Sink& sink);
    ~DevToolsClient();
    DevToolsClient(const DevToolsClient&) = delete;
    DevToolsClient& operator=(const DevToolsClient&) = delete;

    // Starts the engine and connects from a worker; false when no engine
    // could be started (the reason is then Error()).
    bool Start();
    // Closes the engine and removes its profile.
    void Stop();
    State GetState() const { return state_; }
    const std::wstring& Error() const { return error_; }

    // Sends a command (queued until connected); the handler may be empty.
    void Send(const std::string& method, json params, const std::string& session, ReplyHandler handler = {});
    // Sends and waits up to `timeoutMs`; false on error, time-out or a lost
    // connection. Must not be called from a reply handler.
    bool Call(const std::string& method, json params, const std::string& session, json& result, unsigned timeoutMs,
              std::string* error = nullptr);
    // Waits until `done` or the time is up, serving answers and urgent events.
    bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs);
    // The engine never answers what was sent to a session that has gone:
    // those handlers hear `why` now instead.
    void FailSession(const std::string& session, const std::string& why);

    // Whether an event that `match` picks has arrived and is not handled yet.
    bool HasWaitingEvent(const std::function<bool(const json& message)>& match);

    // The engine's message window received `message`.
    void Drain();

    // The size of a session's view: its screencast frames are decoded up to
    // that size only, and dropped once the bound is forgotten.
    void SetFrameBound(const std::string& session, int width, int height);
    void ForgetFrameBound(const std::string& session);

private:
    struct Shared;  // what the worker and reader threads share with us
    static void Connect(std::shared_ptr<Shared> shared, std::shared_ptr<BrowserProcess> browser,
                        BrowserChoice choice, std::shared_ptr<EarlyStart> early);
    static void OnReaderMessage(const std::shared_ptr<Shared>& shared, std::string&& text) noexcept;
    static void Deliver(const std::shared_ptr<Shared>& shared, Incoming incoming);
    void PullInbox();
    void Handle(Incoming& incoming);
    void HandleReply(const json& message);
    void SetState(State state, const std::wstring& reason);
    void FailPending(const std::string& why);
    void SendNow(const std::string& text);
    void JoinConnector();

    HWND window_;
    UINT message_;
    Sink& sink_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<BrowserProcess> browser_;
    std::thread connector_;
    State state_ = State::Idle;
    std::wstring error_;
    std::deque<Incoming> pending_;  // pulled from the inbox, not yet handled
    std::deque<std::string> unsent_;
    struct Waiting {
        std::string session;
        ReplyHandler handler;
    };
    std::map<int, Waiting> handlers_;
    int waitDepth_ = 0;
};

} // namespace qbwke
