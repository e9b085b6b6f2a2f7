// The automation command of one review service call against the loopback
// service: the key through the frame ("fb_off" sends nothing), the answer or
// the service's error, and the "fb-event" it sends afterwards, which, like
// the journal, never holds the key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dispatch/review_test_commands.h"
#include "base/json.h"
#include "fb/frame.h"
#include "fb/store/prefs.h"
#include "net/net_fixture.h"
#include "net/netlog.h"

namespace qn::app {
namespace {


// The key source hands out this value, and the same text is then searched for in the log and the
// events.
constexpr const char* kKey = "qk_live_5f1c9e0a7d";

struct Event {
    std::string name;
    std::string payload;
};

class ReviewTestCall : public net::testing::ServiceTest {
protected:
    net::testing::TempDir folder;
    // Declared before the state, whose callback appends to it, so it is built first and destroyed
    // last. The folder stands first for the same reason: the state is built from its path.
    std::vector<Event> events;
    fb::FbState state{folder.path(), [this](const std::string& name, const std::string& payload) {
                          events.push_back({name, payload});
                      }};
    // Counts calls to the key source, so a test can tell a refusal made before the key was read
    // from one made after.
    int key_reads = 0;
    fb::KeySource key = [this]() -> fb::FbResult<std::string> {
        ++key_reads;
        return std::string(kKey);
    };

    // Sets the two fields every call here needs; query, body and idempotency key are left for the
    // test to fill in.
    static FbCallArgs call(std::string method, std::string path) {
        FbCallArgs args;
        args.method = std::move(method);
        args.path = std::move(path);
        return args;
    }

    // Searches the log tail up to its full capacity as well as the collected events. It is meant
    // to run after a call, when there is something to search.
    void expect_no_key_anywhere() {
        for (const auto& line : net::netlog_tail(net::kNetlogCapacity)) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        for (const auto& event : events) EXPECT_EQ(event.payload.find(kKey), std::string::npos) << event.payload;
    }
};

TEST_F(ReviewTestCall, BringsTheAnswerBackWithTheKeyInItsHeaderAndSendsTheEvent) {
    fake->answer("GET", "/v1/fb/me", {200, R"({"code":"AB12CD","name":"Анна","limits":{"per_day":5}})"});
    FbCallArgs args = call("GET", "/v1/fb/me");
    args.query = std::vector<std::vector<std::string>>{{"z", "1"}, {"a", "2 3"}};
    auto answer = test_fb_call(args, &state, key);
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ((*answer)["code"], "AB12CD");
    EXPECT_EQ((*answer)["limits"]["per_day"], 5);

    auto seen = fake->received("/v1/fb/me");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers["x-qn-key"], kKey);
    // The pairs go out in the order given, z before a, with no sorting, and the space in "2 3" is
    // written as a plus.
    EXPECT_EQ(seen[0].query, "z=1&a=2+3");

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "fb-event");
    // The whole payload is compared, so it holds the outcome, the path and the type and nothing of
    // the service's answer.
    EXPECT_EQ(base::json::parse(events[0].payload).value(),
              base::json::parse(R"({"ok":true,"path":"/v1/fb/me","type":"test-call"})").value());
    expect_no_key_anywhere();
}

TEST_F(ReviewTestCall, TheServicesErrorComesBackWhole) {
    // The service's "error" comes back as the code and the HTTP status as http. The message keeps
    // its place, and the remaining field, thread_id, moves into data.
    fake->answer("POST", "/v1/fb/threads/9/close",
                 {403, R"({"error":"not_owner","message":"Ветка не ваша","thread_id":9})"});
    FbCallArgs args = call("POST", "/v1/fb/threads/9/close");
    args.body = base::json::Value{{"reason", "done"}};
    args.idem = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto answer = test_fb_call(args, &state, key);
    ASSERT_FALSE(answer);
    EXPECT_EQ(fb::error_to_json(answer.error()),
              base::json::parse(R"({"http":403,"code":"not_owner","message":"Ветка не ваша","data":{"thread_id":9}})").value());
    auto seen = fake->received("/v1/fb/threads/9/close");
    ASSERT_EQ(seen.size(), 1u);
    // The idempotency key must reach the service unchanged, in its own header.
    EXPECT_EQ(seen[0].headers["idempotency-key"], "0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_EQ(events.size(), 1u);
    // A call the service refused still sends its event, with ok set to false.
    EXPECT_EQ(base::json::parse(events[0].payload).value()["ok"], false);
    expect_no_key_anywhere();
}

TEST_F(ReviewTestCall, SwitchedOffOrMalformedSendsNothing) {
    // An answer is prepared although none should be asked for: a request that slipped through
    // would succeed and show up in the checks below.
    fake->answer("GET", "/v1/fb/me", {200, "{}"});
    fb::Prefs prefs;
    prefs.off_at = 1'760'000'000;
    ASSERT_TRUE(fb::save_prefs(folder.path(), prefs).has_value());
    auto off = test_fb_call(call("GET", "/v1/fb/me"), &state, key);
    ASSERT_FALSE(off);
    EXPECT_EQ(fb::error_to_json(off.error()), base::json::parse(R"({"http":0,"code":"fb_off","message":"","data":null})").value());
    // The switch is looked at before the key, so a switched-off review never touches the key
    // source.
    EXPECT_EQ(key_reads, 0);

    // Default preferences lift the switch. Without this the next call would fail with "fb_off" and
    // the malformed query would go untested.
    ASSERT_TRUE(fb::save_prefs(folder.path(), fb::Prefs{}).has_value());
    FbCallArgs bad = call("GET", "/v1/fb/me");
    // A query entry must be a name and a value; a lone name is refused before anything is sent.
    bad.query = std::vector<std::vector<std::string>>{{"only-a-name"}};
    auto refused = test_fb_call(bad, &state, key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "bad_request");

    // These two checks cover both refused calls: neither reached the service nor sent an event.
    EXPECT_TRUE(fake->received().empty());
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace qn::app
