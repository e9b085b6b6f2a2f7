// The exchange's switch, the status snapshot and the notice: the switch is
// saved and logged only when it changes and never turns the online flag on;
// a fresh store answers an empty snapshot; the notice is acknowledged once
// and stays acknowledged for the next state over the same folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/review_status.h"
#include "fb/store/cache.h"
#include "fb/store/prefs.h"

namespace qn::fb::review_status_test {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

class ReviewStatus : public testing::ThreadTest {
protected:
    std::optional<std::int64_t> off_at() { return load_prefs(dir_).value().off_at; }
};

TEST_F(ReviewStatus, TheSwitchChangesTheFileOnlyWhenItFlips) {
    struct Step {
        std::optional<bool> on;
        bool flag_before;
        bool answer;
        bool off_after;
        bool flag_after;
        std::vector<std::string> log;  // the review entries this step adds
    };
    const Step steps[] = {
        // Already on: nothing saved or logged, the flag left as it was.
        {true, true, true, false, true, {}},
        {std::nullopt, true, true, false, true, {}},
        {false, true, false, true, false, {"fb.online.off - -"}},
        {false, true, false, true, false, {}},
        // A report while off clears a flag set meanwhile.
        {std::nullopt, true, false, true, false, {}},
        // Switching on does not bring the exchange online: activation does.
        {true, false, true, false, false, {"fb.online.on - -"}},
    };
    std::size_t logged = 0;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const Step& s = steps[k];
        state->online.store(s.flag_before);
        auto answer = online_reply(state.get(), s.on);
        ASSERT_TRUE(answer) << k;
        EXPECT_EQ(*answer, Value({{"on", s.answer}})) << k;
        EXPECT_EQ(off_at().has_value(), s.off_after) << k;
        EXPECT_EQ(state->online.load(), s.flag_after) << k;
        const auto log = review_log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()), s.log) << k;
        logged = log.size();
    }
    EXPECT_EQ(wakes.load(), 0);
}

TEST_F(ReviewStatus, AFreshStoreAnswersAnEmptySnapshotAndAFilledOneItsCache) {
    auto fresh = status_reply(state.get());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(base::json::write(*fresh),
              R"({"links":null,"me":null,"queue":{"dls":[],"msgs":[],"ups":[]},"registry":{},"saved_at":0,)"
              R"("stub":true,"threads":[]})");

    Cache cache;
    cache.me = testing::parsed(R"({"code":"QN-7","name":"Ира"})");
    cache.links = testing::parsed(R"({"mine":[],"accept_from":[]})");
    cache.threads["12"] = testing::parsed(R"({"id":12,"direction":"in"})");
    cache.threads["9"] = testing::parsed(R"({"id":9,"direction":"out"})");
    ASSERT_TRUE(save_cache(dir_, cache, [] { return std::int64_t{1'760'000'000}; }));
    auto filled = status_reply(state.get());
    ASSERT_TRUE(filled);
    EXPECT_EQ((*filled)["me"], cache.me);
    EXPECT_EQ((*filled)["links"], cache.links);
    EXPECT_EQ((*filled)["threads"], testing::parsed(R"([{"id":12,"direction":"in"},{"id":9,"direction":"out"}])"));
    EXPECT_EQ((*filled)["saved_at"], 1'760'000'000);
}

TEST_F(ReviewStatus, TheNoticeIsAcknowledgedOnceForGood) {
    EXPECT_TRUE(notice_needed_reply(state.get()).value());
    EXPECT_EQ(notice_ack_reply(state.get()).value(), Value(nullptr));
    const auto first = load_prefs(dir_).value().notice_at;
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(notice_needed_reply(state.get()).value());

    // The next start over the same store.
    FbState again(dir_, {});
    EXPECT_FALSE(notice_needed_reply(&again).value());
    ASSERT_TRUE(notice_ack_reply(&again));
    EXPECT_EQ(load_prefs(dir_).value().notice_at, first);
}

TEST_F(ReviewStatus, WithoutAStoreEachAnswersNetOther) {
    EXPECT_EQ(online_reply(nullptr, true).error().code, kNetOther);
    EXPECT_EQ(online_reply(nullptr, std::nullopt).error().code, kNetOther);
    EXPECT_EQ(status_reply(nullptr).error().code, kNetOther);
    EXPECT_EQ(notice_needed_reply(nullptr).error().code, kNetOther);
    EXPECT_EQ(notice_ack_reply(nullptr).error().code, kNetOther);
}

}  // namespace
}  // namespace qn::fb::review_status_test
