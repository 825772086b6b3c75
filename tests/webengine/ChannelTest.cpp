// The private channel to a Windows engine, proved with our stand-in engine:
// descriptors 3 and 4 from the C runtime block, nothing else inherited, no
// port, and the NUL-ended framing however the bytes arrive.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "ChannelClient.h"
#include "foundation/Text.h"
#include "support/TestSandbox.h"
#include "webengine/BrowserProcess.h"
#include "webengine/EngineLaunch.h"

using nlohmann::json;
using namespace wketest;

namespace {

// Every entry of the folder's access list is for this user (Wine adds the
// system account to what it reads back from the folder's mode).
bool OnlyThisUserMayOpen(const std::wstring& folder, std::string& why)
{
    qb::UniqueHandle token;
    DWORD size = 0;
    std::vector<unsigned char> user(256);
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) ||
        !GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size))
        return false;
    PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool only = dacl != nullptr;  // no list at all lets everyone in
    bool selfListed = false;
    for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        bool allowed = static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE;
        if (allowed && EqualSid(sid, self)) {
            selfListed = true;
        } else if (!allowed || !IsWellKnownSid(sid, WinLocalSystemSid)) {
            wchar_t* text = nullptr;
            ConvertSidToStringSidW(sid, &text);
            why = "entry " + std::to_string(i) + " is for " + (text ? qb::WideToUtf8(text) : std::string("?"));
            LocalFree(text);
            only = false;
        }
    }
    LocalFree(descriptor);
    return only && selfListed;
}

class StandInChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An inheritable event the engine must not receive.
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        probe_.reset(CreateEventW(&inheritable, TRUE, TRUE, nullptr));
        SetEnvironmentVariableW(L"QB_STANDIN_PROBE_HANDLE",
                                std::to_wstring(reinterpret_cast<uintptr_t>(probe_.get())).c_str());
        std::wstring error;
        ASSERT_TRUE(browser_.Start({qbwke::BrowserKind::Windows, qbtest::HelperPath(L"QbStandInEngine.exe")}, error))
            << qb::WideToUtf8(error);
        SetEnvironmentVariableW(L"QB_STANDIN_PROBE_HANDLE", nullptr);
        client_ = std::make_unique<ChannelClient>(browser_.Transport());
    }

    qb::UniqueHandle probe_;
    qbwke::BrowserProcess browser_;
    std::unique_ptr<ChannelClient> client_;
};

} // namespace

TEST_F(StandInChannel, TheEngineGetsItsTwoPipesAndNothingElseAndNoPort)
{
    json version = client_->Call(1, "Browser.getVersion");
    ASSERT_TRUE(version.is_object());
    EXPECT_EQ("QbStandInEngine", version["result"].value("product", ""));
    json described = client_->Call(2, "Test.describe");
    ASSERT_TRUE(described.is_object());
    const json& facts = described["result"];
    std::string commandLine = facts.value("commandLine", "");
    EXPECT_NE(std::string::npos, commandLine.find("--remote-debugging-pipe")) << commandLine;
    EXPECT_EQ(std::string::npos, commandLine.find("--remote-debugging-port")) << commandLine;
    EXPECT_TRUE(facts.value("inputIsPipe", false));
    EXPECT_TRUE(facts.value("outputIsPipe", false));
    EXPECT_FALSE(facts.value("probeArrived", true)) << "an inheritable handle of ours reached the engine";
    // What the engine keeps in its profile is this user's alone.
    std::string why;
    EXPECT_TRUE(OnlyThisUserMayOpen(browser_.Profile(), why)) << why;
}

TEST_F(StandInChannel, MessagesArriveWholeHoweverTheEngineWritesThem)
{
    // Many messages in one write, and one message in pieces whose last piece
    // is its end byte alone.
    std::string text = "\xe5\x8a\x9e\xe5\x85\xac \"quoted\" \\ " + std::string(70000, 'x');
    json burst = client_->Call(1, "Test.burst", {{"count", 40}});
    ASSERT_TRUE(burst.is_object());
    std::vector<std::string> messages = client_->Messages();
    ASSERT_EQ(41u, messages.size());
    for (int i = 0; i < 40; ++i) {
        json event = json::parse(messages[static_cast<size_t>(i)], nullptr, false);
        ASSERT_TRUE(event.is_object()) << messages[static_cast<size_t>(i)];
        EXPECT_EQ(i, event["params"].value("index", -1));
    }
    EXPECT_EQ(40, burst["result"].value("sent", 0));

    client_->Forget();
    json trickled = client_->Call(2, "Test.trickle", {{"text", text}});
    ASSERT_TRUE(trickled.is_object());
    EXPECT_EQ(text, trickled["result"].value("text", ""));
    EXPECT_EQ(1u, client_->Messages().size());
}

TEST_F(StandInChannel, HugeMessagesCrossBothWays)
{
    std::string payload;
    while (payload.size() < 6u * 1024 * 1024) payload += "\xe4\xb8\xad-" + std::to_string(payload.size()) + ";";
    json echoed = client_->Call(1, "Test.echo", {{"payload", payload}}, 60000);
    ASSERT_TRUE(echoed.is_object());
    EXPECT_TRUE(echoed["result"].value("payload", "") == payload);

    const size_t size = 12u * 1024 * 1024 + 7;
    json big = client_->Call(2, "Test.big", {{"size", size}}, 60000);
    ASSERT_TRUE(big.is_object());
    std::string blob = big["result"].value("blob", "");
    ASSERT_EQ(size, blob.size());
    EXPECT_EQ("0123456789abcdef0123", blob.substr(0, 20));
    EXPECT_EQ('6', blob.back());  // (size - 1) % 16 == 6
}

TEST_F(StandInChannel, AnEngineEndingMidMessageIsALostConnectionAndNoHalfMessage)
{
    ASSERT_TRUE(client_->Send(1, "Test.dieMidMessage"));
    ASSERT_TRUE(client_->WaitClosed(10000));
    EXPECT_TRUE(client_->Messages().empty());
    // Writing to an engine that is gone fails instead of blocking.
    EXPECT_FALSE(client_->Send(2, "Browser.getVersion"));
}

TEST(EngineDescriptors, TheBlockHasTheEnginesHandleWidth)
{
    // A 32-bit program starting a 64-bit engine writes 8-byte handles: the
    // engine's runtime reads its own width.
    HANDLE reads = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1a4));
    HANDLE writes = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1b8));
    for (size_t width : {size_t{4}, size_t{8}}) {
        SCOPED_TRACE(width);
        std::vector<unsigned char> block = qbwke::InheritedDescriptorBlock(reads, writes, width);
        ASSERT_EQ(sizeof(int) + 5 + 5 * width, block.size());
        int count = 0;
        std::memcpy(&count, block.data(), sizeof(int));
        EXPECT_EQ(5, count);
        const unsigned char* flags = block.data() + sizeof(int);
        EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0x09, 0x09}), std::vector<unsigned char>(flags, flags + 5));
        auto handle = [&](int fd) {
            int64_t value = 0;
            std::memcpy(&value, flags + 5 + fd * width, width);
            if (width == 4) value = static_cast<int32_t>(value);
            return value;
        };
        EXPECT_EQ(-1, handle(0));  // left to the standard handles
        EXPECT_EQ(-1, handle(2));
        EXPECT_EQ(0x1a4, handle(3));
        EXPECT_EQ(0x1b8, handle(4));
        if (width == 8) {
            // Sign-extended: all eight bytes of "none" are set.
            EXPECT_EQ(0xFF, flags[5 + 7]);
        }
    }
}
