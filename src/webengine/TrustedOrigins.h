#pragma once
// Which web origins may reach the program's functions: the list the program
// gives the engine, and the origin arithmetic the bridge's checks rely on.
#include <string>
#include <vector>

namespace qbwke {

// The serialized origin of an http or https address or origin, as the engine
// writes it in an Origin header: lower-case scheme and host, the port only
// when it is not the scheme's default ("http://127.0.0.1:8080"). Any path,
// query or fragment is ignored. Empty for anything else: other schemes,
// opaque origins ("null"), user names in the address, bad ports or hosts.
std::string WebOriginOf(const std::string& address);

class TrustedOrigins {
public:
    // Replaces the list. A bad entry refuses the whole list and leaves it
    // empty: the engine then trusts no web page rather than a wrong one.
    bool Set(const std::vector<std::string>& entries);
    // `origin` in serialized form; false for empty.
    bool Contains(const std::string& origin) const;
    const std::vector<std::string>& List() const { return origins_; }

private:
    std::vector<std::string> origins_;
};

} // namespace qbwke
