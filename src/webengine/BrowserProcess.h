#pragma once
// The one browser engine process of this program: its private profile folder,
// its start, the DevTools address it announces, and the cleanup of engines
// that a crashed run left behind.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Win32Handles.h"
#include "webengine/BrowserLocator.h"

namespace qbwke {

struct DevToolsAddress {
    unsigned short port = 0;
    std::string path;  // the browser's WebSocket path, "/devtools/browser/…"
};

class BrowserProcess {
public:
    BrowserProcess() = default;
    ~BrowserProcess() { RemoveProfile(); }
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // Makes the profile folder and starts the engine; false with `error` set.
    bool Start(const BrowserChoice& browser, std::wstring& error);
    // Waits (on a worker thread) for the engine to announce its address.
    // `cancelled` ends the wait early.
    bool WaitForAddress(DevToolsAddress& address, unsigned timeoutMs, const std::function<bool()>& cancelled,
                        std::wstring& error) const;
    // Deletes the profile folder; the engine must have closed already.
    void RemoveProfile();
    const std::wstring& Profile() const { return profile_; }

    // Profile folders of runs that ended without closing their engine, each
    // with the address that engine may still listen on; their locks are free.
    struct Leftover {
        std::wstring folder;
        DevToolsAddress address;
        bool hasAddress = false;
    };
    static std::vector<Leftover> FindLeftovers(const std::wstring& except);
    static void RemoveFolder(const std::wstring& folder);

private:
    std::wstring profile_;
    qb::UniqueFile lock_;  // held for the run: marks the folder as in use
};

// Reads a DevToolsActivePort file's text: the port, then the path.
bool ParseActivePort(const std::string& text, DevToolsAddress& address);

} // namespace qbwke
