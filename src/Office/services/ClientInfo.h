#pragma once
// The client information pages send to the maker's services: device, account,
// application, channel, version, system, origin and the current time, every
// value as text. Built anew for each request.
#include <map>
#include <string>

class CBaseUserInfoConfigure;

using ClientInfo = std::map<std::string, std::string>;

// The root address of the statistics host that answers the time query.
// QB_STAT_HOST in the environment overrides the built-in host (local test
// and demo servers); SetStatisticsHost overrides both.
std::string GetStatisticsHost();
void SetStatisticsHost(const std::string& rootAddress);

// The host's time in milliseconds since 1970 UTC; 0 when none was learned.
long long GetServerTimeMs();
// The time from a time answer's body; 0 when it holds no usable time.
long long ParseServerTimeMs(const std::string& body);

// The 23 values, with "accid" and the channel from `configure`.
ClientInfo BuildClientInfo(const CBaseUserInfoConfigure& configure);
