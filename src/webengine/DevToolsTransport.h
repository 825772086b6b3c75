#pragma once
// What carries the engine's protocol: text messages out, and one reader
// thread that hands each whole message in to a handler.
#include <cstddef>
#include <functional>
#include <string>

namespace qbwke {

class DevToolsTransport {
public:
    using MessageHandler = std::function<void(std::string&& message)>;  // on the reader thread
    using ClosedHandler = std::function<void()>;                        // on the reader thread, once

    virtual ~DevToolsTransport() = default;

    virtual void StartReading(MessageHandler onMessage, ClosedHandler onClosed) = 0;
    // Any thread; false when the message could not be sent whole.
    virtual bool Send(const std::string& text) = 0;
    // Ends the connection and waits a bounded time for the reader.
    virtual void Close() = 0;

    // Messages past this size are refused whole.
    static constexpr size_t kMaxMessage = 256u * 1024 * 1024;
};

} // namespace qbwke
