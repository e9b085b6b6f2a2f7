#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qn::base {
namespace {

using namespace std::chrono_literals;

// Two tasks that each wait for the other can only finish on two threads;
// a third never joins them, and every queued task runs before close ends.
TEST(TaskPool, RunsAsManyTasksAtOnceAsItHasThreadsAndNoMore) {
    TaskPool pool("test-pool", 2);
    std::mutex lock;
    std::condition_variable met;
    int arrived = 0;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    auto meet = [&] {
        const int now = ++inside;
        for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);) {
        }
        {
            std::unique_lock guard(lock);
            ++arrived;
            met.notify_all();
            // Each of the first pair waits for its partner; later tasks find them both there.
            met.wait_for(guard, 10s, [&] { return arrived >= 2; });
        }
        --inside;
        ++done;
    };
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool.post(meet));
    ASSERT_TRUE(pool.close(20s));
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(most.load(), 2);
    EXPECT_FALSE(pool.post([] {}));
}

TEST(TaskPool, ATaskThatThrowsLeavesThePoolWorking) {
    TaskPool pool("test-pool", 2);
    std::atomic<int> done{0};
    ASSERT_TRUE(pool.post([] { throw std::runtime_error("boom"); }));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.post([&done] { ++done; }));
    ASSERT_TRUE(pool.close(10s));
    EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace qn::base
