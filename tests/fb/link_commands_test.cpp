// The share link commands against the double: the exact bodies they send
// after trimming, the id in the path, the answer as the service gave it,
// and nothing sent while the exchange is off; then the ask to extend a link
// with its record in the cache's `asks` on an injected clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fb/extend_ask.h"
#include "fb/link_commands.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/store/cache.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;
using testing::body_of;
using testing::parsed;

// Runs the share link commands against the scripted service and compares what was sent, what came
// back and what was stored. sent_by clears the recorded requests, scripts an accepting reply for
// the link routes, runs one command and hands back its single request, which the table test
// matches with an expected method, path and body. ExtendAsk builds on the same fixture: it adds an
// expired link 12 and uses a clock fixed at kAskNow, so the times written to the cache's asks can
// be checked as exact numbers.
class LinkCommands : public testing::ThreadTest {
protected:
    using Command = std::function<FbResult<Value>(const FbState*)>;

    // The one request a command sent: "METHOD path" and its body (null for none).
    std::pair<std::string, Value> sent_by(const Command& command) {
        // Requests of earlier commands are dropped first, so the count below covers this command
        // alone.
        review->clear();
        review->script("POST", "/v1/fb/links.*", ReviewReply::json(200, {{"ok", true}}));
        auto answer = command(state.get());
        EXPECT_TRUE(answer) << answer.error().code;
        const auto requests = review->requests();
        EXPECT_EQ(requests.size(), 1u);
        // The expectation above does not stop the test, and indexing an empty list would be
        // undefined behaviour, so an empty pair goes back and fails the comparison in the caller.
        if (requests.size() != 1) return {};
        EXPECT_EQ(requests[0].headers.at("x-qn-key"), testing::kReviewKey);
        // The link commands send the key but no idempotency header.
        EXPECT_EQ(requests[0].headers.count("idempotency-key"), 0u);
        // A request without a body becomes a null value, which keeps it apart from an empty object
        // and matches the "null" in the removal row.
        return {requests[0].method + " " + requests[0].path,
                requests[0].body.empty() ? Value() : body_of(requests[0])};
    }
};

TEST_F(LinkCommands, SendTheBodiesTheirArgumentsMake) {
    using T = LinkTerms;
    // 33 letters of the alphabet, 7 more and the last one make 41. Each takes two bytes in UTF-8,
    // so a limit counted in bytes would cut far earlier than one counted in letters.
    const std::string cyrillic41 = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяабвгдеё" "ж";
    const std::string cyrillic40 = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяабвгдеё";
    // The body is written as JSON text and parsed before the comparison.
    struct Case {
        const char* what;
        Command command;
        const char* request;
        std::string body;
    };
    const auto& k = key;
    // The first row puts a no-break space before the code and an em space after the e-mail, so
    // trimming has to cover more than ASCII blanks. share_email goes out as true only if the flag
    // is set and an address is left after trimming. An end date that is absent or blank is sent as
    // null, whereas a label that is absent or blank is left out. An alias is trimmed first and cut
    // second: 39 letters, a blank and "b" make 41 characters, and the 40 kept end in the blank.
    const std::vector<Case> cases = {
        {"a request shares a trimmed e-mail and keeps the code's letter case",
         [&](const FbState* s) { return link_request(s, " \u00a0qn7F2k\t", true, std::string("  anna@example.test\u2003"), k); },
         "POST /v1/fb/links/request", R"({"code":"qn7F2k","share_email":true,"email":"anna@example.test"})"},
        {"a request with a blank e-mail shares none",
         [&](const FbState* s) { return link_request(s, "QN7F2K", true, std::string("   "), k); },
         "POST /v1/fb/links/request", R"({"code":"QN7F2K","share_email":false})"},
        {"a request not sharing drops the e-mail given",
         [&](const FbState* s) { return link_request(s, "QN7F2K", false, std::string("anna@example.test"), k); },
         "POST /v1/fb/links/request", R"({"code":"QN7F2K","share_email":false})"},
        {"a request sharing without an e-mail",
         [&](const FbState* s) { return link_request(s, "QN7F2K", true, std::nullopt, k); },
         "POST /v1/fb/links/request", R"({"code":"QN7F2K","share_email":false})"},
        {"a preapproval sends a blank code as empty, a label only when given and until as null",
         [&](const FbState* s) { return link_preapprove(s, "  ", T{std::nullopt, std::string(" ")}, k); },
         "POST /v1/fb/links/preapprove", R"({"code":"","until":null})"},
        {"a preapproval with a date and a label",
         [&](const FbState* s) { return link_preapprove(s, "AB12", T{std::string(" 2027-01-31 "), std::string(" поток 3 ")}, k); },
         "POST /v1/fb/links/preapprove", R"({"code":"AB12","until":"2027-01-31","label":"поток 3"})"},
        {"a refusal sends allow false alone",
         [&](const FbState* s) { return link_decide(s, 12, false, T{std::string("2027-01-31"), std::string("курс")}, k); },
         "POST /v1/fb/links/12/decide", R"({"allow":false})"},
        {"an approval with a blank date sends until null and no label",
         [&](const FbState* s) { return link_decide(s, 12, true, T{std::string("  "), std::nullopt}, k); },
         "POST /v1/fb/links/12/decide", R"({"allow":true,"until":null})"},
        {"an approval with a date and a label",
         [&](const FbState* s) { return link_decide(s, 12, true, T{std::string("2027-01-31"), std::string("курс")}, k); },
         "POST /v1/fb/links/12/decide", R"({"allow":true,"until":"2027-01-31","label":"курс"})"},
        {"an end date cleared with a label around blanks",
         [&](const FbState* s) { return link_until(s, 12, T{std::nullopt, std::string("  курс 1 \n")}, k); },
         "POST /v1/fb/links/12/until", R"({"until":null,"label":"курс 1"})"},
        {"an end date with the page's null label and a negative id",
         [&](const FbState* s) { return link_until(s, -3, T{std::string("2027-02-01"), std::nullopt}, k); },
         "POST /v1/fb/links/-3/until", R"({"until":"2027-02-01"})"},
        {"an alias of 41 letters keeps the first 40",
         [&](const FbState* s) { return link_alias(s, 12, "  " + cyrillic41 + " ", k); },
         "POST /v1/fb/links/12/alias", R"({"alias":")" + cyrillic40 + R"("})"},
        {"an alias whose cut ends in a blank keeps the blank",
         [&](const FbState* s) { return link_alias(s, 12, std::string(39, 'a') + " b", k); },
         "POST /v1/fb/links/12/alias", R"({"alias":")" + std::string(39, 'a') + R"( "})"},
        {"a blank alias clears it", [&](const FbState* s) { return link_alias(s, 12, std::string("   "), k); },
         "POST /v1/fb/links/12/alias", R"({"alias":null})"},
        {"no alias clears it", [&](const FbState* s) { return link_alias(s, 12, std::nullopt, k); },
         "POST /v1/fb/links/12/alias", R"({"alias":null})"},
        {"a removal sends no body", [&](const FbState* s) { return link_remove(s, 12, k); },
         "POST /v1/fb/links/12/remove", "null"},
    };
    for (const Case& c : cases) {
        auto [request, body] = sent_by(c.command);
        EXPECT_EQ(request, c.request) << c.what;
        EXPECT_EQ(body, parsed(c.body)) << c.what;
    }
}

// Covers three results in turn: a success without content, a refusal with its details, and a call
// stopped before it is sent.
TEST_F(LinkCommands, AnswerAsTheServiceDidAndSendNothingWhileOff) {
    // A body of blanks with status 200 counts as success and gives a null value, not a parse
    // error.
    review->script("POST", "/v1/fb/links/12/remove", ReviewReply::text(200, " \n", "application/json", true));
    auto empty = link_remove(state.get(), 12, key);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Value());

    review->script("POST", "/v1/fb/links/request",
                   ReviewReply::json(403, {{"error", "requests_disabled"}, {"message", "Запросы закрыты"}, {"peer", 4}}, true));
    auto refused = link_request(state.get(), "QN7F2K", false, std::nullopt, key);
    ASSERT_FALSE(refused);
    // The service's "error" becomes the code and "message" keeps its place; the field left over,
    // peer, is gathered under data.
    EXPECT_EQ(error_to_json(refused.error()),
              parsed(R"({"http":403,"code":"requests_disabled","message":"Запросы закрыты","data":{"peer":4}})"));

    // Without a store the commands still reach the service.
    review->with_state([](fakes::ReviewState& s) { s.peers["QN7F2K"] = {"Ира", true}; });
    auto made = link_request(nullptr, "QN7F2K", true, std::string("me@example.test"), key);
    ASSERT_TRUE(made) << made.error().code;
    EXPECT_EQ((*made)["status"], "pending");

    // Both records are cleared before the exchange is switched off, so the two checks at the end
    // speak only for the calls made while off.
    review->clear();
    support::action_log().clear();
    switch_off();
    const std::vector<FbResult<Value>> off = {
        link_request(state.get(), "QN7F2K", false, std::nullopt, key), link_preapprove(state.get(), "AB", {}, key),
        link_decide(state.get(), 1, true, {}, key), link_until(state.get(), 1, {}, key),
        link_alias(state.get(), 1, std::nullopt, key), link_remove(state.get(), 1, key),
        link_ask_extend(state.get(), 1, key)};
    for (const auto& answer : off) {
        ASSERT_FALSE(answer);
        // An http of 0 means that no reply was involved; the code alone tells the reason.
        EXPECT_EQ(error_to_json(answer.error()), parsed(R"({"http":0,"code":"fb_off","message":"","data":null})"));
    }
    EXPECT_TRUE(review->requests().empty());
    // The ask to extend logs its outcome when it runs, but a call stopped here leaves no line
    // either.
    EXPECT_TRUE(review_log().empty());
}

// The ask to extend on a fixed clock.
constexpr std::int64_t kAskNow = 1'770'000'000;
// Returns the same second on each call, so a wait of 86400 always ends at 1770086400.
std::int64_t ask_clock() { return kAskNow; }

class ExtendAsk : public LinkCommands {
protected:
    // The double's link clock is set 100 seconds behind the clock passed to the command:
    // 1769999900 against 1770000000. The gap shows whether a stored time was taken from the answer
    // or from the local clock.
    void SetUp() override {
        LinkCommands::SetUp();
        review->with_state([](fakes::ReviewState& s) {
            fakes::ReviewLink link;
            link.id = 12;
            link.status = "expired";
            s.links.push_back(link);
            s.link_now = kAskNow - 100;
        });
    }
    Value asks_entry(std::string_view id) {
        auto cache = load_cache(dir_).value();
        auto it = cache.asks.find(std::string(id));
        // An id without an entry reads as null, the same as an entry stored as null.
        return it == cache.asks.end() ? Value() : it->second;
    }
    // The command's own lines; a failed call also leaves the call's "fb.req.fail".
    static std::vector<std::string> ask_log() {
        std::vector<std::string> out;
        for (auto& line : review_log()) {
            if (line.starts_with("fb.link.ask_extend")) out.push_back(std::move(line));
        }
        return out;
    }
    // Writes a fresh cache holding only these asks, so whatever was saved before is replaced. The
    // assertion inside leaves this helper, not the test that called it.
    void cache_asks(std::map<std::string, Value> asks) {
        Cache cache;
        cache.asks = std::move(asks);
        ASSERT_TRUE(save_cache(dir_, cache));
    }
};

// An ask writes single keys into the link's entry and leaves the others alone, as the kept "seen"
// shows.
TEST_F(ExtendAsk, AnAcceptedAskAndARefusalForAskingTooOftenAreKeptBesideOtherKeys) {
    // The old retry_at of 5 is there to show which outcome replaces it.
    cache_asks({{"12", parsed(R"({"retry_at":5,"seen":true})")}});
    auto asked = link_ask_extend(state.get(), 12, key, ask_clock);
    ASSERT_TRUE(asked) << asked.error().code;
    EXPECT_EQ(*asked, parsed(R"({"asked_at":1769999900})"));
    // asked_at is the service's own time, 1770000000 - 100. An accepted ask does not remove the
    // earlier retry_at.
    EXPECT_EQ(asks_entry("12"), parsed(R"({"asked_at":1769999900,"retry_at":5,"seen":true})"));

    // The double refuses a second ask within its day: retry_after 86400.
    auto again = link_ask_extend(state.get(), 12, key, ask_clock);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, "rate_limited");
    EXPECT_EQ(again.error().http, 429);
    EXPECT_EQ(again.error().data, parsed(R"({"retry_after":86400})"));
    // retry_at is counted from the local clock: 1770000000 + 86400 = 1770086400. From the
    // service's clock it would be 100 less. The refusal keeps the asked_at of the accepted ask.
    EXPECT_EQ(asks_entry("12"), parsed(R"({"asked_at":1769999900,"retry_at":1770086400,"seen":true})"));
    EXPECT_EQ(ask_log(), (std::vector<std::string>{"fb.link.ask_extend - true", "fb.link.ask_extend - false"}));
    EXPECT_EQ(review->requests("POST", "/v1/fb/links/12/ask-extend")[0].body, "");
}

// A time is stored only when the answer holds one of the right type; whether the call succeeded is
// a separate matter. The first three replies are successes without a usable asked_at. The last
// three are refusals that lack retry_after, give it as a fraction, or carry it under a code other
// than rate_limited, so status 429 alone is not enough.
TEST_F(ExtendAsk, OtherOutcomesLeaveTheCacheAsItWas) {
    struct Case {
        const char* what;
        ReviewReply reply;
        bool ok;
    };
    const Case cases[] = {
        {"an empty answer", ReviewReply::text(200, "", "application/json"), true},
        {"an empty object", ReviewReply::json(200, Value::object()), true},
        {"asked_at as text", ReviewReply::json(200, {{"asked_at", "1769999900"}}), true},
        {"rate_limited without retry_after", ReviewReply::json(429, {{"error", "rate_limited"}}), false},
        {"retry_after with a fraction", ReviewReply::text(429, R"({"error":"rate_limited","retry_after":90.5})", "application/json"), false},
        {"retry_after on another refusal", ReviewReply::json(429, {{"error", "daily_limit"}, {"retry_after", 60}}), false},
    };
    // Link 7 is a bystander whose entry must survive; the entry of link 12 is an array on purpose,
    // for the check after the loop.
    cache_asks({{"7", parsed(R"({"asked_at":1})")}, {"12", parsed("[1]")}});
    // Comparing the whole cache as text also catches a new entry made for link 13.
    const std::string before = cache_text(load_cache(dir_).value());
    for (const Case& c : cases) {
        support::action_log().clear();
        review->script("POST", "/v1/fb/links/13/ask-extend", ReviewReply(c.reply));
        auto answer = link_ask_extend(state.get(), 13, key, ask_clock);
        EXPECT_EQ(answer.has_value(), c.ok) << c.what;
        EXPECT_EQ(cache_text(load_cache(dir_).value()), before) << c.what;
        // The outcome is logged even when nothing is stored.
        EXPECT_EQ(ask_log(), std::vector<std::string>{std::string("fb.link.ask_extend - ") + (c.ok ? "true" : "false")})
            << c.what;
    }
    // An entry of another shape stays as it is.
    review->script("POST", "/v1/fb/links/12/ask-extend", ReviewReply::json(200, {{"asked_at", 5}}));
    // This answer has a valid asked_at, but the stored entry is an array with no keys to set; the
    // ask still succeeds.
    ASSERT_TRUE(link_ask_extend(state.get(), 12, key, ask_clock));
    EXPECT_EQ(asks_entry("12"), parsed("[1]"));

    support::action_log().clear();
    // Unlike link_request, which works without a store, this command fails when given none, and it
    // does so before writing its own log line.
    EXPECT_EQ(link_ask_extend(nullptr, 12, key, ask_clock).error().code, "net:other");
    EXPECT_TRUE(ask_log().empty());
}

}  // namespace
}  // namespace qn::fb
