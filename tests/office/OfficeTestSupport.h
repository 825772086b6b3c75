#pragma once
// Shared helpers of QbOffice's tests: reading what the statistics stand-in received.
#include "foundation/http/HttpPageClient.h"
#include "support/LocalServer.h"

#include <nlohmann/json.hpp>
#include <windows.h>

#include <string>

namespace officetest {

// The forms the statistics stand-in has received so far (a JSON list).
inline nlohmann::json ReceivedEvents(const qbtest::LocalServer& server)
{
    CHttpPageClient client;
    std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/events";
    if (!client.Perform(url)) return nlohmann::json::array();
    auto parsed = nlohmann::json::parse(client.Body.begin(), client.Body.end(), nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}

inline int CountEvents(const nlohmann::json& events, const std::string& name)
{
    int n = 0;
    for (const auto& e : events)
        if (e.value("event", "") == name) ++n;
    return n;
}

// Polls until `predicate` holds or `ms` pass.
template <typename Predicate>
bool WaitFor(Predicate predicate, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (predicate()) return true;
        if (GetTickCount() - start > ms) return false;
        Sleep(50);
    }
}

} // namespace officetest
