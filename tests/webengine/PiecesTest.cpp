// The engine's self-contained pieces: the address file the browser engine
// writes, base64 and frame decoding, key names, and the bridge script.
#include <gtest/gtest.h>

#include <windows.h>

#include "webengine/BrowserProcess.h"
#include "webengine/FrameDecoder.h"
#include "webengine/KeyMap.h"
#include "webengine/PageScripts.h"

using namespace qbwke;

TEST(ActivePortFile, OnlyAPortAndABrowserPathAreTaken)
{
    struct Case {
        const char* text;
        bool ok;
        unsigned short port;
    } cases[] = {
        {"40123\n/devtools/browser/6f1c2a\n", true, 40123},
        {"1\n/devtools/browser/x", true, 1},
        {"65535\r\n/devtools/browser/x\r\n", false, 0},  // a port ends at the line feed
        {"65536\n/devtools/browser/x\n", false, 0},
        {"0\n/devtools/browser/x\n", false, 0},
        {"\n/devtools/browser/x\n", false, 0},
        {"12a\n/devtools/browser/x\n", false, 0},
        {"4000\n/devtools/page/x\n", false, 0},
        {"4000\n/devtools/browser/a b\n", false, 0},
        {"4000", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DevToolsAddress address;
        EXPECT_EQ(c.ok, ParseActivePort(c.text, address));
        if (c.ok) {
            EXPECT_EQ(c.port, address.port);
            EXPECT_EQ(0u, address.path.rfind("/devtools/browser/", 0));
        }
    }
}

TEST(Base64, RoundTripsAndRefusesBrokenText)
{
    for (std::string bytes : {std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xFF\x10z", 4)}) {
        std::vector<unsigned char> back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(bytes), back));
        EXPECT_EQ(bytes, std::string(back.begin(), back.end()));
    }
    std::vector<unsigned char> out;
    for (const char* bad : {"abc", "ab=c", "a===", "ab!d", "=abc"}) EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

TEST(FrameDecoding, APngBecomesOpaquePixelsAndGarbageIsRefused)
{
    // A 2 x 1 PNG: one red pixel, one half-transparent blue one.
    const char kPng[] =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8AAQg0AD3oDfnfpf5cAAAAASUVORK5CYII=";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FrameDecoder decoder;
    Frame frame;
    ASSERT_TRUE(decoder.Decode(kPng, frame));
    ASSERT_EQ(2, frame.width);
    ASSERT_EQ(1, frame.height);
    EXPECT_EQ(0xFFFF0000u, frame.pixels[0]);
    EXPECT_EQ(0xFF000000u, frame.pixels[1] & 0xFF000000u);
    EXPECT_FALSE(decoder.Decode(EncodeBase64("not an image at all"), frame));
    EXPECT_FALSE(decoder.Decode("%%%%", frame));
}

TEST(KeyNames, VirtualKeysGetTheirDomNames)
{
    struct Case {
        unsigned vk;
        bool extended, shift;
        const char* key;
        const char* code;
        bool keypad;
    } cases[] = {
        {'A', false, false, "a", "KeyA", false},   {'A', false, true, "A", "KeyA", false},
        {'7', false, false, "7", "Digit7", false}, {VK_RETURN, false, false, "Enter", "Enter", false},
        {VK_RETURN, true, false, "Enter", "NumpadEnter", true},
        {VK_LEFT, true, false, "ArrowLeft", "ArrowLeft", false},
        {VK_NUMPAD3, false, false, "3", "Numpad3", true}, {VK_F5, false, false, "F5", "F5", false},
        {VK_OEM_2, false, true, "?", "Slash", false},     {0xE8, false, false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vk);
        KeyNames names = NamesOfVirtualKey(c.vk, c.extended, c.shift);
        EXPECT_EQ(c.key, names.key);
        EXPECT_EQ(c.code, names.code);
        EXPECT_EQ(c.keypad, names.keypad);
    }
}

TEST(BridgeScript, NamesAreWrittenAsDataNotAsCode)
{
    std::string script = BridgeScript({"getUserInfo", "x\");alert(1);//"});
    EXPECT_NE(std::string::npos, script.find("\"getUserInfo\""));
    EXPECT_NE(std::string::npos, script.find(kBridgePrefix));
    EXPECT_NE(std::string::npos, script.find("window !== window.top"));
    // The odd name stays inside its string literal.
    EXPECT_NE(std::string::npos, script.find("\"x\\\");alert(1);//\""));
}
