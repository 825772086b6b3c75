#pragma once
// What the engine sends, made ready on the protocol's reader thread: the text
// parsed, a screencast frame acknowledged and decoded within its view's size.
// The engine's messages are input like any other: a message with a member of
// the wrong type, a damaged or oversized frame, or no memory for it costs that
// message only. Nothing here throws.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "webengine/FrameDecoder.h"

namespace qbwke {

class MessageReader {
public:
    // Sends the acknowledgement of a screencast frame (its number, the view's
    // session); called before the frame is decoded, so the engine draws its
    // next frame meanwhile.
    using Acknowledge = std::function<void(int frameNumber, const std::string& session)>;

    // Parses one message. True when it is to be handed on: `message` is a JSON
    // object whose "id", "method" and "sessionId" (those present) have their
    // protocol types, and a screencast frame comes decoded in `frame`, without
    // its data. False when the message is dropped.
    bool Read(std::string&& text, nlohmann::json& message, std::shared_ptr<Frame>& frame,
              const Acknowledge& acknowledge) noexcept;

    // The largest frame a session's view shows; frames of a session without
    // one are dropped. Any thread.
    void SetFrameBound(const std::string& session, int width, int height);
    void ForgetFrameBound(const std::string& session);

private:
    bool ReadFrame(nlohmann::json& message, std::shared_ptr<Frame>& frame, const Acknowledge& acknowledge);
    bool FrameBound(const std::string& session, int& width, int& height) const;

    FrameDecoder decoder_;  // the reader thread's alone
    FramePool frames_;
    mutable std::mutex boundsMutex_;
    std::map<std::string, std::pair<int, int>> bounds_;
};

} // namespace qbwke
