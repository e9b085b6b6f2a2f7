/*
 * Checks the registry that holds the answers of long runs under a key until somebody takes them.
 * Begin registers a run and returns its number, finish stores an answer under that number, and
 * peek, list, take or a claim read it back. Most tests use a fixture whose clock and timers move
 * by hand, so limits of many minutes and the steps of a waiting claim are checked without real
 * delay. The last two use a default-built registry with real threads, one of them to see that
 * waiting claims leave the runtime's workers free.
 */
#include "app/dispatch/jobs.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

namespace qn::app::jobs_test {
namespace {

using namespace std::chrono_literals;
using Value = base::json::Value;
using Instant = std::chrono::steady_clock::time_point;

// Stands for a missing entry whatever the cause: taken, pruned, removed or never registered.
const Value not_found = job_error_json("прогон не найден: ответ уже забрали или он устарел");
// Kept apart from not_found: here the entry is still registered but the claim has stopped waiting.
const Value timed_out = job_error_json("ответ не пришёл вовремя");

// A clock the test moves by hand.
class FakeClock {
public:
    // Two separate readings: the steady one gives ages and deadlines, the unix one gives
    // started_ms. Both functions refer back to this object, so it has to outlive the registry that
    // uses them.
    JobsClock clock() {
        return {[this] { return now(); }, [this] { return unix_ms.load(); }};
    }
    Instant now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Takes negative steps too, which one test uses to put the clock before a stamp. unix_ms does
    // not move with it.
    void advance(std::chrono::steady_clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    std::atomic<std::uint64_t> unix_ms{1'700'000'000'000};

private:
    mutable std::mutex mutex_;
    // Starts well above zero, at 3,600,000 s, so stepping back 5000 s still gives a positive
    // reading.
    Instant now_{std::chrono::hours(1000)};
};

// Timers the test fires by hand, one step at a time.
class ManualTimers {
public:
    ClaimScheduler scheduler() {
        // Records the delay and the task, then reports whether a timer was set. With accept false
        // the claim is told that none was.
        return [this](std::chrono::milliseconds delay, base::Task task) {
            delays.push_back(delay);
            queue.push_back(std::move(task));
            return accept;
        };
    }
    // Runs the earliest queued task, or returns false when nothing is scheduled; tests use that to
    // show that a claim has stopped.
    bool fire() {
        if (queue.empty()) {
            return false;
        }
        auto task = std::move(queue.front());
        // Removed before it runs, because a task that finds no answer schedules its successor on
        // this same queue.
        queue.pop_front();
        task();
        return true;
    }
    std::deque<base::Task> queue;
    // Not shortened when a task fires, so it holds every delay asked for.
    std::vector<std::chrono::milliseconds> delays;
    bool accept = true;
};

// Collects the replies of one claim.
struct Replies {
    // A list rather than a single value, so a second reply to the same claim would show as a wrong
    // size.
    std::vector<JsonReply> got;
    std::function<void(JsonReply)> sink() {
        return [this](JsonReply reply) { got.push_back(std::move(reply)); };
    }
};

class JobsTest : public ::testing::Test {
protected:
    FakeClock time;
    // Declared after time because it is built from that clock; members are initialised in
    // declaration order.
    Jobs jobs{time.clock()};
    ManualTimers timers;

    // A claim on an answered or missing key replies before this returns. One on a pending key
    // leaves a task in timers.
    Replies claim(const std::string& key) {
        Replies replies;
        job_claim(jobs, {key}, replies.sink(), timers.scheduler());
        return replies;
    }
    // Built on peek, which neither takes nor prunes, so asking does not disturb the entry.
    bool exists(const std::string& key) { return jobs.peek(key).state != JobState::not_found; }
};

TEST_F(JobsTest, BlankKeysRegisterNothing) {
    // Blank includes Unicode spaces: the no-break, ideographic and em spaces count as well as the
    // ASCII ones.
    for (std::string key : {"", " ", "\t\n ", "\u00a0", "\u3000\u2003"}) {
        SCOPED_TRACE(key);
        // Run numbers start at 1, so 0 is free to mean that nothing was registered.
        EXPECT_EQ(jobs.begin(key, "j", "chat", ""), 0U);
        EXPECT_TRUE(jobs.list().empty());
        Replies replies = claim(key);
        ASSERT_EQ(replies.got.size(), 1U);
        EXPECT_EQ(replies.got[0], std::unexpected(not_found));
    }
    // A key with blanks around text is kept exactly as given.
    EXPECT_EQ(jobs.begin(" a ", "j", "chat", ""), 1U);
    EXPECT_TRUE(exists(" a "));
    EXPECT_FALSE(exists("a"));
}

TEST_F(JobsTest, NewerRunSupersedesOlderAndRunsRestartOnceTheEntryIsGone) {
    EXPECT_EQ(jobs.begin("k", "j1", "gen", "p"), 1U);
    jobs.finish("k", 1, Value("first"));
    EXPECT_EQ(jobs.begin("k", "j2", "gen", "p"), 2U);  // replaces the answered entry too
    EXPECT_EQ(jobs.peek("k").state, JobState::pending);
    // Run 2 holds the key now, so an answer carrying number 1 is dropped instead of landing in the
    // newer run.
    jobs.finish("k", 1, Value("late answer of run 1"));
    EXPECT_EQ(jobs.peek("k").state, JobState::pending);
    jobs.finish("k", 2, Value("second"));

    Replies replies = claim("k");
    ASSERT_EQ(replies.got.size(), 1U);
    EXPECT_EQ(replies.got[0], JsonReply(Value("second")));

    // The claim took the entry and its count went with it, so numbering starts at 1 again.
    // Removing the entry below has the same effect.
    EXPECT_EQ(jobs.begin("k", "j3", "gen", "p"), 1U);
    jobs.remove("k");
    EXPECT_EQ(jobs.begin("k", "j4", "gen", "p"), 1U);
}

TEST_F(JobsTest, TakeAndPeekOutcomes) {
    const Value object = Value::parse(R"({"code":"net:timeout","message":"m","retry_after_seconds":5})");
    struct Case {
        const char* name;
        std::optional<JobAnswer> answer;  // nullopt: still running
        // A bare null stands for still running or no entry. An answer is wrapped, so a null answer
        // shows as {"ok":null} and can be told apart.
        Value peek;
        std::optional<JsonReply> claimed;  // nullopt: the claim keeps waiting
    };
    const Case cases[] = {
        {"ok", JobAnswer(Value{1, 2}), Value::parse(R"({"ok":[1,2]})"), JsonReply(Value{1, 2})},
        {"null ok", JobAnswer(Value(nullptr)), Value::parse(R"({"ok":null})"), JsonReply(Value(nullptr))},
        {"error object", JobAnswer(std::unexpect, object), Value{{"err", object}}, JsonReply(std::unexpect, object)},
        {"error text", JobAnswer(std::unexpect, Value("boom")), Value::parse(R"({"err":"boom"})"),
         JsonReply(std::unexpect, Value("boom"))},
        {"pending", std::nullopt, Value(nullptr), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name serves as the key, so an entry left pending by one case can't affect
        // another.
        std::uint64_t run = jobs.begin(c.name, "j", "agg", "p");
        if (c.answer) {
            jobs.finish(c.name, run, *c.answer);
        }
        // Peeking twice shows the same and leaves the entry for the claim.
        EXPECT_EQ(job_peek(jobs, {c.name}).value(), c.peek);
        EXPECT_EQ(job_peek(jobs, {c.name}).value(), c.peek);
        Replies replies = claim(c.name);
        if (!c.claimed) {
            EXPECT_TRUE(replies.got.empty());
            EXPECT_TRUE(exists(c.name));
            // Still waiting, so the checks for a taken entry below don't apply.
            continue;
        }
        ASSERT_EQ(replies.got.size(), 1U);
        EXPECT_EQ(replies.got[0], *c.claimed);
        // Taken: gone for peek and for a second claim.
        EXPECT_EQ(job_peek(jobs, {c.name}).value(), Value(nullptr));
        Replies again = claim(c.name);
        ASSERT_EQ(again.got.size(), 1U);
        EXPECT_EQ(again.got[0], std::unexpected(not_found));
    }
    EXPECT_EQ(job_peek(jobs, {"never"}).value(), Value(nullptr));
}

TEST_F(JobsTest, LifetimesEndStrictlyAfterTheirLimit) {
    struct Case {
        const char* name;
        bool answered;
        std::chrono::steady_clock::duration age;  // since registration or answer
        bool kept;
    };
    const Case cases[] = {
        {"pending at 900 s", false, 900s, true},
        {"pending just over 900 s", false, 900s + 1ns, false},
        {"answered at 1800 s", true, 1800s, true},
        {"answered just over 1800 s", true, 1800s + 1ns, false},
        {"answered past 900 s", true, 901s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case, while the clock is shared and keeps running forward.
        Jobs fresh(time.clock());
        std::uint64_t run = fresh.begin("k", "j", "chat", "");
        // The answer restarts the count: it comes late, after 800 s.
        if (c.answered) {
            // With this delay the answered case at its limit is 800 + 1800 = 2600 s past
            // registration and still kept, so age is counted from the answer.
            time.advance(800s);
            fresh.finish("k", run, Value(true));
        }
        time.advance(c.age);
        // Age alone removes nothing; this call prunes, and what it returns shows what survived.
        EXPECT_EQ(fresh.list().size(), c.kept ? 1U : 0U);
    }
}

TEST_F(JobsTest, ClockReadingBeforeTheStampCountsAsNoAge) {
    jobs.begin("k", "j", "chat", "");
    // The stamp now lies 5000 s ahead of the clock. The negative age must count as zero and not as
    // past a limit.
    time.advance(-5000s);
    EXPECT_EQ(jobs.list().size(), 1U);
}

TEST_F(JobsTest, OnlyRegistrationAndListingPrune) {
    std::uint64_t run = jobs.begin("old", "j", "chat", "");
    time.advance(901s);
    // Stale but not pruned yet: its answer still lands and can be taken.
    jobs.finish("old", run, Value("late"));
    EXPECT_EQ(jobs.peek("old").state, JobState::ok);
    jobs.begin("old2", "j", "chat", "");
    // old was answered and old2 registered at 901 s. Both are now 1801 s old, past the answered
    // limit of 1800 s and the pending limit of 900 s, so the next begin drops them.
    time.advance(1801s);
    jobs.begin("other", "j", "chat", "");
    EXPECT_FALSE(exists("old"));
    EXPECT_FALSE(exists("old2"));
}

TEST_F(JobsTest, CapEvictsTheEarliestRegistrationWhenAllAreFresh) {
    // All at one instant: registration order decides.
    for (int i = 0; i < 33; ++i) {
        jobs.begin("k" + std::to_string(i), "j", "gen", "p");
    }
    // The cap is 32, and begin prunes before it adds, so 33 entries stand until this call removes
    // one.
    auto left = jobs.list();
    EXPECT_EQ(left.size(), 32U);
    EXPECT_FALSE(exists("k0"));
    EXPECT_TRUE(exists("k1"));
    EXPECT_TRUE(exists("k32"));
}

TEST_F(JobsTest, CapEvictsAnsweredEntriesBeforeRunsStillWorking) {
    for (int i = 0; i < 32; ++i) {
        jobs.begin("run" + std::to_string(i), "j", "gen", "p");
        // Spaces the runs one second apart, so age decides among them and run0 is the oldest.
        time.advance(1s);
    }
    // Answered later than every pending run was registered.
    jobs.finish("run20", 1, Value(20));
    // Answered at the same clock reading as run20, so both have equal age and the order of
    // eviction between them has to come from somewhere other than the clock.
    jobs.finish("run30", 1, Value(30));
    time.advance(1s);
    // Registration prunes before it adds, so each listing below sees 33.
    jobs.begin("extra1", "j", "gen", "p");
    EXPECT_EQ(jobs.list().size(), 32U);  // the older answered one goes
    // run0 is older by registration, yet an answered entry goes first, since evicting a pending
    // run would lose an answer still to come.
    EXPECT_FALSE(exists("run20"));
    EXPECT_TRUE(exists("run30"));
    EXPECT_TRUE(exists("run0"));
    jobs.begin("extra2", "j", "gen", "p");
    jobs.list();  // then the other answered one
    EXPECT_FALSE(exists("run30"));
    EXPECT_TRUE(exists("run0"));
    jobs.begin("extra3", "j", "gen", "p");
    jobs.list();  // none answered: the oldest pending
    EXPECT_FALSE(exists("run0"));
    EXPECT_TRUE(exists("run1"));
    EXPECT_EQ(jobs.list().size(), 32U);
}

TEST_F(JobsTest, PendingListsSummariesInTheirFieldOrder) {
    EXPECT_EQ(base::json::write(job_pending(jobs).value()), "[]");
    time.unix_ms = 1234;
    std::uint64_t run = jobs.begin("k", "job-1", "chat", "");
    // Compared as text because the order of the fields is part of what is checked; started_ms is
    // the unix reading at registration.
    EXPECT_EQ(base::json::write(job_pending(jobs).value()),
              R"([{"key":"k","job":"job-1","kind":"chat","done":false,"page":"","started_ms":1234,"expired":false}])");
    jobs.finish("k", run, Value(1));
    // Answered entries stay in the list until they are taken, removed or pruned.
    EXPECT_EQ(jobs.list().at(0).done, true);
}

TEST_F(JobsTest, RestoredAndExpiredPaidJobs) {
    time.unix_ms = 9'999;
    // The last argument is the original start time and ends up in started_ms, instead of the
    // clock's 9999.
    EXPECT_EQ(jobs.restore("paid", "job-a", 42), 1U);
    // Restoring under a key in use replaces the entry like a new registration does: run 2, with
    // start time 43.
    EXPECT_EQ(jobs.restore("paid", "job-a", 43), 2U);
    EXPECT_EQ(jobs.restore("  ", "job-a", 43), 0U);
    jobs.begin("old", "x", "chat", "");
    jobs.mark_expired("old", "job-b", 7);  // replaces whatever was there

    auto summaries = jobs.list();
    ASSERT_EQ(summaries.size(), 2U);
    for (const JobSummary& s : summaries) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(s.kind, "agg");
        EXPECT_EQ(s.page, "restored");
        // An expired entry counts as done because it already carries an answer, the error that the
        // claim below receives at once.
        EXPECT_EQ(s.done, s.key == "old");
        EXPECT_EQ(s.expired, s.key == "old");
        EXPECT_EQ(s.started_ms, s.key == "old" ? 7U : 43U);
    }
    Replies replies = claim("old");
    ASSERT_EQ(replies.got.size(), 1U);
    EXPECT_EQ(base::json::write(replies.got[0].error()),
              R"({"code":410,"message":"gen:expired","retry_after_seconds":0})");
    // An expired entry is registered as run 1, so a new run under it is 2.
    jobs.mark_expired("old", "job-b", 7);
    EXPECT_EQ(jobs.begin("old", "job-c", "agg", "p"), 2U);
}

TEST_F(JobsTest, AckRemovesTheEntryAndAlwaysClearsTheWaitingFile) {
    std::vector<std::string> cleared;
    // The key arrives as a view, so a copy is stored for the comparison at the end.
    WaitingRemove waiting = [&](std::string_view key) { cleared.emplace_back(key); };
    jobs.begin("k", "j", "agg", "p");
    EXPECT_TRUE(job_ack(jobs, {"k"}, waiting).has_value());
    EXPECT_FALSE(exists("k"));
    // Acknowledging an unknown key succeeds and still calls the hook, so a waiting file can be
    // cleared when its entry is already gone.
    EXPECT_TRUE(job_ack(jobs, {"absent"}, waiting).has_value());
    EXPECT_EQ(cleared, (std::vector<std::string>{"k", "absent"}));
    // The hook may be null, in which case only the registry is changed.
    EXPECT_TRUE(job_ack(jobs, {"k"}, nullptr).has_value());
}

TEST_F(JobsTest, ClaimWaitsOnTimersUntilTheAnswerComes) {
    std::uint64_t run = jobs.begin("k", "j", "chat", "");
    Replies replies = claim("k");
    EXPECT_TRUE(replies.got.empty());
    // Each firing finds the run still pending and queues one more check.
    ASSERT_TRUE(timers.fire());
    ASSERT_TRUE(timers.fire());
    EXPECT_TRUE(replies.got.empty());
    jobs.finish("k", run, Value("done"));
    ASSERT_TRUE(timers.fire());
    ASSERT_EQ(replies.got.size(), 1U);
    EXPECT_EQ(replies.got[0], JsonReply(Value("done")));
    EXPECT_FALSE(timers.fire());  // nothing left scheduled
    // Three waits in all: one set by the claim itself and one by each of the first two firings.
    // The third found the answer and set none.
    EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>(3, 200ms)));
}

TEST_F(JobsTest, ClaimOutcomesWhileWaiting) {
    struct Case {
        const char* name;
        std::function<void(Jobs&, FakeClock&)> meanwhile;
        JsonReply expected;
    };
    // At exactly 900 s the claim has reached its deadline while the entry is not yet past its own
    // limit, so the first case is a time-out. One millisecond later a listing prunes it, and the
    // claim reports it as not found.
    const Case cases[] = {
        {"no answer by the deadline", [](Jobs&, FakeClock& t) { t.advance(900s); },
         JsonReply(std::unexpect, timed_out)},
        // Pruned before its deadline: it is gone, which is not a time-out.
        {"pruned while waiting",
         [](Jobs& j, FakeClock& t) {
             t.advance(900s + 1ms);
             j.list();
         },
         JsonReply(std::unexpect, not_found)},
        {"acknowledged while waiting", [](Jobs& j, FakeClock&) { j.remove("k"); },
         JsonReply(std::unexpect, not_found)},
        {"superseded and the newer run answers",
         [](Jobs& j, FakeClock&) {
             // The claim follows the key and not the run it first saw: the answer for run 1 is
             // dropped and the one for run 2 is delivered.
             std::uint64_t newer = j.begin("k", "j", "chat", "");
             j.finish("k", 1, Value("old"));
             j.finish("k", newer, Value("new"));
         },
         JsonReply(Value("new"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jobs fresh(time.clock());
        ManualTimers manual;
        fresh.begin("k", "j", "chat", "");
        Replies replies;
        job_claim(fresh, {"k"}, replies.sink(), manual.scheduler());
        // Shows that the claim was really waiting: this check finds nothing and queues the next,
        // which then sees what happened in between.
        ASSERT_TRUE(manual.fire());
        c.meanwhile(fresh, time);
        ASSERT_TRUE(manual.fire());
        ASSERT_EQ(replies.got.size(), 1U);
        EXPECT_EQ(replies.got[0], c.expected);
        EXPECT_FALSE(manual.fire());
    }
}

// Without a timer nothing would ever wake the claim, so it has to reply at once instead of leaving
// the caller without an answer.
TEST_F(JobsTest, ClaimAnswersOnceWhenNoTimerCanBeSet) {
    jobs.begin("k", "j", "chat", "");
    timers.accept = false;
    Replies replies = claim("k");
    ASSERT_EQ(replies.got.size(), 1U);
    EXPECT_EQ(replies.got[0], std::unexpected(timed_out));
}

// Claims on the process runtime's timers resolve when answers arrive later
// from other threads, and no claim occupies a worker while it waits.
TEST(JobsRuntime, ClaimsResolveWhenAnswersArriveLater) {
    Jobs jobs;
    constexpr int count = 24;  // more than there are workers
    std::vector<std::uint64_t> runs;
    // Sized once and not resized later, so the pointers into it that the callbacks hold stay
    // valid.
    std::vector<std::promise<JsonReply>> promises(count);
    std::vector<std::future<JsonReply>> futures;
    for (int i = 0; i < count; ++i) {
        runs.push_back(jobs.begin("k" + std::to_string(i), "j", "chat", ""));
        futures.push_back(promises[static_cast<std::size_t>(i)].get_future());
    }
    for (int i = 0; i < count; ++i) {
        auto* promise = &promises[static_cast<std::size_t>(i)];
        // set_value throws on a second call, so each claim may reply only once.
        job_claim(jobs, {"k" + std::to_string(i)}, [promise](JsonReply r) { promise->set_value(std::move(r)); });
    }
    // Longer than one 200 ms wait, so the claims are already sitting on timers when the next step
    // looks for a free worker.
    std::this_thread::sleep_for(300ms);
    std::promise<void> worker_free;
    auto free_future = worker_free.get_future();
    // Claims that blocked while waiting would hold every worker, as there are more claims than
    // workers, and this task would not run within the 2 s below.
    ASSERT_TRUE(base::Runtime::global().spawn([&] { worker_free.set_value(); }));
    EXPECT_EQ(free_future.wait_for(2s), std::future_status::ready);

    std::thread answerer([&] {
        for (int i = 0; i < count; ++i) {
            jobs.finish("k" + std::to_string(i), runs[static_cast<std::size_t>(i)], Value(i));
        }
    });
    answerer.join();
    for (int i = 0; i < count; ++i) {
        auto& future = futures[static_cast<std::size_t>(i)];
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << i;
        EXPECT_EQ(future.get(), JsonReply(Value(i)));
    }
}

TEST(JobsConcurrency, NoAnswerIsLostOrMisattributed) {
    Jobs jobs;
    constexpr int threads = 12;
    constexpr int rounds = 400;
    // Worker threads add to a counter, and the test checks it once they have all been joined.
    std::atomic<int> mismatches{0};
    std::atomic<bool> stop_listing{false};
    // Lists without pause, so pruning keeps running against the registrations, answers and takes
    // of the workers.
    std::thread lister([&] {
        while (!stop_listing) {
            if (jobs.list().size() > Jobs::max_entries) {
                ++mismatches;
            }
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::string own = "own" + std::to_string(t);
            for (int i = 0; i < rounds; ++i) {
                std::uint64_t run = jobs.begin(own, "j", "gen", "p");
                jobs.finish(own, run, Value(i));
                JobOutcome outcome = jobs.take(own);
                // No other thread uses this key and each round takes its entry, so the run number
                // has to be 1 every time and the value the one just stored.
                if (outcome.state != JobState::ok || outcome.value != Value(i) || run != 1) {
                    ++mismatches;
                }
                // This entry is not taken, so its run number keeps growing across all threads, and
                // an answer that comes after a newer registration is dropped. The final number is
                // 12 * 400 = 4800, which is also the answer that must remain.
                std::uint64_t shared_run = jobs.begin("shared", "j", "gen", "p");
                jobs.finish("shared", shared_run, Value(shared_run));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    // Set after the workers are joined, so listing goes on for as long as they run.
    stop_listing = true;
    lister.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The last registration's answer is the one kept under the shared key.
    EXPECT_EQ(job_peek(jobs, {"shared"}).value(), (Value{{"ok", threads * rounds}}));
}

}  // namespace
}  // namespace qn::app::jobs_test
