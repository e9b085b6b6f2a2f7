// The thread marks against the review double: "seen" keeps the highest mark
// and clears the cached unread counts only after the service took it; close
// and reopen are refused without a request for a thread the cache knows as
// not the user's to close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fb/store/cache.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/thread_state.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;
using testing::body_of;
using testing::parsed;

// Each test seeds the cache on disk, calls a thread function and then checks three places: the
// cache file, the requests the review double recorded and the review log.
class ThreadState : public testing::ThreadTest {
protected:
    // Writes a whole new cache holding just these threads and marks, so a call replaces whatever
    // was saved before. The ASSERT needs a void function and leaves this helper alone, not the
    // calling test.
    void cache_threads(std::map<std::string, Value> threads, std::map<std::string, std::int64_t> seen = {}) {
        Cache cache;
        cache.threads = std::move(threads);
        cache.seen = std::move(seen);
        ASSERT_TRUE(save_cache(dir_, cache));
    }
    // Loads from disk on every call, so a test sees what was really saved and not a copy held from
    // before.
    Cache cache() { return load_cache(dir_).value(); }
    std::size_t seen_entries() {
        std::size_t n = 0;
        for (const auto& line : review_log()) n += line.starts_with("fb.thread.seen") ? 1 : 0;
        return n;
    }
};

// The cache starts at mark 1700 and the call brings 1500, so the stored mark must stay at 1700
// while the unread count still drops to 0.
TEST_F(ThreadState, SeenKeepsTheHighestMarkAndClearsTheUnreadCounts) {
    add_thread(12);
    // Thread 12 has one numeric count and one null: 3 becomes 0, while null stays null. Thread 13
    // is the control and must keep its 2.
    cache_threads({{"12", parsed(R"({"id":12,"direction":"in","unread_versions":3,"unread_answers":null,"title":"Лого"})")},
                   {"13", parsed(R"({"id":13,"unread_versions":2})")}},
                  {{"12", 1700}});
    auto answer = thread_seen(state.get(), 12, 1500, key);
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, parsed(R"({"ok":true})"));

    Cache after = cache();
    EXPECT_EQ(after.seen.at("12"), 1700);
    EXPECT_EQ(after.threads.at("12"),
              parsed(R"({"id":12,"direction":"in","unread_versions":0,"unread_answers":null,"title":"Лого"})"));
    EXPECT_EQ(after.threads.at("13"), parsed(R"({"id":13,"unread_versions":2})"));
    // The same in the file as the inbox reads it again.
    auto text = qn::fb::cache_text(after);
    EXPECT_NE(text.find("\"unread_versions\": 0"), std::string::npos);

    // 1800 is above the stored 1700, so this time the mark moves.
    ASSERT_TRUE(thread_seen(state.get(), 12, 1800, key));
    EXPECT_EQ(cache().seen.at("12"), 1800);
    auto seen = review->requests("POST", "/v1/fb/threads/12/seen");
    ASSERT_EQ(seen.size(), 2u);
    // The request carries the caller's own 1500, not the higher 1700 from the cache; taking the
    // maximum is a local matter.
    EXPECT_EQ(body_of(seen[0]), parsed(R"({"upto":1500})"));
    EXPECT_EQ(seen[0].headers["x-qn-key"], testing::kReviewKey);
    // Both calls are logged, including the first, which left the stored mark where it was.
    EXPECT_EQ(seen_entries(), 2u);
}

TEST_F(ThreadState, SeenOfAnUncachedThreadAddsOnlyTheMark) {
    add_thread(20);
    ASSERT_TRUE(thread_seen(state.get(), 20, 900, key));
    Cache after = cache();
    // No cache was saved beforehand, so the call has to create it. The mark is kept without
    // inventing a thread record for 20.
    EXPECT_EQ(after.seen, (std::map<std::string, std::int64_t>{{"20", 900}}));
    EXPECT_TRUE(after.threads.empty());
}

TEST_F(ThreadState, AFailedSeenChangesAndLogsNothing) {
    add_thread(12);
    cache_threads({{"12", parsed(R"({"direction":"in","unread_versions":3})")}});
    // The scripted 503 makes the service refuse the mark; the code checked below is the text under
    // "error" in this body.
    review->script("POST", "/v1/fb/threads/12/seen", ReviewReply::json(503, {{"error", "maintenance"}}));
    auto answer = thread_seen(state.get(), 12, 1500, key);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "maintenance");
    EXPECT_TRUE(cache().seen.empty());
    EXPECT_EQ(cache().threads.at("12")["unread_versions"], 3);
    EXPECT_EQ(seen_entries(), 0u);
}

TEST_F(ThreadState, WithoutTheStoreSeenStillReachesTheService) {
    add_thread(12);
    // A null state means there is no cache to update, yet the request goes out and no cache file
    // appears.
    ASSERT_TRUE(thread_seen(nullptr, 12, 10, key));
    EXPECT_EQ(review->requests("POST", "/v1/fb/threads/12/seen").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / kCacheFileName));
}

TEST_F(ThreadState, ReadAndSeenWithTheExchangeOffSendNothing) {
    add_thread(12);
    cache_threads({{"12", parsed(R"({"direction":"in","unread_versions":3})")}});
    switch_off();
    // All three calls run while the braced list is built, before the first outcome is checked, so
    // the request check after the loop covers them together.
    for (auto& outcome : {thread_seen(state.get(), 12, 5, key), thread_read(state.get(), 12, 5, key),
                          thread_close(state.get(), 12, key)}) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, "fb_off");
    }
    EXPECT_TRUE(review->requests().empty());
    EXPECT_EQ(cache().threads.at("12")["unread_versions"], 3);
}

TEST_F(ThreadState, ReadSendsTheMarkAndKeepsNothing) {
    add_thread(12);
    auto answer = thread_read(state.get(), 12, 88, key);
    ASSERT_TRUE(answer) << answer.error().code;
    auto seen = review->requests("POST", "/v1/fb/threads/12/read");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(body_of(seen[0]), parsed(R"({"upto":88})"));
    // The mark is held by the service: 88 arrives there, while neither a cache file nor a log line
    // is left behind.
    EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.threads[0].read_upto_me; }), 88);
    EXPECT_FALSE(std::filesystem::exists(dir_ / kCacheFileName));
    EXPECT_TRUE(review_log().empty());
}

TEST_F(ThreadState, CloseAndReopenAreRefusedLocallyUnlessTheCacheShowsAnIncomingThread) {
    struct Case {
        const char* what;
        std::int64_t thread;
        const char* record;  // null: not cached
        bool sent;
    };
    // A cached record lets the command through when its direction is exactly the text "in"; "IN",
    // a number, a missing key or a record that is no object is refused. With no record at all the
    // request is sent.
    const std::vector<Case> cases = {
        {"out", 1, R"({"direction":"out"})", false},
        {"no direction", 2, R"({"title":"x"})", false},
        {"direction no text", 3, R"({"direction":1})", false},
        {"other text", 4, R"({"direction":"IN"})", false},
        {"no object", 5, R"([1])", false},
        {"in", 6, R"({"direction":"in"})", true},
        {"not cached", 7, nullptr, true},
    };
    std::map<std::string, Value> threads;
    for (const Case& c : cases) {
        // The service holds every one of these threads as incoming, so a refusal below must come
        // from the local check.
        add_thread(c.thread, "in");
        if (c.record) threads[std::to_string(c.thread)] = parsed(c.record);
    }
    cache_threads(threads);
    for (const Case& c : cases) {
        for (auto command : {thread_close, thread_reopen}) {
            // Drops the requests of the previous command, so the count of 1 below belongs to this
            // one alone.
            review->clear();
            int key_reads = 0;
            // Counts how often the key is asked for. A local refusal must come before the key is
            // read, hence the 0 expected below.
            auto counted = [&]() -> FbResult<std::string> {
                ++key_reads;
                return std::string(testing::kReviewKey);
            };
            auto answer = command(state.get(), c.thread, counted);
            if (c.sent) {
                ASSERT_TRUE(answer) << c.what << " " << answer.error().code;
                EXPECT_EQ(review->requests().size(), 1u) << c.what;
                EXPECT_TRUE(review->requests()[0].body.empty()) << c.what;
                continue;
            }
            ASSERT_FALSE(answer) << c.what;
            // The local refusal has the same code and status, 409 not_receiver, that the service
            // gives for an outgoing thread in the next test, so callers handle one error.
            EXPECT_EQ(error_to_json(answer.error()), parsed(R"({"http":409,"code":"not_receiver","message":"","data":null})"))
                << c.what;
            EXPECT_TRUE(review->requests().empty()) << c.what;
            EXPECT_EQ(key_reads, 0) << c.what;
        }
    }
}

TEST_F(ThreadState, TheServiceDecidesForAThreadTheCacheDoesNotKnow) {
    // The service knows thread 30 as outgoing but the cache has no record of it, so the request is
    // sent and the refusal is the service's own.
    add_thread(30, "out");
    auto answer = thread_close(state.get(), 30, key);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "not_receiver");
    EXPECT_EQ(answer.error().http, 409);
    EXPECT_EQ(review->requests("POST", "/v1/fb/threads/30/close").size(), 1u);

    add_thread(31, "in");
    ASSERT_TRUE(thread_close(state.get(), 31, key));
    EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.threads.back().status; }), "closed");
    // Without a state there is no cached direction to consult, so the reopen goes straight to the
    // service.
    ASSERT_TRUE(thread_reopen(nullptr, 31, key));
    EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.threads.back().status; }), "open");
}

}  // namespace
}  // namespace qn::fb
