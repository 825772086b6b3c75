#pragma once
// The engine's pipe mode: each message is UTF-8 JSON followed by one NUL byte,
// read from and written to the engine's inherited descriptors. Nothing else
// can reach the engine through them.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Win32Handles.h"
#include "webengine/ByteChannel.h"
#include "webengine/DevToolsTransport.h"

namespace qbwke {

class PipeTransport : public DevToolsTransport {
public:
    explicit PipeTransport(std::unique_ptr<ByteChannel> channel);
    ~PipeTransport() override { Close(); }
    PipeTransport(const PipeTransport&) = delete;
    PipeTransport& operator=(const PipeTransport&) = delete;

    void StartReading(MessageHandler onMessage, ClosedHandler onClosed) override;
    bool Send(const std::string& text) override;
    void Close() override;

private:
    struct Shared {
        std::unique_ptr<ByteChannel> channel;
        std::mutex sendMutex;
        bool shutDown = false;
        qb::UniqueHandle finished{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // set when the reader has ended
    };
    static void ReadLoop(std::shared_ptr<Shared> shared, MessageHandler onMessage, ClosedHandler onClosed);

    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

} // namespace qbwke
