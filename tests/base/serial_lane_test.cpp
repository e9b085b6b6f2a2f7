/*
 * Checks that a lane runs posted tasks singly and in order, and how closing treats work that is
 * queued, stuck or throwing. The tests post lambdas that leave their mark in atomics or a locked
 * vector. A close that returns true doubles as the wait for that work, so results are read only
 * after it.
 */
#include "base/serial_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qn::base {
namespace {

using namespace std::chrono_literals;

TEST(SerialLane, RunsTasksOneAtATimeInPostingOrderFromManyThreads) {
    SerialLane lane("test-lane");
    std::mutex lock;
    std::vector<int> ran;
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    // Each poster's own tasks keep their order; no two tasks overlap.
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < 50; ++i) {
                ASSERT_TRUE(lane.post([&, p, i] {
                    const int now = ++inside;
                    int seen = most_inside.load();
                    // Raises the recorded maximum to now. A failed exchange reloads seen, so the
                    // loop ends once the stored value is at least now.
                    while (seen < now && !most_inside.compare_exchange_weak(seen, now)) {
                    }
                    if (i % 10 == 0) std::this_thread::sleep_for(1ms);
                    {
                        std::lock_guard guard(lock);
                        // Packs poster and index into one number: poster 2's task 37 is stored as
                        // 2037, and the check below splits it by / and % 1000. The index must stay
                        // under 1000.
                        ran.push_back(p * 1000 + i);
                    }
                    --inside;
                }));
            }
        });
    }
    for (auto& t : posters) t.join();
    ASSERT_TRUE(lane.close(10s));
    ASSERT_EQ(ran.size(), 200u);
    EXPECT_EQ(most_inside.load(), 1);
    std::vector<int> last(4, -1);
    for (int v : ran) {
        EXPECT_GT(v % 1000, last[v / 1000]) << v;
        last[v / 1000] = v % 1000;
    }
}

TEST(SerialLane, CloseWaitsForQueuedWorkAndThenRefuses) {
    SerialLane lane("test-lane");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> done{0};
    ASSERT_TRUE(lane.post([gate, &done] {
        gate.wait();
        ++done;
    }));
    ASSERT_TRUE(lane.post([&done] { ++done; }));
    // The first task cannot finish before the gate opens, so it still counts, whether running or
    // queued.
    EXPECT_EQ(lane.pending(), 2u);
    std::thread opener([&release] {
        std::this_thread::sleep_for(50ms);
        release.set_value();
    });
    EXPECT_TRUE(lane.close(10s));
    opener.join();
    EXPECT_EQ(done.load(), 2);  // the queued one ran too: nothing lost at the end
    EXPECT_FALSE(lane.post([] {}));
    EXPECT_TRUE(lane.close(1s));
}

TEST(SerialLane, CloseIsBoundedByATaskThatDoesNotEnd) {
    SerialLane lane("test-lane");
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    // The gate is captured by value because the task can outlive this test's locals.
    ASSERT_TRUE(lane.post([gate] { gate.wait(); }));
    // The task holds on until the end of the test: only the bound ends the close.
    EXPECT_FALSE(lane.close(100ms));
    release->set_value();  // the detached thread ends on its own
}

TEST(SerialLane, AThrowingTaskDoesNotStopTheLane) {
    SerialLane lane("test-lane");
    std::atomic<bool> after{false};
    ASSERT_TRUE(lane.post([] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(lane.post([&after] { after = true; }));
    EXPECT_TRUE(lane.close(10s));
    // True only if the lane went on to the next task after the throw.
    EXPECT_TRUE(after.load());
}

}  // namespace
}  // namespace qn::base
