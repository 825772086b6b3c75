#pragma once
// Holds a named mutex for its lifetime; tells whether another process already
// held the name when it was made.
#include "foundation/Win32Handles.h"

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const wchar_t* mutexName);
    ~SingleInstanceGuard() = default;
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    bool AlreadyRunning() const { return alreadyRunning_; }

private:
    qb::UniqueHandle mutex_;
    bool alreadyRunning_ = false;
};
