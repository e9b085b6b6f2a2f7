/*
 * Drives PageRecovery with made-up times and checks its answer to each end of the page's process:
 * reload, ask the user, or wait while the question is open. The time is passed in, so no test has
 * to sleep. The object remembers recent reloads and whether it is asking, which makes the order of
 * the calls part of every case.
 */
#include "app/lifecycle/page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::app {
namespace {

struct EndsCase {
    const char* what;
    std::vector<std::uint64_t> ends;  // monotonic ms of each end
    std::vector<PageStep> steps;
};

class PageRecoveryTable : public ::testing::TestWithParam<EndsCase> {};

TEST_P(PageRecoveryTable, DecidesEachEnd) {
    // One PageRecovery serves all the ends of a case, since a step depends on the ends before it.
    const EndsCase& c = GetParam();
    PageRecovery recovery;
    std::vector<PageStep> got;
    for (std::uint64_t t : c.ends) got.push_back(recovery.on_end(t));
    EXPECT_EQ(got, c.steps) << c.what;
}

constexpr auto R = PageStep::reload;
constexpr auto A = PageStep::ask;
constexpr auto W = PageStep::wait;

// A reload counts while it is less than 120'000 ms old, and three that count turn the next end
// into a question. In the last case the end at 121'500 finds only the reload at 100'000; by
// 122'500 those at 100'000, 121'500 and 122'000 all count, so it asks. An open question does not
// lapse with time: the end at 200'000 still waits.
INSTANTIATE_TEST_SUITE_P(
    Times, PageRecoveryTable,
    ::testing::Values(
        EndsCase{"one end reloads", {5'000}, {R}},
        EndsCase{"three quick ends reload, the fourth asks", {0, 1'000, 2'000, 3'000}, {R, R, R, A}},
        EndsCase{"while asking, more ends wait", {0, 1, 2, 3, 4, 200'000}, {R, R, R, A, W, W}},
        EndsCase{"the oldest reload leaves the window at exactly two minutes",
                 {10'000, 20'000, 30'000, 130'000}, {R, R, R, R}},
        EndsCase{"one millisecond short of two minutes still counts", {10'000, 20'000, 30'000, 129'999},
                 {R, R, R, A}},
        EndsCase{"ends spread over time never ask", {0, 60'000, 120'000, 180'000, 240'000, 300'000},
                 {R, R, R, R, R, R}},
        EndsCase{"the window slides: two old reloads gone, one left", {0, 1'000, 100'000, 121'500, 122'000, 122'500},
                 {R, R, R, R, R, A}}));

TEST(PageRecovery, ReloadChosenInTheDialogStartsCountingAnew) {
    PageRecovery recovery;
    for (std::uint64_t t : {0u, 10u, 20u}) ASSERT_EQ(recovery.on_end(t), PageStep::reload);
    ASSERT_EQ(recovery.on_end(30), PageStep::ask);
    EXPECT_TRUE(recovery.asking());
    // The answer drops the reloads at 0, 10 and 20 and records one at 40. With those at 50 and 60
    // that makes three, so the end at 70 asks again.
    recovery.answered_reload(40);
    EXPECT_FALSE(recovery.asking());
    // The chosen reload is one of the three.
    EXPECT_EQ(recovery.on_end(50), PageStep::reload);
    EXPECT_EQ(recovery.on_end(60), PageStep::reload);
    EXPECT_EQ(recovery.on_end(70), PageStep::ask);
}

TEST(PageRecovery, DetailNamesReasonAndNextStep) {
    EXPECT_EQ(web_process_detail(platform::WebProcessEnd::crashed, PageStep::reload), "reason=crashed next=reload");
    EXPECT_EQ(web_process_detail(platform::WebProcessEnd::exceeded_memory, PageStep::ask),
              "reason=exceeded_memory next=ask");
    EXPECT_EQ(web_process_detail(platform::WebProcessEnd::terminated_by_api, PageStep::wait),
              "reason=terminated_by_api next=wait");
}

}  // namespace
}  // namespace qn::app
