#include "Office/shell/OfficeSites.h"

#include "foundation/BrowserLaunch.h"

#include <windows.h>

namespace {

// A setting of the environment, or empty when it is unset or too long.
std::wstring EnvironmentValue(const wchar_t* name)
{
    wchar_t value[2048];
    DWORD length = GetEnvironmentVariableW(name, value, 2048);
    return length > 0 && length < 2048 ? std::wstring(value, length) : std::wstring();
}

} // namespace

// Only over TLS: a page that came in the clear could have been rewritten on
// the way, and these pages reach the user's account and run installers.
const wchar_t* const kVendorOrigins[] = {
    L"https://office.quorbalin.com",
};
const size_t kVendorOriginCount = sizeof(kVendorOrigins) / sizeof(kVendorOrigins[0]);

std::wstring OfficeHomeUrl()
{
    std::wstring home = EnvironmentValue(L"QB_OFFICE_HOME");
    return home.empty() ? L"https://office.quorbalin.com/office/index.html" : home;
}

std::vector<std::wstring> TrustedOfficeOrigins()
{
    std::vector<std::wstring> origins(kVendorOrigins, kVendorOrigins + kVendorOriginCount);
    // A home page that is a local file or blank page keeps its functions as
    // the program's own load; only web addresses go on the list.
    std::wstring home = OfficeHomeUrl();
    if (IsWebAddress(home)) origins.push_back(home);
    std::wstring added = EnvironmentValue(L"QB_OFFICE_TRUSTED");
    size_t at = 0;
    while (at < added.size()) {
        size_t end = added.find_first_of(L" \t;", at);
        if (end == std::wstring::npos) end = added.size();
        if (end > at) origins.push_back(added.substr(at, end - at));
        at = end + 1;
    }
    return origins;
}
