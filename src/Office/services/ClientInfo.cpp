/*
 * Builds the map of text values that describes this client, stamped with a time asked from the
 * statistics host. BuildClientInfo fetches the time synchronously through GetServerTimeMs, which
 * picks the host, requests it and hands the body to ParseServerTimeMs. A result of 0 means no time
 * was learned, and the local clock then fills in. The host override is the only state shared here,
 * and hostLock guards it.
 */
#include "Office/services/ClientInfo.h"

#include "Office/services/DeviceId.h"
#include "foundation/BaseConfigure.h"
#include "foundation/SystemInfo.h"
#include "foundation/Text.h"
#include "foundation/http/HttpPageClient.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

constexpr char kDefaultHost[] = "https://stat.quorbalin.com/";
constexpr char kTimeKey[] = "9e3ac41d7b20f6c8a95e1d3b7c04a2f6";
// The page waits on the UI thread for the time: a slow host costs a few
// seconds at most, then the local clock answers.
constexpr int kTimeConnectSeconds = 3;
constexpr int kTimeTotalSeconds = 4;

std::mutex hostLock;
std::string hostOverride;

// A whole signed 64-bit decimal text (leading blanks are skipped); a sign
// alone, trailing characters or overflow are not a time.
bool ParseInt64(const std::string& text, long long& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // strtoll reports overflow only through errno, so errno is cleared before the call. "12x"
    // fails because end stops at the x, and "-" fails because nothing was consumed.
    if (errno == ERANGE || end == text.c_str() || *end != '\0') return false;
    out = value;
    return true;
}

} // namespace

std::string GetStatisticsHost()
{
    {
        std::lock_guard<std::mutex> guard(hostLock);
        if (!hostOverride.empty()) return hostOverride;
    }
    wchar_t buffer[512];
    DWORD n = GetEnvironmentVariableW(L"QB_STAT_HOST", buffer, 512);
    // On success n is the length without the terminator; for a value too long it is the needed
    // size, 512 or more, so such a value is ignored rather than cut.
    if (n > 0 && n < 512) return qb::WideToUtf8(std::wstring_view(buffer, n));
    return kDefaultHost;
}

void SetStatisticsHost(const std::string& rootAddress)
{
    std::lock_guard<std::mutex> guard(hostLock);
    hostOverride = rootAddress;
}

long long ParseServerTimeMs(const std::string& body)
{
    if (body.empty()) return 0;
    // Parsing without exceptions, so a body that is not JSON, such as an HTML error page, comes
    // back discarded and gives 0.
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false, true);
    if (answer.is_discarded() || !answer.is_object()) return 0;
    long long value = 0;
    auto millisecond = answer.find("millisecond");
    // Only text values count; a JSON number is passed over. A "millisecond" that is unusable or
    // "0" falls through to "timestamp", which is in seconds: "1700000000" gives 1700000000000.
    if (millisecond != answer.end() && millisecond->is_string() && ParseInt64(millisecond->get<std::string>(), value) &&
        value != 0)
        return value;
    auto timestamp = answer.find("timestamp");
    if (timestamp != answer.end() && timestamp->is_string() && ParseInt64(timestamp->get<std::string>(), value)) {
        // Seconds that would overflow as milliseconds are no time.
        if (value > LLONG_MAX / 1000 || value < LLONG_MIN / 1000) return 0;
        return value * 1000;
    }
    return 0;
}

long long GetServerTimeMs()
{
    std::string host = GetStatisticsHost();
    if (host.empty() || host.back() != '/') host += '/';
    CHttpPageClient client;
    client.NumericOption1 = kTimeConnectSeconds;
    client.NumericOption2 = kTimeTotalSeconds;
    client.Perform(host + "?60755=" + kTimeKey);
    const std::vector<char>& body = client.GetBody();
    // The outcome of the request is judged by the body alone: an empty one parses to 0.
    return ParseServerTimeMs(std::string(body.begin(), body.end()));
}

ClientInfo BuildClientInfo(const CBaseUserInfoConfigure& configure)
{
    ClientInfo info;
    info["imei"] = GetDeviceId();
    info["accid"] = qb::WideToUtf8(configure.ReadUserInfoString(L"LoginUserInfo", L"accid", L""));
    info["apptypeid"] = "100143";
    info["appqid"] = qb::WideToUtf8(configure.GetSpreader());
    info["appcqid"] = qb::WideToUtf8(configure.GetSpreaderPrefix());
    info["appver"] = "10.2.1.9";
    char versionNumber[16];
    // Gives "0100209": a zero is put before each number, without padding to a fixed width.
    std::snprintf(versionNumber, sizeof(versionNumber), "0%d0%d0%d", 10, 2, 9);
    info["appverint"] = versionNumber;
    info["os"] = "Windows";
    info["osversion"] = qb::WideToUtf8(GetOsName());
    // These keys are sent with empty values rather than left out, so the map keeps its full set.
    for (const char* name : {"device", "devicebrand", "province", "city", "country", "pixel", "network", "istourist",
                             "obatchid", "isyueyu", "oaid", "aaid"})
        info[name] = "";
    info["origin"] = "pc";
    long long seconds = GetServerTimeMs() / 1000;
    if (seconds == 0) seconds = static_cast<long long>(std::time(nullptr));
    info["ts"] = std::to_string(seconds);
    return info;
}
