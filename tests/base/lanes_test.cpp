/*
 * Checks run_in_lanes from two sides: how many tasks run together, and which failure comes back.
 * The tasks record what happened in locals captured by reference, and the assertions read those
 * only after run_in_lanes has returned, so every started task must be over by then. The short
 * sleeps keep tasks in flight long enough to overlap.
 */
#include "base/lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qn::base {
namespace {

using namespace std::chrono_literals;

TEST(Lanes, EveryTaskRunsOnceWithAtMostTheLanesAtATime) {
    for (const std::size_t lanes : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{20}}) {
        SCOPED_TRACE(lanes);
        std::mutex lock;
        std::vector<int> runs(10, 0);
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        auto done = run_in_lanes(runs.size(), lanes, [&](std::size_t i) -> Result<void> {
            const int now = ++inside;
            // A failed exchange reloads seen, so the loop ends once another task has stored a peak
            // at least as high: with now 2 and 3 already stored, nothing is written.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(5ms);
            --inside;
            std::lock_guard hold(lock);
            ++runs[i];
            return {};
        });
        EXPECT_TRUE(done);
        EXPECT_EQ(runs, std::vector<int>(10, 1));
        // Zero lanes is expected to act as one: for lanes 0 the bound is max(0, 1) = 1.
        EXPECT_LE(most.load(), static_cast<int>(std::max<std::size_t>(lanes, 1)));
        if (lanes == 3) {
            EXPECT_GT(most.load(), 1) << "the lanes overlap";
        }
    }
    EXPECT_TRUE(run_in_lanes(0, 4, [](std::size_t) -> Result<void> { return fail("never"); }));
}

TEST(Lanes, AFailureStopsLaterStartsAndTheLowestFailureIsTheAnswer) {
    // Task 1 fails late, task 2 at once: both were started, so task 1's text
    // is the answer; nothing past the three running lanes starts after.
    std::atomic<int> started{0};
    auto done = run_in_lanes(50, 3, [&](std::size_t i) -> Result<void> {
        ++started;
        if (i == 1) {
            std::this_thread::sleep_for(30ms);
            return fail("one");
        }
        if (i == 2) return fail("two");
        std::this_thread::sleep_for(10ms);
        return {};
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "one");
    EXPECT_LT(started.load(), 10);

    auto thrown = run_in_lanes(2, 2, [](std::size_t i) -> Result<void> {
        if (i == 1) throw std::runtime_error("thrown");
        return {};
    });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "thrown");
}

}  // namespace
}  // namespace qn::base
