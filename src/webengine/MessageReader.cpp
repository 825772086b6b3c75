/*
 * Parses the engine's messages, refuses those with a malformed envelope, and turns screencast
 * frames into decoded images. A frame is acknowledged first, then decoded only if a size bound is
 * on record for its session. The bounds are shared between threads under a mutex, which is held
 * just long enough to copy or change an entry.
 */
#include "webengine/MessageReader.h"

#include <exception>

#include "foundation/DebugLog.h"

namespace qbwke {

using json = nlohmann::json;

namespace {

// The envelope every message has: what routes it must be of the right kind,
// or the message cannot be routed at all.
bool HasProtocolShape(const json& message)
{
    if (!message.is_object()) return false;
    auto id = message.find("id");
    if (id != message.end() && !id->is_number_integer()) return false;
    auto method = message.find("method");
    if (method != message.end() && !method->is_string()) return false;
    auto session = message.find("sessionId");
    if (session != message.end() && !session->is_string()) return false;
    auto params = message.find("params");
    if (params != message.end() && !params->is_object()) return false;
    // A message needs an id or a method: one with only "params" is refused.
    return id != message.end() || method != message.end();
}

} // namespace

bool MessageReader::Read(std::string&& text, json& message, std::shared_ptr<Frame>& frame,
                         const Acknowledge& acknowledge) noexcept
{
    try {
        // With exceptions off, bad JSON yields a discarded value, which is no object and so fails
        // the shape check.
        message = json::parse(text, nullptr, false);
        // Swapping frees the raw text before a frame is decoded; clear() could keep its memory.
        std::string().swap(text);
        if (!HasProtocolShape(message)) return false;
        auto method = message.find("method");
        if (method != message.end() && method->get_ref<const std::string&>() == "Page.screencastFrame")
            return ReadFrame(message, frame, acknowledge);
        return true;
    } catch (const std::exception& e) {
        // Out of memory, mostly: this message is lost, the reader goes on.
        qb::DebugLog(L"webengine: a message from the engine was dropped: %hs", e.what());
        return false;
    }
}

bool MessageReader::ReadFrame(json& message, std::shared_ptr<Frame>& frame, const Acknowledge& acknowledge)
{
    auto params = message.find("params");
    if (params == message.end()) return false;
    auto number = params->find("sessionId");  // the frame's number, despite its name
    auto data = params->find("data");
    if (number == params->end() || !number->is_number_integer() || data == params->end() || !data->is_string())
        return false;
    auto sessionField = message.find("sessionId");
    const std::string session = sessionField != message.end() ? sessionField->get<std::string>() : std::string();
    // This comes before the bound check, so a frame dropped below is acknowledged too.
    if (acknowledge) acknowledge(number->get<int>(), session);

    int width = 0, height = 0;
    bool decoded = false;
    std::shared_ptr<Frame> taken;
    if (FrameBound(session, width, height)) {
        taken = frames_.Take();
        decoded = decoder_.Decode(data->get_ref<const std::string&>(), width, height, *taken);
    }
    // The decoder reads the data by reference, so it can go only now. It is erased after a failed
    // decode as well.
    params->erase("data");
    if (!decoded) return false;
    // The caller's frame is set only on success.
    frame = std::move(taken);
    return true;
}

void MessageReader::SetFrameBound(const std::string& session, int width, int height)
{
    std::lock_guard<std::mutex> lock(boundsMutex_);
    bounds_[session] = {width, height};
}

void MessageReader::ForgetFrameBound(const std::string& session)
{
    std::lock_guard<std::mutex> lock(boundsMutex_);
    bounds_.erase(session);
}

bool MessageReader::FrameBound(const std::string& session, int& width, int& height) const
{
    std::lock_guard<std::mutex> lock(boundsMutex_);
    auto found = bounds_.find(session);
    if (found == bounds_.end()) return false;
    // The size is copied out, so decoding runs without the lock.
    width = found->second.first;
    height = found->second.second;
    return true;
}

} // namespace qbwke
