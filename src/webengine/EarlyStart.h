#pragma once
// The engine's process started by the program before the engine is
// initialised, on a thread of its own while the program builds its window;
// the protocol client's first start takes it over and connects to it.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "foundation/Win32Handles.h"
#include "webengine/BrowserLocator.h"
#include "webengine/BrowserProcess.h"

namespace qbwke {

class EarlyStart {
public:
    // Starts the engine's process on the calling thread (any thread). False
    // when a start was begun or taken over already, or the engine did not start.
    static bool Begin();
    // Hands over the start begun by Begin, done or still under way, once;
    // null when none was begun. No later Begin starts another.
    static std::shared_ptr<EarlyStart> Take();

    // Waits (on a worker thread) until the start is done or `cancel` is set;
    // true when the engine started, else `error` says why.
    bool Wait(const std::atomic<bool>& cancel, std::wstring& error);
    // The process being started; the same object throughout.
    const std::shared_ptr<BrowserProcess>& Browser() const { return browser_; }

    EarlyStart() = default;
    EarlyStart(const EarlyStart&) = delete;
    EarlyStart& operator=(const EarlyStart&) = delete;

private:
    std::shared_ptr<BrowserProcess> browser_ = std::make_shared<BrowserProcess>();
    qb::UniqueHandle done_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool started_ = false;  // written before done_ is set
    std::wstring error_;
};

} // namespace qbwke
