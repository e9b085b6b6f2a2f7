#include "base/runtime.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_asio.h"

namespace qn::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects what the panic hook hears during one test.
class PanicLog {
public:
    PanicLog() {
        set_task_panic_hook([this](std::string_view what) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(what);
        });
    }
    ~PanicLog() { set_task_panic_hook(nullptr); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The bound only catches a hang: a loaded machine may take seconds for what is quick.
template <class T>
bool ready(std::future<T>& future, std::chrono::milliseconds bound = 30s) {
    return future.wait_for(bound) == std::future_status::ready;
}

TEST(Runtime, BothPoolsRunTasksOnTheirOwnThreads) {
    Runtime rt({2, 3});
    EXPECT_EQ(rt.worker_count(), 2U);
    EXPECT_EQ(rt.blocking_count(), 3U);
    std::promise<std::thread::id> on_worker;
    std::promise<std::thread::id> on_blocking_pool;
    auto worker_id = on_worker.get_future();
    auto blocking_id = on_blocking_pool.get_future();
    ASSERT_TRUE(rt.spawn([&] { on_worker.set_value(std::this_thread::get_id()); }));
    ASSERT_TRUE(rt.spawn_blocking([&] { on_blocking_pool.set_value(std::this_thread::get_id()); }));
    ASSERT_TRUE(ready(worker_id));
    ASSERT_TRUE(ready(blocking_id));
    auto worker = worker_id.get();
    auto blocking = blocking_id.get();
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_NE(blocking, std::this_thread::get_id());
    EXPECT_NE(worker, blocking);
}

// Blocking work must run side by side: a pool that ran one task at a time
// would never let all of them meet.
TEST(Runtime, BlockingPoolRunsItsTasksConcurrently) {
    constexpr int kTasks = 6;
    Runtime rt({2, kTasks});
    auto meeting = std::make_shared<std::barrier<>>(kTasks + 1);
    for (int i = 0; i < kTasks; ++i) {
        rt.spawn_blocking([meeting] { meeting->arrive_and_wait(); });
    }
    auto all_met = std::async(std::launch::async, [meeting] { meeting->arrive_and_wait(); });
    EXPECT_TRUE(ready(all_met));
}

// The blocking pool starts a thread only when a task would otherwise wait,
// whether the work comes as a task or from a coroutine, and never more than
// its bound.
TEST(Runtime, BlockingPoolGrowsWithTheWorkUpToItsBound) {
    Runtime rt({2, 3});
    EXPECT_EQ(rt.blocking_started(), 0U);

    auto meeting = std::make_shared<std::barrier<>>(3);
    rt.spawn_blocking([meeting] { meeting->arrive_and_wait(); });
    std::promise<void> hopped;
    auto back = hopped.get_future();
    co_spawn_task([](std::shared_ptr<std::barrier<>> m, std::promise<void>& p, Runtime& r) -> asio::awaitable<void> {
        // Built outside the co_await: g++ 12 destroys a capturing lambda's
        // captures twice when it is written inside one.
        auto work = [m]() -> Result<int> {
            m->arrive_and_wait();
            return 1;
        };
        auto hop = on_blocking(std::move(work), r);
        auto answer = co_await std::move(hop);
        if (answer) p.set_value();
    }(meeting, hopped, rt), rt);
    auto all_met = std::async(std::launch::async, [meeting] { meeting->arrive_and_wait(); });
    EXPECT_TRUE(ready(all_met));
    EXPECT_TRUE(ready(back));
    EXPECT_EQ(rt.blocking_started(), 2U);

    // Four at once against a bound of three: the fourth waits for a thread.
    auto four = std::make_shared<std::barrier<>>(4);
    for (int i = 0; i < 3; ++i) {
        rt.spawn_blocking([four] { four->arrive_and_wait(); });
    }
    std::promise<void> last;
    auto last_ran = last.get_future();
    rt.spawn_blocking([&] { last.set_value(); });
    EXPECT_EQ(last_ran.wait_for(100ms), std::future_status::timeout);
    four->arrive_and_wait();
    EXPECT_TRUE(ready(last_ran));
    EXPECT_EQ(rt.blocking_started(), 3U);
}

// Work that comes one task at a time reuses the threads it has. A task's
// place is given back just after it signals, so the next may see it taken.
TEST(Runtime, BlockingPoolReusesItsThreadsForWorkInTurn) {
    Runtime rt({2, 16});
    for (int i = 0; i < 20; ++i) {
        std::promise<void> ran;
        auto done = ran.get_future();
        rt.spawn_blocking([&] { ran.set_value(); });
        ASSERT_TRUE(ready(done));
    }
    EXPECT_GE(rt.blocking_started(), 1U);
    EXPECT_LE(rt.blocking_started(), 3U);
}

TEST(Runtime, DefaultSizesHaveAtLeastTwoWorkers) {
    Runtime rt({});
    EXPECT_GE(rt.worker_count(), 2U);
    EXPECT_EQ(rt.blocking_count(), 16U);
}

// A throwing task is reported once and the pool goes on serving.
TEST(Runtime, ExceptionsAreCaughtAtEveryTaskBoundary) {
    struct Case {
        const char* name;
        std::function<void(Runtime&, Task)> start;
    };
    const std::vector<Case> cases = {
        {"spawn", [](Runtime& rt, Task t) { rt.spawn(std::move(t)); }},
        {"spawn_blocking", [](Runtime& rt, Task t) { rt.spawn_blocking(std::move(t)); }},
        {"after", [](Runtime& rt, Task t) { rt.after(1ms, std::move(t)); }},
        {"co_spawn_task",
         [](Runtime& rt, Task t) {
             co_spawn_task([](Task body) -> asio::awaitable<void> {
                 body();
                 co_return;
             }(std::move(t)), rt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanicLog log;
        Runtime rt({1, 1});  // one thread each: the next task needs the same thread alive
        c.start(rt, [] { throw std::runtime_error("boom"); });
        c.start(rt, [] { throw 42; });
        const auto deadline = Clock::now() + 30s;
        while (log.lines().size() < 2 && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"boom", "unknown exception"}));
        std::promise<void> after;
        auto done = after.get_future();
        c.start(rt, [&] { after.set_value(); });
        EXPECT_TRUE(ready(done));
    }
}

TEST(Runtime, HookThatThrowsDoesNotEscape) {
    set_task_panic_hook([](std::string_view) { throw std::runtime_error("hook failed"); });
    Runtime rt({1, 1});
    rt.spawn([] { throw std::runtime_error("boom"); });
    std::promise<void> next;
    auto done = next.get_future();
    rt.spawn([&] { next.set_value(); });
    EXPECT_TRUE(ready(done));
    set_task_panic_hook(nullptr);
}

TEST(Runtime, TimerFiresAfterItsDelay) {
    Runtime rt({2, 1});
    const auto start = Clock::now();
    std::promise<Clock::time_point> fired;
    auto when = fired.get_future();
    auto handle = rt.after(60ms, [&] { fired.set_value(Clock::now()); });
    EXPECT_TRUE(handle.pending());
    ASSERT_TRUE(ready(when));
    EXPECT_GE(when.get() - start, 60ms);
    EXPECT_FALSE(handle.pending());
    EXPECT_FALSE(handle.cancel());  // too late: it ran
}

TEST(Runtime, CancelledTimerNeverRuns) {
    Runtime rt({2, 1});
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto handle = rt.after(80ms, [ran] { ran->store(true); });
    EXPECT_TRUE(handle.cancel());
    EXPECT_FALSE(handle.cancel());  // only the first cancel stops it
    EXPECT_FALSE(handle.pending());
    // A later timer fires after the cancelled one would have.
    std::promise<void> later;
    auto done = later.get_future();
    rt.after(160ms, [&] { later.set_value(); });
    ASSERT_TRUE(ready(done));
    EXPECT_FALSE(ran->load());
}

TEST(Runtime, EmptyTimerHandleIsInert) {
    TimerHandle handle;
    EXPECT_FALSE(handle.pending());
    EXPECT_FALSE(handle.cancel());
}

// sleep_for in a coroutine on the workers; answers what it returned and how long it took.
struct SleepOutcome {
    bool elapsed;
    Clock::duration took;
};

std::future<SleepOutcome> sleep_in_coroutine(Runtime& rt, Clock::duration duration, std::stop_token stop) {
    auto promise = std::make_shared<std::promise<SleepOutcome>>();
    auto future = promise->get_future();
    co_spawn_task([](Clock::duration d, std::stop_token token,
                     std::shared_ptr<std::promise<SleepOutcome>> answer) -> asio::awaitable<void> {
        const auto start = Clock::now();
        bool elapsed = co_await sleep_for(d, token);
        answer->set_value({elapsed, Clock::now() - start});
    }(duration, std::move(stop), promise), rt);
    return future;
}

TEST(Runtime, SleepForRunsItsTimeWithoutStop) {
    Runtime rt({2, 1});
    std::stop_source never;
    auto outcome = sleep_in_coroutine(rt, 50ms, never.get_token());
    ASSERT_TRUE(ready(outcome));
    auto got = outcome.get();
    EXPECT_TRUE(got.elapsed);
    EXPECT_GE(got.took, 50ms);
}

// The sleeps below outlast every wait of the test: an answer at all is the stop's.
TEST(Runtime, SleepForReturnsEarlyWhenStopped) {
    Runtime rt({2, 1});
    std::stop_source stop;
    auto outcome = sleep_in_coroutine(rt, 600s, stop.get_token());
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
    ASSERT_TRUE(ready(outcome));
    EXPECT_FALSE(outcome.get().elapsed);
}

TEST(Runtime, SleepForWithStopAlreadyRequestedDoesNotWait) {
    Runtime rt({2, 1});
    std::stop_source stop;
    stop.request_stop();
    auto outcome = sleep_in_coroutine(rt, 600s, stop.get_token());
    ASSERT_TRUE(ready(outcome));
    EXPECT_FALSE(outcome.get().elapsed);
}

// Many sleeps stopped at once from another thread: the stop callback and the
// wait must not race on the timer.
TEST(Runtime, ManySleepsStoppedTogetherAllReturn) {
    Runtime rt({4, 1});
    std::stop_source stop;
    std::vector<std::future<SleepOutcome>> outcomes;
    for (int i = 0; i < 200; ++i) {
        outcomes.push_back(sleep_in_coroutine(rt, 600s, stop.get_token()));
    }
    stop.request_stop();
    for (auto& outcome : outcomes) {
        ASSERT_TRUE(ready(outcome));
        EXPECT_FALSE(outcome.get().elapsed);
    }
}

TEST(Runtime, OnBlockingHopsToTheBlockingPoolAndBack) {
    Runtime rt({2, 2});
    struct Seen {
        Result<int> value = fail("unset");
        Result<int> thrown = fail("unset");
        std::thread::id body;
        std::thread::id resumed;
    };
    auto promise = std::make_shared<std::promise<Seen>>();
    auto future = promise->get_future();
    co_spawn_task([](Runtime& runtime, std::shared_ptr<std::promise<Seen>> answer) -> asio::awaitable<void> {
        Seen seen;
        seen.value = co_await on_blocking(
            [&seen]() -> Result<int> {
                seen.body = std::this_thread::get_id();
                return 7;
            },
            runtime);
        seen.resumed = std::this_thread::get_id();
        seen.thrown = co_await on_blocking([]() -> Result<int> { throw std::runtime_error("disk on fire"); }, runtime);
        answer->set_value(std::move(seen));
    }(rt, promise), rt);
    ASSERT_TRUE(ready(future));
    auto seen = future.get();
    EXPECT_EQ(seen.value, 7);
    ASSERT_FALSE(seen.thrown.has_value());
    EXPECT_EQ(seen.thrown.error().message, "disk on fire");
    EXPECT_NE(seen.body, seen.resumed);
}

// Idle threads join at once; a shutdown that sat out its bound would take minutes.
TEST(Runtime, ShutdownOfIdlePoolsJoinsQuickly) {
    Runtime rt({3, 3});
    const auto start = Clock::now();
    EXPECT_TRUE(rt.shutdown(600s));
    EXPECT_LT(Clock::now() - start, 60s);
    EXPECT_TRUE(rt.shutdown(600s));  // a second call answers the first's result
}

// Queued tasks and pending timers are dropped; new work is refused; running
// work sees the stop token.
TEST(Runtime, ShutdownDropsQueuedWorkAndStopsTheToken) {
    Runtime rt({1, 1});
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    auto queued_ran = std::make_shared<std::atomic<bool>>(false);
    auto token = rt.stop_token();
    rt.spawn_blocking([started, token] {
        started->set_value();
        sleep_unless_stopped(600s, token);  // ends once shutdown begins
    });
    ASSERT_TRUE(ready(started_future));
    rt.spawn_blocking([queued_ran] { queued_ran->store(true); });
    auto timer = rt.after(10ms, [queued_ran] { queued_ran->store(true); });
    rt.spawn([queued_ran] { std::this_thread::sleep_for(100ms); });
    EXPECT_TRUE(rt.shutdown(30s));  // the blocking task's sleep ended at the stop
    EXPECT_TRUE(rt.stopping());
    EXPECT_TRUE(token.stop_requested());
    EXPECT_FALSE(rt.spawn([] {}));
    EXPECT_FALSE(rt.spawn_blocking([] {}));
    EXPECT_FALSE(rt.after(1ms, [] {}).pending());
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(queued_ran->load());
}

// A task that ignores the stop token cannot hold shutdown beyond its bound.
TEST(Runtime, ShutdownIsBoundedByAStuckTask) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    {
        Runtime rt({2, 2});
        rt.spawn_blocking([released, started] {
            started->set_value();
            released.wait_for(600s);
        });
        ASSERT_TRUE(ready(started_future));
        // The task holds on until the end of the test: only the bound ends the wait.
        const auto start = Clock::now();
        EXPECT_FALSE(rt.shutdown(200ms));
        EXPECT_GE(Clock::now() - start, 200ms);
    }  // the runtime object goes; its stuck thread lives on detached
    release->set_value();
}

TEST(Runtime, ShutdownFromInsideATaskDoesNotDeadlock) {
    auto rt = std::make_shared<Runtime>(Runtime::Options{2, 1});
    std::promise<bool> answer;
    auto future = answer.get_future();
    rt->spawn([&] { answer.set_value(rt->shutdown(1s)); });
    ASSERT_TRUE(ready(future));
    EXPECT_FALSE(future.get());  // its own thread could not be joined
    EXPECT_TRUE(rt->stopping());
}

TEST(Runtime, GlobalRuntimeStartsOnceWithTheFirstSizes) {
    EXPECT_TRUE(Runtime::start(3, 5));
    EXPECT_FALSE(Runtime::start(2, 2));
    EXPECT_EQ(Runtime::global().worker_count(), 3U);
    EXPECT_EQ(Runtime::global().blocking_count(), 5U);
    std::promise<void> ran;
    auto done = ran.get_future();
    EXPECT_TRUE(Runtime::global().spawn([&] { ran.set_value(); }));
    EXPECT_TRUE(ready(done));
}

TEST(SleepUnlessStopped, SleepsFullyOrReturnsAtTheStop) {
    std::stop_source never;
    auto start = Clock::now();
    EXPECT_TRUE(sleep_unless_stopped(30ms, never.get_token()));
    EXPECT_GE(Clock::now() - start, 30ms);

    std::stop_source stop;
    auto stopper = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    // Only the stop can end a sleep of ten minutes within the test.
    EXPECT_FALSE(sleep_unless_stopped(600s, stop.get_token()));
    EXPECT_FALSE(sleep_unless_stopped(600s, stop.get_token()));  // already stopped
}

}  // namespace
}  // namespace qn::base
