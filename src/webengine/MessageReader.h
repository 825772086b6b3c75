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
    // Sends a command (its method, params and session) that answers an event
    // at once, without waiting for the UI thread: a screencast frame's
    // acknowledgement, sent before the frame is decoded so the engine draws
    // its next frame meanwhile, and the go-ahead for a document's answer
    // that the program has nothing to do with.
    using Answer = std::function<void(const char* method, nlohmann::json params, const std::string& session)>;

    // Parses one message. True when it is to be handed on: `message` is a JSON
    // object whose "id", "method" and "sessionId" (those present) have their
    // protocol types, and a screencast frame comes decoded in `frame`, without
    // its data. False when the message is dropped or was answered here.
    bool Read(std::string&& text, nlohmann::json& message, std::shared_ptr<Frame>& frame,
              const Answer& answer) noexcept;

    // The largest frame a session's view shows; frames of a session without
    // one are dropped. Any thread.
    void SetFrameBound(const std::string& session, int width, int height);
    void ForgetFrameBound(const std::string& session);

private:
    bool ReadFrame(nlohmann::json& message, std::shared_ptr<Frame>& frame, const Answer& answer);
    // True when `message` is a paused document answer that went on here.
    static bool LetThroughDocumentAnswer(const nlohmann::json& message, const Answer& answer);
    bool FrameBound(const std::string& session, int& width, int& height) const;

    FrameDecoder decoder_;  // the reader thread's alone
    FramePool frames_;
    mutable std::mutex boundsMutex_;
    std::map<std::string, std::pair<int, int>> bounds_;
};

} // namespace qbwke
