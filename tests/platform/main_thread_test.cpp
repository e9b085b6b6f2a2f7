#include "platform/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace qn::platform::main_thread_test {

using qn::platform::run_on_main;

template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Runs its action when the last copy of the task that holds it goes.
struct OnRelease {
    explicit OnRelease(std::function<void()> a) : action(std::move(a)) {}
    OnRelease(const OnRelease&) = delete;
    OnRelease& operator=(const OnRelease&) = delete;
    ~OnRelease() { action(); }
    std::function<void()> action;
};

// A task posted on the main thread, also from the clean-up of another task,
// waits for the loop: run inline, it would run inside its poster.
TEST(MainThread, TasksWaitForTheLoopAndRunInTheOrderPosted) {
    std::vector<int> order;
    auto release = std::make_shared<OnRelease>([&] {
        order.push_back(-1);
        run_on_main([&] { order.push_back(3); });
        order.push_back(-2);
    });
    run_on_main([&order, release = std::move(release)] { order.push_back(1); });
    run_on_main([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(pump_until([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{1, -1, -2, 2, 3}));
}

TEST(MainThread, TasksFromAnotherThreadKeepTheirOrder) {
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i) run_on_main([&order, i] { order.push_back(i); });
    });
    poster.join();
    ASSERT_TRUE(pump_until([&] { return order.size() == 500; }));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
}

}  // namespace qn::platform::main_thread_test
