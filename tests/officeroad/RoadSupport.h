#pragma once
// What the road tests share: the program started with the test channels of
// our engine and user-center library open, its home page and installers
// served by the software test server, the statistics host's time by the time
// server, and the settings files it writes kept as they were.
#include "../officebridge/BridgeDriver.h"
#include "foundation/BaseConfigure.h"
#include "support/LocalServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace roadtest {

using bridgetest::CallResult;
using bridgetest::kString;
using bridgetest::kUndefined;

class OfficeRoad : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program on the home page and waits until the page is there.
    void StartProgram();
    bridgetest::BridgeSession& Session() { return *session_; }
    const std::wstring& Home() const { return home_; }

    // "METHOD path" of every installer request the software server has had.
    std::vector<std::string> ServerLog();
    std::string SoftUrl(const std::wstring& path) const;
    // Another program (it leaves "<its path>.started" when run) of exactly the
    // served installer's size.
    std::string StaleProgram() const;
    // {temp}Quorbalin\, where installers are downloaded.
    static std::wstring DownloadFolder();
    // The time server answers the time query with these bytes from now on.
    void SetTimeAnswer(const std::string& body);

    // A name of this run for uninstall registrations and files (no blanks:
    // it travels on installer command lines).
    std::wstring Unique(const std::wstring& what) const { return prefix_ + L"_" + what; }
    // Writes an uninstall registration of the user (removed after the test).
    void Register(const std::wstring& subkey, const std::vector<std::pair<std::wstring, std::wstring>>& values);
    // Removes it after the test too (an installer writes it).
    void RemoveLater(const std::wstring& subkey) { registrations_.push_back(subkey); }

    qbtest::TempFolder folder_;
    CBaseUserInfoConfigure configure_;
    std::unique_ptr<qbtest::LocalServer> soft_, time_;
    std::unique_ptr<bridgetest::BridgeSession> session_;

private:
    size_t servedSize_ = 0;
    std::wstring prefix_;
    std::wstring home_;
    std::vector<std::unique_ptr<officetest::ScopedEnv>> env_;
    std::vector<std::unique_ptr<bridgetest::FileBackup>> backups_;
    std::vector<std::wstring> registrations_;
};

// Pumps this thread's messages until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds);

// The arguments of a call as a page writes them: each text a string literal.
std::string Args(const std::vector<std::string>& texts);

// One element of a software list.
std::string SoftElement(int id, const std::string& registryName, const std::string& file,
                        const std::string& extra = "");

} // namespace roadtest
