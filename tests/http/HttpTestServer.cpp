#include "HttpTestServer.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"
#include "foundation/http/HttpPageClient.h"

namespace httptest {

std::unique_ptr<Server> Server::Start(bool tls)
{
    auto server = std::make_unique<Server>();
    std::vector<std::string> args{"--lifetime", "170"};
    if (tls) args.push_back("--tls");
    server->server_ = std::make_unique<qbtest::LocalServer>("http/server.py", args);
    if (!server->server_->Start()) return nullptr;
    if (tls) {
        server->tlsPort_ = std::atoi(server->Get("/tlsport").c_str());
        if (server->tlsPort_ <= 0) return nullptr;
    }
    return server;
}

std::string Server::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
}

std::string Server::TlsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
}

std::string Server::Get(const std::string& path) const
{
    CHttpPageClient client;
    if (!client.Perform(Url(path))) return {};
    return std::string(client.Body.begin(), client.Body.end());
}

nlohmann::json Server::TakeLog() const
{
    std::string text = Get("/log?clear=1");
    auto log = nlohmann::json::parse(text, nullptr, false);
    return log.is_discarded() ? nlohmann::json::array() : log;
}

std::string Server::DataHash(long long size, const std::string& seed) const
{
    return Get("/hash?size=" + std::to_string(size) + "&seed=" + seed);
}

std::string FileSha256(const std::wstring& path)
{
    std::string bytes = ReadBytes(path);
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
    unsigned char digest[32];
    NTSTATUS status = BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(bytes.data()),
                                 static_cast<ULONG>(bytes.size()), digest, sizeof(digest));
    BCryptCloseAlgorithmProvider(alg, 0);
    if (status != 0) return {};
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 64);
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string ReadBytes(const std::wstring& path)
{
    qb::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) return {};
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return {};
    bytes.resize(read);
    return bytes;
}

std::string DeadUrl(const std::string& path)
{
    // Port 1 (tcpmux) has no listener on the test machine: connecting is refused at once.
    return "http://127.0.0.1:1" + path;
}

Server* ServerSuite::server_ = nullptr;

} // namespace httptest
