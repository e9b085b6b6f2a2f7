// The share links in step with the service: which link requests and
// extension asks are new against the previous answer, the sync against the
// double (reported once, cached whole beside the rest of the cache, the
// event on every success), fb_links, and the engine's cycle running it after
// each good inbox poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fb/engine/engine_task.h"
#include "fb/links_sync.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/store/cache.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;
using testing::parsed;

// Checks how a fresh listing of share links is compared with the one before it and how the result
// reaches the cache, the event and the log. The comparison itself is tested on pairs of JSON
// values. LinksSync then runs sync_links and links_reply against the double, where the listing
// kept in the cache serves as the previous answer, so a second sync of the same links finds
// nothing new. EngineLinks runs one cycle of the engine loop to show that the listing follows the
// inbox poll.
TEST(LinkNews, RequestsAndAsksAreNewOnlyAgainstThePreviousAnswer) {
    struct Case {
        const char* what;
        const char* previous;
        const char* next;
        const char* requests;
        const char* asks;
    };
    // A request is new when it is pending now and was not pending before, so declined to pending
    // counts again. An ask is new when its time has moved on, as from 100 to 250. The name is
    // passed on in whatever shape it has, or as null if there is none. In the row of invalid
    // records, 9223372036854775808 is one more than a signed 64-bit id can hold, "Pending" differs
    // in letter case, and ask times of 0, -5 and 1.5 are not positive integers.
    const Case cases[] = {
        {"the first sync reports every pending request and every ask", "null",
         R"({"accept_from":[{"link_id":1,"status":"pending","name":"Оля"},{"link_id":2,"status":"pending"},
             {"link_id":3,"status":"allowed","name":"Иван","extend_asked_at":100}]})",
         R"([{"link_id":1,"name":"Оля"},{"link_id":2,"name":null}])", R"([{"link_id":3,"name":"Иван"}])"},
        {"a request still pending and an ask seen before are not new",
         R"({"accept_from":[{"link_id":1,"status":"pending"},{"link_id":3,"extend_asked_at":100}]})",
         R"({"accept_from":[{"link_id":1,"status":"pending","name":"Оля"},{"link_id":3,"extend_asked_at":100}]})", "[]",
         "[]"},
        {"a request that left the pending state and came back, and a later ask on the same link",
         R"({"accept_from":[{"link_id":1,"status":"declined"},{"link_id":3,"extend_asked_at":100}]})",
         R"({"accept_from":[{"link_id":1,"status":"pending","name":{"first":"Оля"}},{"link_id":3,"extend_asked_at":250}]})",
         R"([{"link_id":1,"name":{"first":"Оля"}}])", R"([{"link_id":3,"name":null}])"},
        {"records that are no requests and no asks", "null",
         R"({"accept_from":[{"link_id":3.5,"status":"pending"},{"link_id":4,"status":"Pending"},
             {"link_id":"5","status":"pending"},{"link_id":9223372036854775808,"status":"pending"},"pending",
             {"link_id":6,"extend_asked_at":0},{"link_id":7,"extend_asked_at":-5},{"link_id":8,"extend_asked_at":1.5}]})",
         "[]", "[]"},
        {"an answer without an accept_from list", R"({"accept_from":[{"link_id":1,"status":"pending"}]})",
         R"({"accept_from":{"link_id":2,"status":"pending"},"send_to":[{"link_id":3,"status":"pending"}]})", "[]", "[]"},
        {"a previous answer that is no object hides nothing", R"([{"link_id":1,"status":"pending"}])",
         R"({"accept_from":[{"link_id":1,"status":"pending"}]})", R"([{"link_id":1,"name":null}])", "[]"},
    };
    for (const Case& c : cases) {
        // A previous answer of "null" parses to a null value, the state before any sync.
        const Value previous = parsed(c.previous);
        const Value next = parsed(c.next);
        EXPECT_EQ(new_link_requests(previous, next), parsed(c.requests)) << c.what;
        EXPECT_EQ(new_extend_asks(previous, next), parsed(c.asks)) << c.what;
    }
}

class LinksSync : public testing::ThreadTest {
protected:
    // The default ask time of 0 stands for a link without an ask, since only a positive time
    // counts as one.
    void add_link(std::int64_t id, std::string status, std::string name, std::int64_t asked_at = 0) {
        review->with_state([&](fakes::ReviewState& s) {
            fakes::ReviewLink link;
            link.id = id;
            link.side = "accept_from";
            link.status = std::move(status);
            link.name = std::move(name);
            link.extend_asked_at = asked_at;
            s.links.push_back(link);
        });
    }
    std::vector<std::string> link_log() {
        std::vector<std::string> out;
        for (const auto& line : review_log()) {
            // Lines about other work are left out, so the tests can count the link lines exactly.
            if (line.starts_with("fb.link.")) out.push_back(line);
        }
        return out;
    }
};

TEST_F(LinksSync, ReportsANewRequestAndANewAskOnceAndKeepsTheRestOfTheCache) {
    Cache before;
    // A thread and an ask are saved beforehand because the sync writes the whole cache file: if it
    // did not load the rest first, both would be lost.
    before.threads["7"] = parsed(R"({"direction":"in"})");
    before.asks["12"] = parsed(R"({"asked_at":5})");
    ASSERT_TRUE(save_cache(dir_, before));
    add_link(12, "pending", "Оля");
    // Link 12 is pending without an ask and link 13 is allowed with one, so each appears in
    // exactly one of the two lists.
    add_link(13, "allowed", "Иван", 1'760'000'000);

    auto first = sync_links(ctx);
    ASSERT_TRUE(first) << first.error().code;
    ASSERT_EQ(review->requests("GET", kLinksRoute).size(), 1u);
    EXPECT_EQ(review->requests("GET", kLinksRoute)[0].headers["x-qn-key"], testing::kReviewKey);
    Cache cached = load_cache(dir_).value();
    EXPECT_EQ(cached.links, *first);
    EXPECT_EQ(cached.threads, before.threads);
    EXPECT_EQ(cached.asks, before.asks);
    EXPECT_EQ(link_log(), (std::vector<std::string>{"fb.link.request new=1 -", "fb.link.extend_ask new=1 -"}));

    // The first sync saved the listing, so this one compares the same links with themselves.
    ASSERT_TRUE(sync_links(ctx));
    const auto sent = payloads_of("links");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["links"], *first);
    EXPECT_EQ(sent[0]["new_requests"], parsed(R"([{"link_id":12,"name":"Оля"}])"));
    EXPECT_EQ(sent[0]["new_extend_asks"], parsed(R"([{"link_id":13,"name":"Иван"}])"));
    // Nothing new: the event still goes, the log stays as it was.
    EXPECT_EQ(sent[1]["new_requests"], Value::array());
    EXPECT_EQ(sent[1]["new_extend_asks"], Value::array());
    // Still the two lines of the first sync: a count of zero is not logged.
    EXPECT_EQ(link_log().size(), 2u);
}

TEST_F(LinksSync, AFailedListingChangesAndSendsNothing) {
    Cache before;
    // The earlier listing is an empty list rather than null, so both overwriting and clearing it
    // would be noticed.
    before.links = parsed(R"({"accept_from":[]})");
    ASSERT_TRUE(save_cache(dir_, before));
    review->script("GET", kLinksRoute, ReviewReply::json(503, {{"error", "maintenance"}}));
    auto failed = sync_links(ctx);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "maintenance");
    EXPECT_EQ(failed.error().http, 503);
    EXPECT_EQ(load_cache(dir_).value().links, before.links);
    EXPECT_TRUE(events_of("links").empty());
}

TEST_F(LinksSync, FbLinksAnswersTheListingAsReceivedOrTheFramesError) {
    // The listing holds markup in a label, a field named "extra" and a fraction, to show that
    // nothing is filtered, escaped or rounded on the way.
    const char* listing = R"({"send_to":[{"link_id":4,"status":"allowed","label":"<b>курс</b>"}],"accept_from":[],"extra":1.5})";
    review->script("GET", kLinksRoute, ReviewReply::text(200, listing, "application/json"));
    auto answer = links_reply(state.get(), key);
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, parsed(listing));
    const auto sent = payloads_of("links");
    // Asking for the links also sends the event, so a listener gets the same listing as the
    // caller.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "links");
    EXPECT_EQ(sent[0]["links"], parsed(listing));

    EXPECT_EQ(links_reply(nullptr, key).error().code, "net:other");
    switch_off();
    EXPECT_EQ(links_reply(state.get(), key).error().code, "fb_off");
    // The count is still one: neither the call without a state nor the one made while off reached
    // the service.
    EXPECT_EQ(review->requests("GET", kLinksRoute).size(), 1u);
}

// The real cycle on a test clock: the links follow the inbox poll, and a
// listing that fails leaves the cycle as it was.
class EngineLinks : public LinksSync {
protected:
    // Runs the engine loop for a single cycle and returns the kinds of the events it sent, in
    // order.
    std::vector<std::string> run_cycle() {
        state->online = true;
        state->running = true;
        // The environment starts as the real one and three of its functions are replaced below, so
        // the poll and the links sync are the ones the engine itself uses.
        EngineEnv env = real_engine_env(*state);
        env.context = [this](const FbState&) -> FbResult<FbContext> {
            return FbContext{testing::kReviewKey, dir_, [this](std::string_view kind, Value payload) {
                                 emit_fb_event(state->sink, kind, std::move(payload));
                             }};
        };
        int waits = 0;
        // Counts the wait and returns false at once, so the test spends no time sleeping.
        env.wait = [&waits](std::chrono::milliseconds) { return ++waits, false; };
        // Becomes true after the first wait, which ends the loop after one cycle.
        env.stopping = [&waits] { return waits >= 1; };
        engine_loop(*state, env);
        return kinds();
    }
};

TEST_F(EngineLinks, TheLinksFollowEachGoodInboxPoll) {
    add_link(12, "pending", "Оля");
    EXPECT_EQ(run_cycle(), (std::vector<std::string>{"inbox", "links"}));
    EXPECT_EQ(payloads_of("links")[0]["new_requests"], parsed(R"([{"link_id":12,"name":"Оля"}])"));
    // The event and the cache hold the same listing.
    EXPECT_EQ(load_cache(dir_).value().links, payloads_of("links")[0]["links"]);
}

TEST_F(EngineLinks, AFailedListingIsIgnored) {
    review->script("GET", kLinksRoute, ReviewReply::json(500, {{"error", "server_error"}}));
    // The inbox event was sent before the listing failed and stands; no links event follows.
    EXPECT_EQ(run_cycle(), (std::vector<std::string>{"inbox"}));
    // The failed listing is not tried again within the cycle.
    EXPECT_EQ(review->requests("GET", kLinksRoute).size(), 1u);
    // No sync has succeeded in this folder, so the cached listing is still null.
    EXPECT_EQ(load_cache(dir_).value().links, Value());
}

}  // namespace
}  // namespace qn::fb
