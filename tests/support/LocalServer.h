#pragma once
// Runs a Python test server on the Linux side of Wine for the length of a test.
//
// The script is started as `python3 <script> --port-file <file> [args...]`; it
// must listen on 127.0.0.1 on a free port, write that port number to the port
// file once it accepts connections, stop when it receives "GET /__shutdown",
// and stop by itself after a bounded lifetime.
#include <string>
#include <vector>

namespace qbtest {

class LocalServer {
public:
    // script: path relative to the tests folder, e.g. "http/server.py".
    explicit LocalServer(std::string script, std::vector<std::string> args = {});
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Starts the server and waits (up to 15 s) until it listens; false on failure.
    bool Start();
    void Stop();
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path
    std::wstring Url(const std::wstring& path = L"/") const;

private:
    std::string script_;
    std::vector<std::string> args_;
    std::wstring portFile_;
    int port_ = 0;
};

// Unix path of a Windows path (Wine's own mapping); empty when it has none.
std::string UnixPath(const std::wstring& windowsPath);
// Unix path of a file in the tests folder of the source tree.
std::string TestSourcePath(const std::string& relative);
// Runs a Linux program (its Unix path and arguments) without waiting; Wine
// gives no usable handle for such a process, so callers poll for its effects.
bool StartUnixProgram(const std::string& program, const std::vector<std::string>& args);

} // namespace qbtest
