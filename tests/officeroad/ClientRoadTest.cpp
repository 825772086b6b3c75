// The client document through the real program: "ts" follows what the
// statistics host answers at the time of each request, falling back to the
// local clock when the answer has no usable time.
#include "RoadSupport.h"

#include "foundation/Text.h"
#include "foundation/http/HttpPageClient.h"

#include <ctime>

using namespace roadtest;

namespace {

using ClientRoad = OfficeRoad;

} // namespace

TEST_F(ClientRoad, ClientDocumentTakesTheTimeOfEachAnswer)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    struct Case {
        const char* answer;
        long long ts;  // 0: the local clock
    };
    const Case cases[] = {
        {"{\"millisecond\": \"1700000000123\"}", 1700000000},
        {"{\"millisecond\": \"0\", \"timestamp\": \"1700000100\"}", 1700000100},
        {"{\"timestamp\": \"1600000000\"} // with a comment", 1600000000},
        {"{\"millisecond\": 1700000000123}", 0},
        {"{\"millisecond\": null, \"timestamp\": 17}", 0},
        {"not json", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SetTimeAnswer(c.answer);
        long long before = static_cast<long long>(time(nullptr));
        CallResult result = Session().Call("_getData", "\"params\"");
        long long after = static_cast<long long>(time(nullptr));
        ASSERT_EQ(kString, result.code);
        auto document = nlohmann::json::parse(result.text, nullptr, false);
        ASSERT_TRUE(document.is_object()) << result.text;
        EXPECT_EQ(23u, document.size());
        for (const char* name : {"imei", "accid", "apptypeid", "appqid", "appcqid", "appver", "appverint", "os",
                                 "osversion", "origin", "ts"})
            EXPECT_TRUE(document.contains(name) && document[name].is_string()) << name;
        long long ts = 0;
        if (document["ts"].is_string()) ts = std::stoll(document["ts"].get<std::string>());
        if (c.ts != 0) {
            EXPECT_EQ(c.ts, ts);
        } else {
            EXPECT_GE(ts, before - 2);
            EXPECT_LE(ts, after + 2);
        }
    }

    // Every document asked the host anew, with the fixed key.
    CHttpPageClient client;
    ASSERT_TRUE(client.Perform(qb::WideToUtf8(time_->Url(L"/log"))));
    auto log = nlohmann::json::parse(client.Body.begin(), client.Body.end(), nullptr, false);
    int queries = 0;
    for (const auto& path : log)
        queries += path.is_string() && path.get<std::string>() == "/?60755=9e3ac41d7b20f6c8a95e1d3b7c04a2f6";
    EXPECT_EQ(static_cast<int>(std::size(cases)), queries);
}
