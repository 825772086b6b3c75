#pragma once
// The one browser engine process of this program: its private profile folder,
// its start on a channel only this program holds, its end, and the cleanup of
// folders that runs which ended without removing theirs left behind.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Win32Handles.h"
#include "webengine/BrowserLocator.h"
#include "webengine/DevToolsTransport.h"

namespace qbwke {

class BrowserProcess {
public:
    BrowserProcess() = default;
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // Makes the profile folder and starts the engine; false with `error` set.
    bool Start(const BrowserChoice& browser, std::wstring& error);
    // The protocol's channel to the started engine.
    std::shared_ptr<DevToolsTransport> Transport() const { return transport_; }
    // Closes the channel, gives the engine up to `graceMs` to exit on its own,
    // then ends whatever is left of it.
    void End(unsigned graceMs);
    // Deletes the profile folder; the engine must have ended already.
    void RemoveProfile();
    const std::wstring& Profile() const { return profile_; }

    // Profile folders of runs that ended without removing them; their locks are free.
    static std::vector<std::wstring> FindLeftovers(const std::wstring& except);
    static void RemoveFolder(const std::wstring& folder);

private:
    std::wstring profile_;
    qb::UniqueFile lock_;  // held for the run: marks the folder as in use
    std::shared_ptr<DevToolsTransport> transport_;
    qb::UniqueHandle process_;  // a Windows engine's first process
    qb::UniqueHandle job_;      // a Windows engine's processes, ended when it closes
};

} // namespace qbwke
