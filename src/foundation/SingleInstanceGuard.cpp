#include "foundation/SingleInstanceGuard.h"

SingleInstanceGuard::SingleInstanceGuard(const wchar_t* mutexName)
{
    // Creation without ownership: what matters is whether the name was taken.
    mutex_.reset(CreateMutexW(nullptr, FALSE, mutexName));
    DWORD error = GetLastError();
    if (!mutex_) {
        // Held by another user or session with a stricter DACL: someone runs.
        alreadyRunning_ = error == ERROR_ACCESS_DENIED;
        return;
    }
    alreadyRunning_ = error == ERROR_ALREADY_EXISTS;
}
