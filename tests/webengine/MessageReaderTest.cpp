// What the engine sends is input: every message is read on the protocol's
// reader thread, where an exception would end the program. These feed the
// reader what a fuzz pass found and its relatives, without an engine.
#include <gtest/gtest.h>

#include <windows.h>

#include "webengine/FrameDecoder.h"
#include "webengine/MessageReader.h"
#include "webengine/ProtocolFields.h"

#include <string>
#include <utility>
#include <vector>

using namespace qbwke;
using nlohmann::json;

namespace {

// A 2 x 1 PNG.
const char kPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8AAQg0AD3oDfnfpf5cAAAAASUVORK5CYII=";

struct Fed {
    bool kept = false;
    json message;
    std::shared_ptr<Frame> frame;
    std::vector<std::pair<int, std::string>> acks;
};

Fed Feed(MessageReader& reader, std::string text)
{
    Fed fed;
    fed.kept = reader.Read(std::move(text), fed.message, fed.frame,
                           [&](int number, const std::string& session) { fed.acks.emplace_back(number, session); });
    return fed;
}

std::string FrameMessage(const std::string& session, const std::string& data)
{
    return json({{"method", "Page.screencastFrame"}, {"sessionId", session},
                 {"params", {{"sessionId", 3}, {"data", data}, {"metadata", json::object()}}}})
        .dump();
}

} // namespace

TEST(EngineMessages, AMemberOfTheWrongTypeCostsThatMessageOnly)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MessageReader reader;
    reader.SetFrameBound("S", 1204, 720);
    struct Case {
        const char* text;
        bool kept;
        size_t acks;
    } cases[] = {
        // The fuzz pass's find: the frame's number as a text.
        {R"({"method":"Page.screencastFrame","params":{"sessionId":"1","data":""}})", false, 0},
        {R"({"method":"Page.screencastFrame","sessionId":"S","params":{"sessionId":1.5,"data":""}})", false, 0},
        {R"({"method":"Page.screencastFrame","sessionId":"S","params":{"sessionId":1,"data":5}})", false, 0},
        {R"({"method":"Page.screencastFrame","sessionId":"S","params":{"sessionId":1}})", false, 0},
        {R"({"method":"Page.screencastFrame","sessionId":7,"params":{"sessionId":1,"data":""}})", false, 0},
        {R"({"method":"Page.screencastFrame","params":[1,2]})", false, 0},
        {R"({"method":"Page.screencastFrame"})", false, 0},
        {R"({"method":5,"params":{}})", false, 0},
        {R"({"method":"Page.loadEventFired","params":"x"})", false, 0},
        {R"({"method":"Page.loadEventFired","sessionId":["S"],"params":{}})", false, 0},
        {R"({"id":"7","result":{}})", false, 0},
        {R"({"id":7.5,"result":{}})", false, 0},
        {R"({"params":{}})", false, 0},
        {R"([1,2])", false, 0},
        {R"("text")", false, 0},
        {"null", false, 0},
        {"{\"id\":", false, 0},
        {"", false, 0},
        // Damaged data is acknowledged (the engine waits for it) and dropped.
        {R"({"method":"Page.screencastFrame","sessionId":"S","params":{"sessionId":3,"data":"%%%%"}})", false, 1},
        // What routing reads is sound; the rest is for the UI thread to read with care.
        {R"({"id":7,"result":{"x":1}})", true, 0},
        {R"({"id":8,"error":{"message":5}})", true, 0},
        {R"({"method":"Page.frameStartedLoading","sessionId":"S","params":{"frameId":42}})", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fed fed = Feed(reader, c.text);
        EXPECT_EQ(c.kept, fed.kept);
        EXPECT_EQ(c.acks, fed.acks.size());
        EXPECT_FALSE(fed.frame);
    }
    // Nesting deep enough to exhaust a recursive parser's stack.
    EXPECT_FALSE(Feed(reader, std::string(200000, '[') + std::string(200000, ']')).kept);
}

TEST(EngineMessages, FramesAreDecodedWithinTheirViewsSizeAndAcknowledged)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MessageReader reader;
    reader.SetFrameBound("S", 2, 1);
    Fed fed = Feed(reader, FrameMessage("S", kPng));
    ASSERT_TRUE(fed.kept);
    ASSERT_TRUE(fed.frame);
    EXPECT_EQ(2, fed.frame->width);
    EXPECT_FALSE(fed.message["params"].contains("data")) << "the frame's text is not kept twice";
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{3, "S"}}), fed.acks);

    // Larger than its view, of a session without a view, or of a view that
    // went: acknowledged, never decoded.
    reader.SetFrameBound("T", 1, 1);
    for (const char* session : {"T", "U", "S"}) {
        if (std::string(session) == "S") reader.ForgetFrameBound("S");
        Fed refused = Feed(reader, FrameMessage(session, kPng));
        EXPECT_FALSE(refused.kept) << session;
        EXPECT_FALSE(refused.frame) << session;
        EXPECT_EQ(1u, refused.acks.size()) << session;
    }

    // The 45-byte PNG whose header claims 8192 x 8192, in a view that large.
    std::string liar("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x20\0\0\0\x20\0\x08\x06\0\0\0", 29);
    liar += std::string("\0\0\0\0", 4);  // its checksum is not what refuses it
    liar += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    ASSERT_EQ(45u, liar.size());
    reader.SetFrameBound("S", 8192, 8192);
    EXPECT_FALSE(Feed(reader, FrameMessage("S", EncodeBase64(liar))).kept);
}

TEST(EngineMessages, FieldsOfTheWrongTypeReadAsAbsent)
{
    const json message = json::parse(R"({"a":"text","b":5,"c":{"d":"deep"},"e":null})");
    struct Case {
        json object;
        const char* name;
        std::string text;
    } cases[] = {
        {message, "a", "text"}, {message, "b", "fallback"}, {message, "c", "fallback"}, {message, "e", "fallback"},
        {message, "none", "fallback"}, {json::array({1}), "a", "fallback"}, {json("a"), "a", "fallback"},
        {json(), "a", "fallback"}, {Field(message, "c"), "d", "deep"}, {Field(message, "a"), "d", "fallback"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, TextField(c.object, c.name, "fallback")) << c.name;
    EXPECT_TRUE(Field(message, "none").is_null());
    EXPECT_TRUE(Field(json::array({1}), "a").is_null());
    EXPECT_EQ(5, Field(message, "b").get<int>());
}
