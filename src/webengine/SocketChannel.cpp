// winsock2.h must come before windows.h.
#include <winsock2.h>

#include "webengine/ByteChannel.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace qbwke {
namespace {

class SocketChannel : public ByteChannel {
public:
    explicit SocketChannel(SOCKET socket) : socket_(socket) {}
    ~SocketChannel() override
    {
        closesocket(socket_);
        WSACleanup();
    }

    bool Read(char* buffer, size_t size, size_t& received) override
    {
        received = 0;
        // Waits in short steps, so that AbortRead needs nothing from Winsock.
        while (!aborted_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval step{0, 200 * 1000};
            int ready = select(0, &readable, nullptr, nullptr, &step);
            if (ready == SOCKET_ERROR) return false;
            if (ready == 0) continue;
            int got = recv(socket_, buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
            if (got == SOCKET_ERROR) return false;
            received = static_cast<size_t>(got);
            return true;
        }
        return false;
    }

    bool Write(const char* data, size_t size) override
    {
        while (size > 0) {
            int sent = send(socket_, data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
            if (sent == SOCKET_ERROR || sent == 0) return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    void EndOutput() override { shutdown(socket_, SD_SEND); }
    void AbortRead() override { aborted_ = true; }

private:
    SOCKET socket_;
    std::atomic<bool> aborted_{false};
};

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// A listener on a free loopback port lives only until our own connection is
// accepted; anyone else who connects in that moment is turned away.
bool ConnectedPair(SOCKET& ours, SOCKET& theirs)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    SOCKET client = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    sockaddr_in clientAddress{};
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(listener, 4) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
        length = sizeof(clientAddress);
        if (client != INVALID_SOCKET && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length) == 0) {
            for (int attempt = 0; attempt < 16 && accepted == INVALID_SOCKET; ++attempt) {
                sockaddr_in peer{};
                length = sizeof(peer);
                SOCKET candidate = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
                if (candidate == INVALID_SOCKET) break;
                if (SameAddress(peer, clientAddress))
                    accepted = candidate;
                else
                    closesocket(candidate);
            }
        }
    }
    closesocket(listener);
    if (accepted == INVALID_SOCKET) {
        if (client != INVALID_SOCKET) closesocket(client);
        return false;
    }
    // The protocol is many small messages, each awaited by the other side:
    // held back for the peer's delayed acknowledgement, every round trip
    // would cost some 40 ms. Both ends send at once (the engine keeps the
    // option on the end it is handed).
    const BOOL noDelay = TRUE;
    for (SOCKET end : {accepted, client})
        setsockopt(end, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    // Neither end goes to a Windows child we start later (installers).
    SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
    ours = accepted;
    theirs = client;
    return true;
}

} // namespace

bool MakeSocketChannel(std::unique_ptr<ByteChannel>& ours, uintptr_t& theirs)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    SOCKET ourEnd = INVALID_SOCKET, engineEnd = INVALID_SOCKET;
    if (!ConnectedPair(ourEnd, engineEnd)) {
        WSACleanup();
        return false;
    }
    ours = std::make_unique<SocketChannel>(ourEnd);
    theirs = static_cast<uintptr_t>(engineEnd);
    return true;
}

void CloseEngineSocketEnd(uintptr_t theirs) { closesocket(static_cast<SOCKET>(theirs)); }

} // namespace qbwke
