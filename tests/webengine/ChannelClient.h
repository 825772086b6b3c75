/*
 * Starts reading from a transport on construction and gathers incoming messages and the loss of
 * the channel behind one mutex. Waiting calls sleep on a condition variable that both reader
 * callbacks signal. Answers are searched for in the stored messages, so one that arrives before
 * the wait begins is still found.
 */
#pragma once
// A bare protocol client on a transport, for the tests of the channel: it
// keeps every message as it arrived and whether the channel was lost.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webengine/DevToolsTransport.h"

namespace wketest {

class ChannelClient {
public:
    explicit ChannelClient(std::shared_ptr<qbwke::DevToolsTransport> transport) : transport_(std::move(transport))
    {
        // Started in the body, when the mutex and the list the callbacks use already exist.
        transport_->StartReading(
            [this](std::string&& text) {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(std::move(text));
                changed_.notify_all();
            },
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                closed_ = true;
                changed_.notify_all();
            });
    }
    // Closes while the members the callbacks reach through `this` are still alive.
    ~ChannelClient() { transport_->Close(); }

    bool Send(int id, const std::string& method, nlohmann::json params = nlohmann::json::object())
    {
        return transport_->Send(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump());
    }
    // The answer to `id`, or null after the time.
    nlohmann::json Call(int id, const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        int timeoutMs = 20000)
    {
        if (!Send(id, method, std::move(params))) return nullptr;
        nlohmann::json found;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            // Each wake scans from the start, so ids must not repeat until Forget(). Events
            // without an id count as -1, and text that is not JSON is skipped.
            for (const auto& text : messages_) {
                nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
                if (message.is_object() && message.value("id", -1) == id) found = std::move(message);
            }
            // A lost channel ends the wait early, also with null.
            return !found.is_null() || closed_;
        });
        return found;
    }
    bool WaitClosed(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns at once if the channel is already lost, since closed_ is not reset.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closed_; });
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    qbwke::DevToolsTransport& Transport() { return *transport_; }

private:
    std::shared_ptr<qbwke::DevToolsTransport> transport_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    bool closed_ = false;
};

} // namespace wketest
