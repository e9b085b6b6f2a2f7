/*
 * Checks the registry that lets one call cancel a job running elsewhere. Registering a key returns
 * a run number and a stop token; abort stops the token of the key's current run, and a new
 * registration under the same key stops the run before it. The number lets an older job end
 * without taking out the entry of a newer one, which AbortScope does by itself when it goes out of
 * scope. The last tests cover stop callbacks that call back in and registration from several
 * threads.
 */
#include "app/dispatch/abort.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;

TEST(Aborts, RunNumbersComeFromOneCounterAcrossKeys) {
    Aborts aborts;
    EXPECT_EQ(aborts.register_run("a").run, 1U);
    EXPECT_EQ(aborts.register_run("b").run, 2U);
    EXPECT_EQ(aborts.register_run("a").run, 3U);
    aborts.remove("a");
    EXPECT_EQ(aborts.register_run("a").run, 4U);  // never reused
}

// Aborting an unknown key returns false and leaves no trace: the run registered under it
// afterwards starts with a live token.
TEST(Aborts, AbortCancelsAndKeepsTheEntryUntilTheJobEnds) {
    Aborts aborts;
    EXPECT_EQ(abort_job(aborts, {"never"}).value(), base::json::Value(false));
    EXPECT_FALSE(aborts.is_cancelled("never"));
    EXPECT_FALSE(aborts.register_run("never").token.stop_requested());

    AbortRun job = aborts.register_run("job");
    EXPECT_FALSE(aborts.is_cancelled("job"));
    EXPECT_EQ(abort_job(aborts, {"job"}).value(), base::json::Value(true));
    EXPECT_TRUE(job.token.stop_requested());
    EXPECT_TRUE(aborts.is_cancelled("job"));
    // Still true: the answer tells whether an entry exists, not whether this call was the first to
    // cancel it.
    EXPECT_EQ(abort_job(aborts, {"job"}).value(), base::json::Value(true));

    aborts.release_own("job", job.run);
    EXPECT_FALSE(aborts.is_cancelled("job"));  // gone, though it was cancelled
    EXPECT_EQ(abort_job(aborts, {"job"}).value(), base::json::Value(false));
}

TEST(Aborts, NewerRunCancelsTheOlderAndOnlyRemoveTakesItOut) {
    struct Case {
        const char* name;
        void (*end_older)(Aborts&, std::uint64_t older_run);
        bool newer_left;
    };
    const Case cases[] = {
        {"release own", [](Aborts& a, std::uint64_t run) { a.release_own("k", run); }, true},
        {"remove", [](Aborts& a, std::uint64_t) { a.remove("k"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aborts aborts;
        AbortRun older = aborts.register_run("k");
        AbortRun newer = aborts.register_run("k");
        EXPECT_TRUE(older.token.stop_requested());
        EXPECT_FALSE(newer.token.stop_requested());
        EXPECT_FALSE(aborts.is_cancelled("k"));  // the entry is the newer run's
        c.end_older(aborts, older.run);
        // abort serves as the probe: it returns whether an entry was left and, if so, cancels it.
        // After remove it finds nothing and the newer token stays unstopped, so remove drops an
        // entry without cancelling its run.
        EXPECT_EQ(aborts.abort("k"), c.newer_left);
        EXPECT_EQ(newer.token.stop_requested(), c.newer_left);
    }
}

TEST(Aborts, EmptyKeyIsAnOrdinaryKey) {
    Aborts aborts;
    AbortRun run = aborts.register_run("");
    EXPECT_TRUE(aborts.abort(""));
    EXPECT_TRUE(run.token.stop_requested());
    EXPECT_FALSE(aborts.abort(" "));
}

// Work often reacts to the stop through a callback that ends the job and
// takes its entry out; that runs inside the cancelling call.
TEST(Aborts, StopCallbacksMayCallBackIntoTheRegistry) {
    // Shared and detached, so that a deadlock fails the test instead of
    // hanging it.
    auto aborts = std::make_shared<Aborts>();
    auto result = std::make_shared<std::promise<bool>>();
    auto outcome = result->get_future();
    std::thread([aborts, result] {
        AbortRun first = aborts->register_run("k");
        std::stop_callback on_abort(first.token, [&] { aborts->release_own("k", first.run); });
        aborts->abort("k");
        bool gone_after_abort = !aborts->abort("k");

        AbortRun second = aborts->register_run("k");
        std::stop_callback on_replace(second.token, [&] { aborts->remove("k"); });
        // The third run's entry has to be in place before the second is stopped. In the other
        // order the callback would remove the second's entry, the third's would go in afterwards,
        // and the last abort would return true.
        aborts->register_run("k");  // replaces second; its callback removes the third
        result->set_value(gone_after_abort && !aborts->abort("k"));
    }).detach();
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready) << "deadlock on the registry lock";
    EXPECT_TRUE(outcome.get());
}

TEST(Aborts, ScopeReleasesOnlyItsOwnRun) {
    Aborts aborts;
    std::stop_token outer_token;
    {
        AbortScope outer(aborts, "k");
        outer_token = outer.token();
        {
            AbortScope inner(aborts, "k");
            EXPECT_TRUE(outer_token.stop_requested());
        }
        EXPECT_FALSE(aborts.abort("k"));  // inner took its own entry out
        aborts.register_run("k");
    }
    EXPECT_TRUE(aborts.abort("k"));  // outer left the newer run alone
}

TEST(Aborts, ConcurrentRegistrationsGetDistinctRunsAndOneLiveTokenPerKey) {
    Aborts aborts;
    constexpr int threads = 8;
    constexpr int rounds = 500;
    std::mutex mutex;
    std::vector<AbortRun> runs;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::vector<AbortRun> mine;
            for (int i = 0; i < rounds; ++i) {
                mine.push_back(aborts.register_run(i % 2 == 0 ? "shared" : "own" + std::to_string(t)));
                aborts.is_cancelled("shared");
            }
            // Guards the collecting vector alone; the registry is called without it and has to do
            // its own locking.
            std::lock_guard lock(mutex);
            runs.insert(runs.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
    std::set<std::uint64_t> numbers;
    for (const AbortRun& r : runs) {
        numbers.insert(r.run);
    }
    ASSERT_EQ(numbers.size(), runs.size());
    EXPECT_EQ(*numbers.begin(), 1U);
    // Distinct numbers, the lowest 1 and the highest equal to the count, leave no gaps: 8 threads
    // with 500 rounds give 4000 runs, numbered 1 to 4000.
    EXPECT_EQ(*numbers.rbegin(), runs.size());
    // Every replaced run was cancelled: one live token per key is left.
    auto live = std::count_if(runs.begin(), runs.end(), [](const AbortRun& r) { return !r.token.stop_requested(); });
    // The last run under shared and the last under each thread's own key stay live: 8 + 1 = 9.
    EXPECT_EQ(live, threads + 1);
}

}  // namespace
}  // namespace qn::app
