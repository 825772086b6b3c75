#pragma once
// The WebSocket to the engine's DevTools endpoint on 127.0.0.1, over WinHTTP.
// One reader thread hands each whole text message to a handler; any thread
// may send.
#include <windows.h>
#include <winhttp.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "webengine/BrowserProcess.h"

namespace qbwke {

class DevToolsSocket {
public:
    using MessageHandler = std::function<void(std::string&& message)>;  // on the reader thread
    using ClosedHandler = std::function<void()>;                        // on the reader thread, once

    DevToolsSocket() = default;
    ~DevToolsSocket() { Close(); }
    DevToolsSocket(const DevToolsSocket&) = delete;
    DevToolsSocket& operator=(const DevToolsSocket&) = delete;

    // Connects and upgrades; blocking, for a worker thread.
    bool Connect(const DevToolsAddress& address, std::wstring& error);
    void StartReading(MessageHandler onMessage, ClosedHandler onClosed);
    bool Send(const std::string& text);
    // Ends the connection and waits a bounded time for the reader.
    void Close();

    // Messages past this size are refused whole.
    static constexpr size_t kMaxMessage = 256u * 1024 * 1024;

private:
    struct Handles {
        ~Handles();
        HINTERNET session = nullptr;
        HINTERNET connection = nullptr;
        HINTERNET socket = nullptr;
        std::mutex sendMutex;
        bool shutDown = false;
        qb::UniqueHandle finished;  // set when the reader has ended
    };
    static bool SendOn(Handles& handles, const std::string& text);
    static void ReadLoop(std::shared_ptr<Handles> handles, MessageHandler onMessage, ClosedHandler onClosed);

    std::shared_ptr<Handles> handles_;
    std::thread reader_;
};

} // namespace qbwke
