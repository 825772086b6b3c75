#include "webengine/DevToolsClient.h"

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/DebugLog.h"
#include "webengine/EarlyStart.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {

struct DevToolsClient::Shared {
    std::mutex mutex;
    std::deque<Incoming> inbox;
    bool posted = false;
    bool closed = false;  // the client stopped: nothing more is delivered
    HWND window = nullptr;
    UINT message = 0;
    qb::UniqueHandle arrived{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<int> nextId{1};
    std::atomic<bool> cancel{false};
    std::shared_ptr<DevToolsTransport> transport;  // handed over with Connected
    MessageReader reader;                          // parses on the reader thread
};

namespace {

constexpr unsigned kStartTimeoutMs = 30000;

json Command(int id, const std::string& method, json params, const std::string& session)
{
    json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? json::object() : std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    return message;
}

std::string Dump(const json& message)
{
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Folders that runs which ended without removing theirs left behind. Their
// engines ended with those runs.
void RemoveLeftovers(const std::wstring& ownProfile, const std::atomic<bool>& cancel)
{
    for (const auto& folder : BrowserProcess::FindLeftovers(ownProfile)) {
        if (cancel) return;
        BrowserProcess::RemoveFolder(folder);
    }
}

// The engine's first answer on the channel, awaited by the connecting worker.
struct Handshake {
    int id = 0;
    std::atomic<bool> answered{false};
    std::atomic<bool> lost{false};
    qb::UniqueHandle settled{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

bool IsAnswerTo(const std::string& text, int id)
{
    json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return false;
    auto found = message.find("id");
    return found != message.end() && found->is_number_integer() && found->get<int>() == id;
}

} // namespace

DevToolsClient::DevToolsClient(HWND window, UINT message, Sink& sink) : window_(window), message_(message), sink_(sink)
{
}

DevToolsClient::~DevToolsClient() { Stop(); }

bool DevToolsClient::Start()
{
    if (state_ == State::Starting || state_ == State::Connected) return true;
    // The first start connects to the process the program started early, if it did.
    std::shared_ptr<EarlyStart> early = EarlyStart::Take();
    BrowserChoice choice;
    if (!early) {
        choice = FindBrowser();
        if (choice.kind == BrowserKind::None) {
            SetState(State::Failed, MissingBrowserAdvice());
            return false;
        }
    }
    auto browser = early ? early->Browser() : std::make_shared<BrowserProcess>();
    if (shared_) {
        // A restart: whatever the old engine still sends is dropped.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->cancel = true;
    }
    browser_ = browser;
    shared_ = std::make_shared<Shared>();
    shared_->window = window_;
    shared_->message = message_;
    SetState(State::Starting, L"");
    JoinConnector();
    // The engine is started beside the program's window, not before it:
    // starting a process (and under Wine its launching shell) costs the
    // window's first paint tens of milliseconds on the UI thread.
    connector_ = std::thread([shared = shared_, browser, choice, early] { Connect(shared, browser, choice, early); });
    return true;
}

// On a worker thread: starts the engine (or waits for its early start), waits
// for its first answer on its channel, then hands the channel to the UI
// thread. Touches only `shared` and `browser`, which the UI thread reads only
// once this thread has ended.
void DevToolsClient::Connect(std::shared_ptr<Shared> shared, std::shared_ptr<BrowserProcess> browser,
                             BrowserChoice choice, std::shared_ptr<EarlyStart> early)
{
    Incoming result;
    result.kind = Incoming::Kind::Failed;
    bool started = early ? early->Wait(shared->cancel, result.error) : browser->Start(choice, result.error);
    if (!started) {
        Deliver(shared, std::move(result));
        return;
    }
    std::shared_ptr<DevToolsTransport> transport = browser->Transport();
    auto handshake = std::make_shared<Handshake>();
    handshake->id = shared->nextId++;
    transport->StartReading(
        [shared, handshake](std::string&& text) {
            if (handshake->answered) {
                OnReaderMessage(shared, std::move(text));
            } else if (IsAnswerTo(text, handshake->id)) {
                handshake->answered = true;
                SetEvent(handshake->settled.get());
            }
        },
        [shared, handshake] {
            if (!handshake->answered) {
                handshake->lost = true;
                SetEvent(handshake->settled.get());
                return;
            }
            Incoming closed;
            closed.kind = Incoming::Kind::Closed;
            closed.error = L"the web engine closed the connection";
            Deliver(shared, std::move(closed));
        });
    if (transport->Send(Dump(Command(handshake->id, "Browser.getVersion", json::object(), "")))) {
        ULONGLONG end = GetTickCount64() + kStartTimeoutMs;
        while (WaitForSingleObject(handshake->settled.get(), 50) == WAIT_TIMEOUT && !shared->cancel &&
               GetTickCount64() < end) {
        }
    }
    if (handshake->answered) {
        result.kind = Incoming::Kind::Connected;
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->transport = transport;
    } else {
        result.error = handshake->lost ? L"the web engine ended before it answered (its log: " + browser->Profile() +
                                             L"\\engine.log)"
                                       : L"the web engine did not answer";
    }
    bool connected = result.kind == Incoming::Kind::Connected;
    Deliver(shared, std::move(result));
    if (connected) RemoveLeftovers(browser->Profile(), shared->cancel);
}

void DevToolsClient::OnReaderMessage(const std::shared_ptr<Shared>& shared, std::string&& text) noexcept
{
    // Nothing may leave the reader thread: an exception there ends the program.
    try {
        Incoming incoming;
        auto acknowledge = [&shared](int frameNumber, const std::string& session) {
            json ack = Command(shared->nextId++, "Page.screencastFrameAck", {{"sessionId", frameNumber}}, session);
            std::shared_ptr<DevToolsTransport> transport;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                transport = shared->transport;
            }
            if (transport) transport->Send(Dump(ack));
        };
        if (!shared->reader.Read(std::move(text), incoming.message, incoming.frame, acknowledge)) return;
        Deliver(shared, std::move(incoming));
    } catch (const std::exception& e) {
        qb::DebugLog(L"webengine: a message from the engine was dropped: %hs", e.what());
    }
}

void DevToolsClient::SetFrameBound(const std::string& session, int width, int height)
{
    if (shared_) shared_->reader.SetFrameBound(session, width, height);
}

void DevToolsClient::ForgetFrameBound(const std::string& session)
{
    if (shared_) shared_->reader.ForgetFrameBound(session);
}

void DevToolsClient::Deliver(const std::shared_ptr<Shared>& shared, Incoming incoming)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->closed) return;
    shared->inbox.push_back(std::move(incoming));
    SetEvent(shared->arrived.get());
    if (!shared->posted) shared->posted = PostMessageW(shared->window, shared->message, 0, 0) != FALSE;
}

void DevToolsClient::Stop()
{
    if (!shared_) {
        state_ = State::Idle;
        return;
    }
    if (state_ == State::Starting) WaitUntil([this] { return state_ != State::Starting; }, 5000);
    if (state_ == State::Connected) {
        json ignored;
        Call("Browser.close", json::object(), "", ignored, 3000);
    }
    std::shared_ptr<DevToolsTransport> transport;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->cancel = true;
        shared_->inbox.clear();
        transport = std::move(shared_->transport);
    }
    if (transport) transport->Close();
    JoinConnector();
    shared_.reset();
    pending_.clear();
    unsent_.clear();
    FailPending("the web engine was stopped");
    if (browser_) {
        browser_->End(2000);
        // The engine may still be writing its last files as it exits.
        for (int i = 0; i < 10; ++i) {
            std::wstring profile = browser_->Profile();
            browser_->RemoveProfile();
            if (profile.empty() || GetFileAttributesW(profile.c_str()) == INVALID_FILE_ATTRIBUTES) break;
            Sleep(100);
            BrowserProcess::RemoveFolder(profile);
            if (GetFileAttributesW(profile.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        }
        browser_.reset();
    }
    state_ = State::Idle;
}

void DevToolsClient::JoinConnector()
{
    // It ends soon once cancelled: no thread of ours may outlive the library.
    if (connector_.joinable()) connector_.join();
}

void DevToolsClient::SendNow(const std::string& text)
{
    std::shared_ptr<DevToolsTransport> transport;
    if (shared_) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        transport = shared_->transport;
    }
    if (!transport || !transport->Send(text)) qb::DebugLog(L"webengine: a command could not be sent");
}

void DevToolsClient::Send(const std::string& method, json params, const std::string& session, ReplyHandler handler)
{
    if (state_ != State::Starting && state_ != State::Connected) {
        if (handler) handler(json(), "the web engine is not running");
        return;
    }
    int id = shared_->nextId++;
    if (handler) handlers_[id] = {session, std::move(handler)};
    std::string text = Dump(Command(id, method, std::move(params), session));
    if (state_ == State::Connected)
        SendNow(text);
    else
        unsent_.push_back(std::move(text));
}

bool DevToolsClient::Call(const std::string& method, json params, const std::string& session, json& result,
                          unsigned timeoutMs, std::string* error)
{
    struct Answer {
        bool done = false;
        json result;
        std::string error;
    };
    auto answer = std::make_shared<Answer>();
    Send(method, std::move(params), session, [answer](const json& r, const std::string& e) {
        answer->done = true;
        answer->result = r;
        answer->error = e;
    });
    bool answered = WaitUntil([&] { return answer->done; }, timeoutMs);
    if (!answered) {
        if (error) *error = "no answer in time";
        return false;
    }
    if (error) *error = answer->error;
    result = std::move(answer->result);
    return answer->error.empty();
}

bool DevToolsClient::WaitUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    ++waitDepth_;
    bool finished = done();
    while (!finished) {
        PullInbox();
        // Answers, state changes and pages' calls are served now; other
        // events keep their order and wait for the message loop.
        for (auto it = pending_.begin(); it != pending_.end() && !finished;) {
            bool now = true;
            try {
                now = it->kind != Incoming::Kind::Message || it->message.contains("id") || sink_.IsUrgent(*it);
            } catch (const std::exception& e) {
                qb::DebugLog(L"webengine: a protocol message could not be sorted: %hs", e.what());
            }
            if (!now) {
                ++it;
                continue;
            }
            Incoming incoming = std::move(*it);
            pending_.erase(it);
            try {
                Handle(incoming);
            } catch (const std::exception& e) {
                // A malformed message costs that message only.
                qb::DebugLog(L"webengine: a protocol message was dropped: %hs", e.what());
            }
            finished = done();
            it = pending_.begin();  // handling may have changed the queue
        }
        if (finished) break;
        ULONGLONG now = GetTickCount64();
        if (now >= end || !shared_) break;
        WaitForSingleObject(shared_->arrived.get(), static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50)));
    }
    --waitDepth_;
    if (!pending_.empty()) PostMessageW(window_, message_, 0, 0);
    return finished;
}

void DevToolsClient::PullInbox()
{
    if (!shared_) return;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->posted = false;
    for (auto& incoming : shared_->inbox) pending_.push_back(std::move(incoming));
    shared_->inbox.clear();
}

bool DevToolsClient::HasWaitingEvent(const std::function<bool(const json& message)>& match)
{
    PullInbox();
    bool found = false;
    for (const Incoming& incoming : pending_) {
        if (incoming.kind == Incoming::Kind::Message && !incoming.message.contains("id") && match(incoming.message)) {
            found = true;
            break;
        }
    }
    // What was pulled is handled from the message loop as usual.
    if (!pending_.empty()) PostMessageW(window_, message_, 0, 0);
    return found;
}

void DevToolsClient::Drain()
{
    PullInbox();
    // Only what had come when this turn began: what arrives meanwhile waits
    // for the next turn, so a page that floods the engine with events never
    // keeps the window from its own messages.
    for (size_t count = pending_.size(); count > 0 && !pending_.empty(); --count) {
        Incoming incoming = std::move(pending_.front());
        pending_.pop_front();
        try {
            Handle(incoming);
        } catch (const std::exception& e) {
            // A malformed message costs that message only.
            qb::DebugLog(L"webengine: a protocol message was dropped: %hs", e.what());
        }
    }
    if (!pending_.empty()) PostMessageW(window_, message_, 0, 0);
}

void DevToolsClient::Handle(Incoming& incoming)
{
    switch (incoming.kind) {
    case Incoming::Kind::Connected:
        SetState(State::Connected, L"");
        while (!unsent_.empty() && state_ == State::Connected) {
            SendNow(unsent_.front());
            unsent_.pop_front();
        }
        return;
    case Incoming::Kind::Failed:
    case Incoming::Kind::Closed:
        unsent_.clear();
        FailPending("the web engine is gone");
        SetState(incoming.kind == Incoming::Kind::Failed ? State::Failed : State::Closed, incoming.error);
        return;
    case Incoming::Kind::Message:
        if (incoming.message.contains("id"))
            HandleReply(incoming.message);
        else
            sink_.OnProtocolEvent(incoming);
        return;
    }
}

void DevToolsClient::HandleReply(const json& message)
{
    const json& id = message["id"];
    if (!id.is_number_integer()) return;
    auto it = handlers_.find(id.get<int>());
    if (it == handlers_.end()) return;  // nobody waits for it (acknowledgements, late answers)
    ReplyHandler handler = std::move(it->second.handler);
    handlers_.erase(it);
    auto error = message.find("error");
    if (error != message.end()) {
        // Whatever shape the error has, the waiter hears of it.
        std::string text = TextField(*error, "message");
        handler(json(), text.empty() ? std::string("error") : text);
        return;
    }
    auto result = message.find("result");
    handler(result != message.end() ? *result : json::object(), std::string());
}

void DevToolsClient::FailPending(const std::string& why)
{
    auto handlers = std::move(handlers_);
    handlers_.clear();
    for (auto& entry : handlers) entry.second.handler(json(), why);
}

void DevToolsClient::FailSession(const std::string& session, const std::string& why)
{
    if (session.empty()) return;
    std::vector<ReplyHandler> failed;
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (it->second.session == session) {
            failed.push_back(std::move(it->second.handler));
            it = handlers_.erase(it);
        } else {
            ++it;
        }
    }
    // In the order they were sent, as their answers would have come.
    for (auto& handler : failed) handler(json(), why);
}

void DevToolsClient::SetState(State state, const std::wstring& reason)
{
    state_ = state;
    error_ = reason;
    if (state == State::Failed || state == State::Closed) {
        if (!reason.empty()) qb::DebugLog(L"webengine: %ls", reason.c_str());
        std::shared_ptr<DevToolsTransport> transport;
        if (shared_) {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            transport = std::move(shared_->transport);
        }
        // The reader that reported this has ended or is just ending.
        if (transport) transport->Close();
    }
    sink_.OnStateChanged(state, reason);
}

} // namespace qbwke
