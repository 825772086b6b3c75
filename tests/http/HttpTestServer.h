#pragma once
// The tests' local HTTP server (server.py), started once per test suite.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/LocalServer.h"

namespace httptest {

class Server {
public:
    // Starts the server (with an https twin when `tls`); null when it would not start.
    static std::unique_ptr<Server> Start(bool tls = false);
    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string& path) const;
    // "https://127.0.0.1:<tls port>" + path
    std::string TlsUrl(const std::string& path) const;
    // A GET through a plain WinHTTP-free path would be nicer, but the client
    // under test is good enough to read the server's own bookkeeping.
    std::string Get(const std::string& path) const;
    // Requests the server has seen since the last call.
    nlohmann::json TakeLog() const;
    // SHA-256 (hex) of /data?size=N&seed=S.
    std::string DataHash(long long size, const std::string& seed) const;

private:
    std::unique_ptr<qbtest::LocalServer> server_;
    int tlsPort_ = 0;
};

// A test suite sharing one server; each test starts with an empty request log.
class ServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = Server::Start(true).release(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << "test server did not start";
        server_->TakeLog();
    }
    static Server* server_;
};

// SHA-256 (hex) of a file's bytes; empty when it cannot be read.
std::string FileSha256(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// A 127.0.0.1 URL on which nothing listens.
std::string DeadUrl(const std::string& path);

} // namespace httptest
