// Which pages QbOffice trusts when nothing in the environment adds any: the
// vendor's pages, only over TLS.
#include "Office/shell/OfficeSites.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Clears a variable for the length of a test and puts it back.
class UnsetVariable {
public:
    explicit UnsetVariable(const wchar_t* name) : name_(name)
    {
        wchar_t value[2048];
        DWORD length = GetEnvironmentVariableW(name, value, 2048);
        had_ = length > 0 && length < 2048;
        if (had_) value_.assign(value, length);
        SetEnvironmentVariableW(name, nullptr);
    }
    ~UnsetVariable() { SetEnvironmentVariableW(name_, had_ ? value_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring value_;
};

} // namespace

TEST(OfficeSites, TheVendorsPagesAreTrustedOnlyOverTls)
{
    UnsetVariable home(L"QB_OFFICE_HOME"), added(L"QB_OFFICE_TRUSTED");
    EXPECT_TRUE(StartsWith(OfficeHomeUrl(), L"https://")) << "the home page comes over TLS";
    auto origins = TrustedOfficeOrigins();
    ASSERT_FALSE(origins.empty());
    for (const auto& origin : origins) EXPECT_TRUE(StartsWith(origin, L"https://")) << std::string(origin.begin(), origin.end());
}
