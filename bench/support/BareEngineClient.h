#pragma once
// The bare client: the browser engine started and driven over its protocol
// directly, with the library's own process and transport pieces and nothing
// else. The engine's own pace, against which the library is measured.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webengine/BrowserProcess.h"
#include "webengine/DevToolsTransport.h"

namespace bench {

class BareEngineClient {
public:
    ~BareEngineClient();
    // Starts an engine with a fresh profile; false when there is none here.
    bool Start();
    // A page target of that size, attached, with page events on: its session.
    std::string OpenPage(int width, int height);
    // Screencast frames are counted and acknowledged, undecoded.
    bool StartScreencast(const std::string& session);
    int Frames() const { return frames_; }
    double LastFrame() const { return lastFrame_; }
    // When frame `index` (counted from the first) arrived; -1 before it has.
    // An event waited for carries "framesBefore": the frames that came before it.
    double FrameTime(size_t index);
    // Drops events not waited for, so the next wait sees only new ones.
    void Drain();
    int Send(const std::string& method, nlohmann::json params, const std::string& session);
    // Waits for the answer of `id` or the event `method`; null after 20 s.
    nlohmann::json Wait(int id, const std::string& method = "");

private:
    qbwke::BrowserProcess browser_;
    std::shared_ptr<qbwke::DevToolsTransport> transport_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<nlohmann::json> inbox_;
    std::vector<double> frameTimes_;
    std::atomic<int> frames_{0};
    std::atomic<double> lastFrame_{0};
    std::atomic<int> id_{0};
    std::atomic<bool> closing_{false};
};

} // namespace bench
