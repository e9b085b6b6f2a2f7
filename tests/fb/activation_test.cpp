// Activation and the inbox on demand against the double: the profile into
// the cache with the online flag, `email_local`, the service switching the
// exchange off, a reply that is no profile, and the expiry facts after an
// inbox poll.
#include <gtest/gtest.h>

#include "fb/activation.h"
#include "fb/store/cache.h"
#include "fb/store/registry.h"
#include "fb/review_fixture.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;

class Activation : public testing::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        review->with_state([](fakes::ReviewState& s) { s.me = fakes::default_review_profile(); });
    }
    // Writes a fresh cache whose profile holds nothing but the email, replacing any cache already
    // in the folder.
    void cache_email(Value email) {
        Cache cache;
        cache.me = Value{{"email", std::move(email)}};
        ASSERT_TRUE(save_cache(dir_, cache).has_value());
    }
};

TEST_F(Activation, StoresTheProfileGoesOnlineAndKeepsALocalEmail) {
    // With no address from the service, the one in the cache is the only source for email_local.
    review->with_state([](fakes::ReviewState& s) { s.me["email"] = nullptr; });
    cache_email("  me@example.test \t");
    auto answer = activate_reply(state.get(), key);
    ASSERT_TRUE(answer.has_value()) << answer.error().code;
    EXPECT_TRUE(state->online);
    EXPECT_EQ((*answer)["email_local"], "me@example.test");
    // The cached profile takes the service's null; the local address lives on in the answer,
    // trimmed of its blanks and tab.
    EXPECT_EQ(load_cache(dir_).value().me["email"], Value());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(review_log().back(), "fb.me.load ok=true -");

    // Once the service has an address of its own, the answer must leave email_local out
    // altogether.
    review->with_state([](fakes::ReviewState& s) { s.me["email"] = "service@example.test"; });
    answer = activate_reply(state.get(), key);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->contains("email_local"));
}

TEST_F(Activation, FailuresOfTheSwitchTheServiceAndTheReply) {
    switch_off();
    EXPECT_EQ(activate_reply(state.get(), key).error().code, "fb_off");
    EXPECT_FALSE(state->online);
    // Saving default preferences undoes switch_off; otherwise the next calls would stop at fb_off
    // and never reach the double.
    ASSERT_TRUE(save_prefs(dir_, Prefs{}).has_value());

    review->script("GET", "/v1/fb/me", ReviewReply::json(403, {{"error", "fb_disabled"}}, true));
    EXPECT_EQ(activate_reply(state.get(), key).error().code, "fb_disabled");
    EXPECT_FALSE(state->online);
    // Covers both failures so far: neither the local switch nor the service's refusal may wake the
    // engine.
    EXPECT_EQ(wakes, 0);

    review->script("GET", "/v1/fb/me", ReviewReply::json(200, "hello", true));
    auto parsed = activate_reply(state.get(), key);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().code, "net:parse");
    EXPECT_EQ(parsed.error().http, 200);
    // The body is no profile, but the service did answer with 200, so the state goes online and
    // the engine is woken despite the error.
    EXPECT_TRUE(state->online);
    EXPECT_EQ(wakes, 1);

    // Without a state the call must return an error and not touch the pointer.
    EXPECT_EQ(activate_reply(nullptr, key).error().code, "net:other");
}

TEST_F(Activation, TheInboxOnDemandBringsTheExpiryFactsIn) {
    RegEntry entry;
    entry.id = 31;
    entry.thread_id = 9;
    Registry registry;
    // The registry key is "v:" and the version id, so the inbox's version_id 31 has to find this
    // entry.
    registry.items = {{"v:31", entry}};
    ASSERT_TRUE(save_registry(dir_, registry).has_value());
    review->with_state([](fakes::ReviewState& s) {
        s.inbox = nlohmann::ordered_json::parse(
            R"([{"thread_id":9,"direction":"in","versions":[{"version_id":31,"n":1,"status":"expired","expires_at":77}]}])");
    });
    auto answer = inbox_reply(state.get(), key);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["threads"].size(), 1U);
    // Copied by value: the loaded registry is a temporary that is gone at the end of the
    // statement.
    const RegEntry after = load_registry(dir_).value().items.at("v:31");
    // The status "expired" sets the flag, and expires_at 77 is carried over as it stands.
    EXPECT_TRUE(after.server_expired);
    EXPECT_EQ(after.expires_at, 77);
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(payloads_of("inbox").empty()) << "the command answers the threads; no event";
}

}  // namespace
}  // namespace qn::fb
