#pragma once
// The security of the shared settings objects: everyone, and app-container
// processes (the input method inside sandboxed applications), get full access.
#include <windows.h>

#include <memory>

namespace qb::repair {

class SharedObjectSecurity {
public:
    SharedObjectSecurity();
    ~SharedObjectSecurity();
    SharedObjectSecurity(const SharedObjectSecurity&) = delete;
    SharedObjectSecurity& operator=(const SharedObjectSecurity&) = delete;

    // Null when no account could be added: the object then gets the default security.
    SECURITY_ATTRIBUTES* Attributes();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qb::repair
