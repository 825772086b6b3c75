#include "webengine/PipeTransport.h"

#include <cstring>
#include <vector>

namespace qbwke {

PipeTransport::PipeTransport(std::unique_ptr<ByteChannel> channel) : shared_(std::make_shared<Shared>())
{
    shared_->channel = std::move(channel);
}

void PipeTransport::StartReading(MessageHandler onMessage, ClosedHandler onClosed)
{
    if (!shared_ || reader_.joinable()) return;
    reader_ = std::thread(ReadLoop, shared_, std::move(onMessage), std::move(onClosed));
}

void PipeTransport::ReadLoop(std::shared_ptr<Shared> shared, MessageHandler onMessage, ClosedHandler onClosed)
{
    qb::ScopedCom com(COINIT_MULTITHREADED);  // handlers may decode images
    constexpr size_t kChunk = 1024 * 1024;
    std::vector<char> chunk(kChunk);
    std::string message;
    bool oversized = false;  // the rest of this message is skipped
    for (;;) {
        size_t received = 0;
        if (!shared->channel->Read(chunk.data(), chunk.size(), received) || received == 0) break;
        const char* next = chunk.data();
        const char* end = next + received;
        while (next < end) {
            const char* nul = static_cast<const char*>(memchr(next, '\0', static_cast<size_t>(end - next)));
            const char* pieceEnd = nul ? nul : end;
            if (!oversized) {
                message.append(next, pieceEnd);
                if (message.size() > kMaxMessage) {
                    oversized = true;
                    std::string().swap(message);
                }
            }
            next = pieceEnd;
            if (!nul) break;
            ++next;
            if (!oversized) onMessage(std::move(message));
            message.clear();
            oversized = false;
        }
    }
    // Whatever came without its end is dropped: no half message is handed on.
    if (onClosed) onClosed();
    SetEvent(shared->finished.get());
}

bool PipeTransport::Send(const std::string& text)
{
    // A NUL inside would end the message early; JSON text never has one.
    if (!shared_ || text.find('\0') != std::string::npos) return false;
    std::string framed;
    framed.reserve(text.size() + 1);
    framed.append(text).push_back('\0');
    std::lock_guard<std::mutex> lock(shared_->sendMutex);
    if (shared_->shutDown) return false;
    return shared_->channel->Write(framed.data(), framed.size());
}

void PipeTransport::Close()
{
    if (!shared_) return;
    std::shared_ptr<Shared> shared = std::move(shared_);
    {
        // The engine sees the end of its input and closes; so does its output.
        std::lock_guard<std::mutex> lock(shared->sendMutex);
        shared->shutDown = true;
        shared->channel->EndOutput();
    }
    if (!reader_.joinable()) return;
    if (WaitForSingleObject(shared->finished.get(), 2000) != WAIT_OBJECT_0) {
        // An engine that keeps its end open: stop reading without it.
        for (int i = 0; i < 30 && WaitForSingleObject(shared->finished.get(), 100) != WAIT_OBJECT_0; ++i)
            shared->channel->AbortRead();
    }
    // The reader owns a share of the channel, so one that does not end in
    // time is let go safely.
    if (WaitForSingleObject(shared->finished.get(), 0) == WAIT_OBJECT_0)
        reader_.join();
    else
        reader_.detach();
}

} // namespace qbwke
