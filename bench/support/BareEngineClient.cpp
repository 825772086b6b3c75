/*
 * Starts a browser and drives it with JSON messages, sorting what comes back in a reader callback.
 * Screencast frames are timed and acknowledged right there; other messages go to an inbox, where
 * Wait looks for an answer by id or an event by method. Start has to succeed first, then OpenPage
 * gives the session that StartScreencast needs. One mutex guards the inbox and the frame times,
 * which the callback shares with the callers.
 */
#include "BareEngineClient.h"

#include <windows.h>

#include <chrono>

#include "ProgramStart.h"
#include "webengine/BrowserLocator.h"

namespace bench {

BareEngineClient::~BareEngineClient()
{
    if (!transport_) return;
    // The reader stops acknowledging frames before the channel goes, so it
    // never sends on a channel being closed.
    closing_ = true;
    Send("Browser.close", {}, "");
    Sleep(300);
    transport_->Close();
}

bool BareEngineClient::Start()
{
    std::wstring error;
    if (!browser_.Start(qbwke::FindBrowser(), error)) return false;
    transport_ = browser_.Transport();
    transport_->StartReading(
        [this](std::string&& text) {
            // Text that isn't JSON gives a discarded value instead of an exception; it still
            // reaches the inbox, where Wait steps over it.
            nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
            if (message.is_object() && message.value("method", "") == "Page.screencastFrame") {
                if (closing_) return;
                const double now = NowMs();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    frameTimes_.push_back(now);
                }
                // Raised after the time is stored, so a caller that sees Frames() == 3 can already
                // read FrameTime(2).
                ++frames_;
                lastFrame_ = now;
                const nlohmann::json& params = message["params"];
                // Ack ids begin at 900001, well above the ids Send counts up from 1, which keeps
                // their answers apart. The inner sessionId is the number from the frame event, the
                // outer one the page's session string.
                nlohmann::json ack = {{"id", 900000 + frames_.load()}, {"method", "Page.screencastFrameAck"},
                                      {"params", {{"sessionId", params.is_object() ? params.value("sessionId", 0) : 0}}},
                                      {"sessionId", message.value("sessionId", "")}};
                transport_->Send(ack.dump());
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // What had been painted when this arrived: a frame may be counted
            // before a waiter wakes up for the event that preceded it.
            if (message.is_object()) message["framesBefore"] = frameTimes_.size();
            inbox_.push_back(std::move(message));
            ready_.notify_all();
        },
        {});
    return true;
}

std::string BareEngineClient::OpenPage(int width, int height)
{
    nlohmann::json target = Wait(Send("Target.createTarget", {{"url", "about:blank"}, {"width", width}, {"height", height}}, ""));
    // Indexing an object that has no "result" adds a null there, so an error reply ends as an
    // empty id.
    std::string targetId = target.is_object() && target["result"].is_object() ? target["result"].value("targetId", "") : "";
    if (targetId.empty()) return {};
    nlohmann::json attached = Wait(Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, ""));
    std::string session =
        attached.is_object() && attached["result"].is_object() ? attached["result"].value("sessionId", "") : "";
    if (session.empty()) return {};
    Wait(Send("Page.enable", {}, session));
    Wait(Send("Emulation.setDeviceMetricsOverride",
              {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session));
    // A page that has no focus may not be painted at all.
    Wait(Send("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, session));
    return session;
}

bool BareEngineClient::StartScreencast(const std::string& session)
{
    // Refused while a document is still being committed: asked again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // A Wait that times out gives null, which uses up one of the ten attempts like a refusal.
        nlohmann::json started = Wait(Send("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}}, session));
        if (started.is_object() && !started.contains("error")) return true;
        Sleep(100);
    }
    return false;
}

// After an event with framesBefore = 3, the next frame is the one at index 3.
double BareEngineClient::FrameTime(size_t index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < frameTimes_.size() ? frameTimes_[index] : -1;
}

void BareEngineClient::Drain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    inbox_.clear();
}

int BareEngineClient::Send(const std::string& method, nlohmann::json params, const std::string& session)
{
    const int id = ++id_;
    nlohmann::json m = {{"id", id}, {"method", method}, {"params", params.is_null() ? nlohmann::json::object() : params}};
    if (!session.empty()) m["sessionId"] = session;
    transport_->Send(m.dump());
    return id;
}

nlohmann::json BareEngineClient::Wait(int id, const std::string& method)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (!it->is_object()) continue;
            bool match = (id && it->value("id", 0) == id) || (!method.empty() && it->value("method", "") == method);
            if (match) {
                nlohmann::json m = *it;
                // Everything older than the match goes with it: with event A, answer 5 and event B
                // queued, waiting for 5 leaves just B.
                inbox_.erase(inbox_.begin(), it + 1);
                return m;
            }
        }
        // The 20 s start again after each wake-up, so they bound the silence between messages, not
        // the whole wait.
        if (ready_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout) return {};
    }
}

} // namespace bench
