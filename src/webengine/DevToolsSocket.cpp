/*
 * Opens a WebSocket over WinHTTP to a local port, reads it on one thread and lets callers send
 * under a lock. Connect must succeed before StartReading has any effect, and Close ends both. The
 * WinHTTP handles live in one shared block held by the object and the reader thread, so they stay
 * valid until the later of the two lets go. Close and the reader meet through the block's finished
 * event.
 */
#include "webengine/DevToolsSocket.h"

#include "foundation/Text.h"

namespace qbwke {

// Runs when the last share goes, children before the session they came from. Handles are null
// where Connect stopped early or Close already closed the socket.
DevToolsSocket::Handles::~Handles()
{
    if (socket) WinHttpCloseHandle(socket);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
}

bool DevToolsSocket::Connect(const DevToolsAddress& address, std::wstring& error)
{
    auto handles = std::make_shared<Handles>();
    handles->finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!handles->finished) {
        error = L"no event";
        return false;
    }
    handles->session = WinHttpOpen(L"QbWebEngine", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    if (!handles->session) {
        error = L"WinHTTP did not open";
        return false;
    }
    // The final 0 leaves receives without a time limit, while resolving, connecting and sending
    // get 5 seconds each.
    WinHttpSetTimeouts(handles->session, 5000, 5000, 5000, 0);
    handles->connection = WinHttpConnect(handles->session, L"127.0.0.1", address.port, 0);
    if (!handles->connection) {
        error = L"no connection to the web engine";
        return false;
    }
    std::wstring path = qb::Utf8ToWide(address.path);
    HINTERNET request = WinHttpOpenRequest(handles->connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    if (!request) {
        error = L"no request to the web engine";
        return false;
    }
    bool upgraded = false;
    if (WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
        DWORD status = 0, size = sizeof(status);
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        // 101 is HTTP's Switching Protocols; with another status the connection stays plain HTTP
        // and cannot be upgraded.
        if (status == 101) {
            handles->socket = WinHttpWebSocketCompleteUpgrade(request, 0);
            upgraded = handles->socket != nullptr;
        }
    }
    // The upgraded socket is a handle of its own, so the request is closed on success and failure
    // alike.
    WinHttpCloseHandle(request);
    if (!upgraded) {
        error = L"the web engine refused the DevTools connection";
        return false;
    }
    // Published only after full success; on the earlier returns the local block closes whatever
    // was opened.
    handles_ = std::move(handles);
    return true;
}

void DevToolsSocket::StartReading(MessageHandler onMessage, ClosedHandler onClosed)
{
    if (!handles_ || reader_.joinable()) return;
    reader_ = std::thread(ReadLoop, handles_, std::move(onMessage), std::move(onClosed));
}

void DevToolsSocket::ReadLoop(std::shared_ptr<Handles> handles, MessageHandler onMessage, ClosedHandler onClosed)
{
    qb::ScopedCom com(COINIT_MULTITHREADED);  // handlers may decode images
    std::string message;
    bool oversized = false;
    constexpr DWORD kChunk = 256 * 1024;
    for (;;) {
        size_t used = message.size();
        // Grows by a whole chunk, then trims to what arrived: with 10 bytes held and 100 read, the
        // size goes to 262154 and back to 110.
        if (!oversized) message.resize(used + kChunk);
        char* target = oversized ? &message[0] : &message[used];
        DWORD read = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        DWORD result = WinHttpWebSocketReceive(handles->socket, target, kChunk, &read, &type);
        if (result != NO_ERROR || type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) break;
        if (!oversized) {
            message.resize(used + read);
            if (message.size() > kMaxMessage) {
                // Skip the rest of a message no page can need.
                oversized = true;
                // From here the buffer stays one chunk long and each read overwrites it, so memory
                // stays bounded until the message ends.
                message.assign(kChunk, '\0');
            }
        }
        // Fragment types fall through and keep accumulating; only these two types mark the end of
        // a message.
        if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
            if (!oversized) onMessage(std::move(message));
            message.clear();
            oversized = false;
        }
    }
    if (onClosed) onClosed();
    // Set after onClosed returns, so a Close that sees the event knows no handler is still
    // running.
    SetEvent(handles->finished.get());
}

bool DevToolsSocket::SendOn(Handles& handles, const std::string& text)
{
    // Keeps sends from overlapping and makes the shutDown test hold until the send is done.
    std::lock_guard<std::mutex> lock(handles.sendMutex);
    if (!handles.socket || handles.shutDown) return false;
    return WinHttpWebSocketSend(handles.socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                const_cast<char*>(text.data()), static_cast<DWORD>(text.size())) == NO_ERROR;
}

bool DevToolsSocket::Send(const std::string& text) { return handles_ && SendOn(*handles_, text); }


void DevToolsSocket::Close()
{
    if (!handles_) return;
    std::shared_ptr<Handles> handles = std::move(handles_);
    {
        std::lock_guard<std::mutex> lock(handles->sendMutex);
        handles->shutDown = true;
        // Shuts down only the sending side, so the reader can still receive the engine's own
        // close.
        WinHttpWebSocketShutdown(handles->socket, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    }
    if (!reader_.joinable()) return;
    // The reader ends when the engine closes its side; it owns a share of the
    // handles, so one that does not end in time is let go safely.
    if (WaitForSingleObject(handles->finished.get(), 2000) != WAIT_OBJECT_0) {
        // The engine did not answer the close: abort the read.
        std::lock_guard<std::mutex> lock(handles->sendMutex);
        WinHttpCloseHandle(handles->socket);
        handles->socket = nullptr;
    }
    // The event is manual-reset, so this returns at once if the first wait succeeded; otherwise
    // the two waits total at most 5 seconds.
    if (WaitForSingleObject(handles->finished.get(), 3000) == WAIT_OBJECT_0)
        reader_.join();
    else
        reader_.detach();
}

} // namespace qbwke
