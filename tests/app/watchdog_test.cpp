/*
 * Checks hang detection on made-up time: lists of tick times are fed to HangMonitor while FakeMain
 * plays the main thread, its queue run only on demand. A heartbeat travels from tick through the
 * poster into that queue and counts as answered once the queue is run. Harness puts the same queue
 * behind the hooks of run_hang_watchdog, whose sleep moves the clocks, so the thread body runs to
 * its end on the test's own thread. Stall counters and the crash stage outlive a single test, so
 * tests that check them set them first. Other tests cover the report text and the selftest switch.
 */
#include "app/lifecycle/watchdog.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/dispatch/current_command.h"
#include "app/dispatch/jobs.h"
#include "support/crash.h"

namespace qn::app {
namespace {

// The main thread as the watchdog sees it: a queue that runs only when told.
struct FakeMain {
    std::deque<std::function<void()>> queue;
    std::size_t posts = 0;
    // High-water mark of the queue. It stays at 1 in the timeline cases, which shows that no
    // second heartbeat is posted while one is still waiting.
    std::size_t most_queued = 0;
    bool refuse = false;

    MainPoster poster() {
        return [this](std::function<void()> fn) {
            if (refuse) return false;
            queue.push_back(std::move(fn));
            ++posts;
            most_queued = std::max(most_queued, queue.size());
            return true;
        };
    }
    void run_all() {
        while (!queue.empty()) {
            auto fn = std::move(queue.front());
            queue.pop_front();
            fn();
        }
    }
};

struct Freeze {
    std::uint64_t from;
    std::uint64_t to;  // exclusive
};

// Both ends are included: every(1000, 3000) gives 1000, 2000 and 3000. A Freeze leaves its end
// out, so a tick exactly at its end is answered.
std::vector<std::uint64_t> every(std::uint64_t from, std::uint64_t to, std::uint64_t step = 1000) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t t = from; t <= to; t += step) out.push_back(t);
    return out;
}

std::vector<std::uint64_t> concat(std::initializer_list<std::vector<std::uint64_t>> parts) {
    std::vector<std::uint64_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Outcome {
    std::vector<std::uint64_t> reports;  // elapsed ms of each report
    std::size_t most_queued = 0;
};

// Before each tick the main thread catches up on its queue unless frozen then.
Outcome simulate(const std::vector<std::uint64_t>& ticks, const std::vector<Freeze>& freezes, bool focused) {
    FakeMain main;
    HangMonitor monitor(main.poster(), 0);
    Outcome run;
    for (std::uint64_t t : ticks) {
        const bool frozen = std::any_of(freezes.begin(), freezes.end(), [t](const Freeze& f) { return t >= f.from && t < f.to; });
        if (!frozen) main.run_all();
        const auto step = monitor.tick(t, focused);
        EXPECT_FALSE(step.stop);
        if (step.hang_ms) run.reports.push_back(*step.hang_ms);
    }
    run.most_queued = main.most_queued;
    return run;
}

struct TimelineCase {
    const char* name;
    std::vector<std::uint64_t> ticks;
    std::vector<Freeze> freezes;
    bool focused;
    std::size_t reports;
    std::size_t most_queued;
};

TEST(HangMonitor, ReportsEachFocusedFreezeOfMoreThanTenSecondsOnce) {
    // A heartbeat caught by the freeze from 10500 to 22500 was posted at 10000 or 11000, so it
    // passes 10000 ms at the tick of 21000 or 22000, still inside the freeze. With the end at
    // 19500 the main thread answers before the tick of 20000, and nothing gets that old. In the
    // suspend, the jump from 5000 to 305000 makes the monitor forget the heartbeat instead of
    // calling it 300 s late. In the stale case the answer run at 9000 belongs to a heartbeat from
    // before the gap, and the freeze that follows must still be reported.
    const TimelineCase cases[] = {
        {"responsive", every(1000, 60000), {}, true, 0, 1},
        {"12 s freeze, focused", every(1000, 60000), {{10500, 22500}}, true, 1, 1},
        {"12 s freeze, unfocused", every(1000, 60000), {{10500, 22500}}, false, 0, 1},
        {"9 s freeze", every(1000, 60000), {{10500, 19500}}, true, 0, 1},
        {"a long freeze is one hang", every(1000, 120000), {{10500, 100500}}, true, 1, 1},
        {"two freezes with a responsive spell between", every(1000, 80000), {{5500, 20500}, {25500, 40500}}, true, 2, 1},
        {"two freezes with no answer between are one", every(1000, 80000), {{5500, 20500}, {20500, 40500}}, true, 1, 1},
        // The machine sleeps for minutes: main and watchdog stop together.
        {"suspend", concat({every(1000, 5000), every(305000, 330000)}), {{5500, 305500}}, true, 0, 1},
        // A stale answer of a forgotten heartbeat does not cover the next one.
        {"stale answer after a gap", concat({every(1000, 2000), every(9000, 30000)}), {{1500, 9000}, {9500, 40000}}, true,
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = simulate(c.ticks, c.freezes, c.focused);
        EXPECT_EQ(run.reports.size(), c.reports);
        for (std::uint64_t ms : run.reports) EXPECT_GT(ms, watchdog_hang_ms);
        EXPECT_EQ(run.most_queued, c.most_queued);
    }
}

TEST(HangMonitor, HangAndGapBoundaries) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> ticks;  // the main thread never answers
        std::optional<std::uint64_t> reported;
    };
    // Elapsed time runs from the heartbeat's posting, so 11000 - 1000 = 10000 is within the bound
    // and 11001 is the first hang. A gap of 5001 ms drops the heartbeat, and the tick that drops
    // it posts none: in the last case the next one leaves at 7000, and 17001 - 7000 = 10001. In
    // the case before it, 16000 - 7000 is only 9000.
    const Case cases[] = {
        // The heartbeat goes out on the first tick, at 1000.
        {"10000 ms unanswered is not yet a hang", every(1000, 11000), std::nullopt},
        {"10001 ms is", concat({every(1000, 11000), {11001}}), 10001},
        {"5000 ms between ticks keeps the heartbeat", {1000, 6000, 11000, 11001}, 10001},
        {"5001 ms between ticks forgets it", {1000, 6001, 7000, 11001, 16000}, std::nullopt},
        {"5001 ms forgets it and the next one counts", concat({{1000, 6001}, every(7000, 17000), {17001}}), 10001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMain main;
        HangMonitor monitor(main.poster(), 0);
        std::optional<std::uint64_t> reported;
        for (std::uint64_t t : c.ticks) {
            const auto step = monitor.tick(t, true);
            if (step.hang_ms) {
                EXPECT_FALSE(reported) << "second report at " << t;
                reported = step.hang_ms;
            }
        }
        EXPECT_EQ(reported, c.reported);
    }
}

// The end-to-end runs' shorter bound: a freeze past it is a hang, one within it is not.
TEST(HangMonitor, TakesAShorterBound) {
    for (const auto& [ticks, reported] : std::vector<std::pair<std::vector<std::uint64_t>, std::optional<std::uint64_t>>>{
             {every(1000, 3000), std::nullopt},
             {concat({every(1000, 3000), {3001}}), 2001},
         }) {
        FakeMain main;
        // The last argument replaces the ten-second bound and is compared just as strictly: 3000 -
        // 1000 = 2000 is within it, 3001 is past it.
        HangMonitor monitor(main.poster(), 0, {}, 2000);
        std::optional<std::uint64_t> seen;
        for (std::uint64_t t : ticks) {
            if (const auto step = monitor.tick(t, true); step.hang_ms) seen = step.hang_ms;
        }
        EXPECT_EQ(seen, reported);
    }
}

TEST(HangMonitor, TestBoundOnlyInWholeMillisecondsUnderAutomation) {
    const std::vector<std::string> automation = {"qn", "--automation"};
    const std::vector<std::string> plain = {"qn"};
    // Accepted values run from 1000 to 10000 with both ends included, and the whole string has to
    // be digits: a sign, a leading space or a unit rejects it. A number too large for 64 bits
    // gives no value either, instead of wrapping into the range. Without --automation even 2000 is
    // ignored.
    struct Case {
        const std::vector<std::string>* args;
        const char* value;
        std::optional<std::uint64_t> ms;
    } cases[] = {
        {&automation, "2000", 2000u},
        {&automation, "1000", 1000u},
        {&automation, "10000", 10000u},
        {&plain, "2000", std::nullopt},
        {&automation, nullptr, std::nullopt},
        {&automation, "", std::nullopt},
        {&automation, "999", std::nullopt},
        {&automation, "10001", std::nullopt},
        {&automation, "-2000", std::nullopt},
        {&automation, " 2000", std::nullopt},
        {&automation, "2000ms", std::nullopt},
        {&automation, "99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(test_hang_ms(*c.args, c.value), c.ms) << (c.value ? c.value : "(unset)");
}

TEST(HangMonitor, RefusedPostStops) {
    FakeMain main;
    main.refuse = true;
    HangMonitor monitor(main.poster(), 0);
    EXPECT_TRUE(monitor.tick(1000, true).stop);

    // A poster that throws counts as a refusal: tick catches the exception and asks to stop, since
    // an exception escaping from a thread's body would end the process.
    HangMonitor throwing([](std::function<void()>) -> bool { throw std::runtime_error("loop gone"); }, 0);
    EXPECT_TRUE(throwing.tick(1000, true).stop);
}

// Each heartbeat is timed from its posting to its run on the main thread;
// the longest wait and the hangs are kept until a reset.
TEST(HangMonitor, KeepsTheLongestHeartbeatWaitAndTheHangs) {
    FakeMain main;
    std::uint64_t now = 0;
    HangMonitor monitor(main.poster(), 0, [&] { return now; });
    // The counters outlive a monitor, so what earlier tests in the same process left there has to
    // be cleared first.
    reset_main_stalls();
    // Two ticks make one beat: the first posts, the second only takes the answer. If the second
    // posted as well, that heartbeat would also wait through the next 1000 ms, and the longest
    // wait would come out above the expected 320.
    const auto beat_after = [&](std::uint64_t wait_ms) {
        now += 1000;
        (void)monitor.tick(now, true);  // posts
        now += wait_ms;
        main.run_all();
        now += 1000;
        (void)monitor.tick(now, true);  // sees the answer
    };
    beat_after(30);
    beat_after(320);
    beat_after(5);
    EXPECT_EQ(main_stalls().longest_ms, 320u);
    EXPECT_EQ(main_stalls().hangs, 0u);
    // A freeze past ten seconds counts as a hang, once.
    now += 1000;
    (void)monitor.tick(now, true);
    // After twelve more ticks the heartbeat is 12000 ms old. It passes the bound at the eleventh,
    // and the twelfth is past it too, yet hangs must stay at 1.
    for (int i = 0; i < 12; ++i) {
        now += 1000;
        (void)monitor.tick(now, true);
    }
    main.run_all();
    EXPECT_EQ(main_stalls().hangs, 1u);
    EXPECT_GE(main_stalls().longest_ms, 12000u);
    reset_main_stalls();
    EXPECT_EQ(main_stalls().longest_ms, 0u);
    EXPECT_EQ(main_stalls().hangs, 0u);
}

TEST(HangReportParts, NamesWhatTheMainThreadWasDoing) {
    struct Case {
        const char* name;
        HangFacts facts;
        std::string parts;
    };
    // Ages are wall-clock differences in whole seconds, cut and not rounded: 50999 - 1000 = 49999
    // ms gives up=49s, and 50999 - 20500 = 30499 ms gives 30s ago. The waiting time stays in
    // milliseconds, 50999 - 38000 = 12999. When the clock stands before a start, as 50000 before
    // 60000, the difference is held at 0 instead of wrapping. Job kinds lose the dot and the
    // non-ASCII bytes, while the underscore and the bar stay.
    const Case cases[] = {
        {"nothing known", {std::nullopt, std::nullopt, std::nullopt, {}, 50000},
         "ipc=none (main thread was not inside an IPC command)"},
        {"everything",
         {1000, CommandNote{"hang_selftest", 38000}, SlowNote{"fs_scan", 450, 20500}, {"llm_chat", "gen.image"}, 50999},
         "up=49s; ipc=hang_selftest waiting=12999ms; last_long=fs_scan 450ms 30s ago; jobs=llm_chat,genimage"},
        {"clock went back",
         {60000, CommandNote{"a", 60000}, SlowNote{"b", 200, 70000}, {}, 50000},
         "up=0s; ipc=a waiting=0ms; last_long=b 200ms 0s ago"},
        {"only jobs", {std::nullopt, std::nullopt, std::nullopt, {"x|y", "\xD0\xB6ob"}, 0},
         "ipc=none (main thread was not inside an IPC command); jobs=x|y,ob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hang_report_parts(c.facts), c.parts);
    }

    HangFacts long_kind;
    long_kind.job_kinds = {std::string(80, 'k')};
    EXPECT_EQ(hang_report_parts(long_kind), "ipc=none (main thread was not inside an IPC command); jobs=" + std::string(64, 'k'));

    const HangReport report = make_hang_report(12999, HangFacts{}, "в работе");
    EXPECT_EQ(report.message, "main thread did not answer for 12 s\nipc=none (main thread was not inside an IPC command)");
    EXPECT_EQ(report.stage, "в работе");
}

// Drives the thread body on the test's thread: each tick advances both clocks
// by `step_ms`, and the main thread answers unless inside a freeze.
struct Harness {
    FakeMain main;
    std::uint64_t mono = 0;
    std::uint64_t wall = 1'700'000'000'000;
    std::uint64_t step_ms = 1000;
    std::vector<Freeze> freezes;
    std::size_t ticks_left = 0;
    std::atomic<bool> exiting{false};
    std::atomic<bool> focused{true};
    std::vector<std::string> events;
    std::vector<HangLogEntry> logs;
    std::vector<HangReport> crashes;
    std::optional<CommandNote> current;

    // The hooks capture this and the flags are passed by address, so the Harness has to stay in
    // place until run_hang_watchdog returns.
    WatchdogSetup setup() {
        WatchdogSetup s;
        s.post_to_main = main.poster();
        s.monotonic_ms = [this] { return mono; };
        s.wall_ms = [this] { return wall; };
        s.sleep = [this](std::chrono::milliseconds d) {
            EXPECT_EQ(d, std::chrono::milliseconds(1000));
            mono += step_ms;
            wall += step_ms;
            const bool frozen =
                std::any_of(freezes.begin(), freezes.end(), [this](const Freeze& f) { return mono >= f.from && mono < f.to; });
            if (!frozen) main.run_all();
            // Ends the run by setting exiting once the budget is used up. Zero is tested first,
            // because decrementing an unsigned zero would wrap and the loop would go on almost
            // without end.
            if (ticks_left == 0 || --ticks_left == 0) exiting = true;
            return true;
        };
        s.exiting = &exiting;
        s.focused = &focused;
        s.started_ms = wall;
        s.context.current_command = [this] { return current; };
        s.context.last_slow = [] { return std::optional<SlowNote>(); };
        s.context.running_jobs = [] { return std::vector<std::string>{"llm_chat"}; };
        s.sinks.action_log = [this](const HangLogEntry& e) {
            events.push_back("log");
            logs.push_back(e);
        };
        s.sinks.crash_record = [this](const HangReport& r) {
            events.push_back("crash");
            crashes.push_back(r);
        };
        s.sinks.flush = [this] { events.push_back("flush"); };
        return s;
    }
};

TEST(HangWatchdog, AFocusedSelftestFreezeIsReportedOnceWithItsCommand) {
    Harness h;
    h.ticks_left = 60;
    h.freezes = {{10500, 22500}};
    // Both clocks advance together, so this is the wall time at which the freeze begins, as if the
    // command had caused it.
    h.current = CommandNote{"hang_selftest", h.wall + 10500};
    support::set_crash_stage(support::stage_running);

    run_hang_watchdog(h.setup());

    ASSERT_EQ(h.crashes.size(), 1u);
    EXPECT_EQ(h.events, (std::vector<std::string>{"log", "crash", "flush"}));
    const HangLogEntry& log = h.logs.front();
    EXPECT_EQ(log.area, "app");
    EXPECT_EQ(log.kind, "error");
    EXPECT_EQ(log.name, "app.hang");
    EXPECT_EQ(log.detail, "ms=" + std::to_string(h.crashes.front().elapsed_ms));
    EXPECT_FALSE(log.ok);
    const HangReport& r = h.crashes.front();
    EXPECT_GT(r.elapsed_ms, watchdog_hang_ms);
    EXPECT_EQ(r.stage, "в работе");
    EXPECT_NE(r.parts.find("; ipc=hang_selftest waiting="), std::string::npos) << r.parts;
    EXPECT_TRUE(r.parts.starts_with("up=")) << r.parts;
    EXPECT_TRUE(r.parts.ends_with("; jobs=llm_chat")) << r.parts;
    EXPECT_TRUE(r.message.starts_with("main thread did not answer for ")) << r.message;
}

TEST(HangWatchdog, EndsOnExitOnRefusedPostAndSurvivesThrowingSinks) {
    {
        Harness h;
        h.exiting = true;
        h.ticks_left = 100;
        run_hang_watchdog(h.setup());
        EXPECT_EQ(h.mono, 0u) << "slept although exiting was set";
    }
    {
        Harness h;
        h.ticks_left = 100;
        h.main.refuse = true;
        run_hang_watchdog(h.setup());
        // The first sleep brings the clock to 1000, the refused post ends the loop there, and the
        // other 99 ticks are not used.
        EXPECT_EQ(h.mono, 1000u) << "went on after the main loop refused work";
    }
    {
        Harness h;
        h.ticks_left = 80;
        h.freezes = {{5500, 20500}, {25500, 40500}};
        auto s = h.setup();
        // The context lookup and the log sink both throw while a report is made. Each of the two
        // freezes must still reach the crash record, and 80 ticks of 1000 ms show that the loop
        // ran to its end.
        s.context.current_command = []() -> std::optional<CommandNote> { throw std::runtime_error("lock"); };
        s.sinks.action_log = [&h](const HangLogEntry&) {
            h.events.push_back("log");
            throw std::runtime_error("disk full");
        };
        run_hang_watchdog(s);
        EXPECT_EQ(h.crashes.size(), 2u);
        EXPECT_EQ(h.mono, 80000u);
    }
}

// A tick of ten minutes: a stop that waited for its end would not be back.
TEST(Watchdog, StopCutsTheTickShort) {
    // Here the watchdog is really started, and exiting stays false, so stop() alone has to end the
    // wait.
    std::atomic<bool> exiting{false};
    std::atomic<int> posts{0};
    WatchdogSetup s;
    s.exiting = &exiting;
    s.tick = std::chrono::minutes(10);
    s.post_to_main = [&posts](std::function<void()> fn) {
        ++posts;
        fn();
        return true;
    };
    const auto before = std::chrono::steady_clock::now();
    auto dog = start_watchdog(std::move(s));
    ASSERT_TRUE(watchdog_started_ms().has_value());
    dog->stop();
    // A minute leaves room for a slow machine and is still far below the ten-minute tick.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(1));
    EXPECT_EQ(posts.load(), 0);
}

TEST(HangWatchdog, LiveContextListsTheOpenDispatchAndOnlyUnansweredRuns) {
    Jobs jobs;
    const auto first = jobs.begin("a", "job-a", "llm.chat", "editor");
    jobs.begin("b", "job-b", "gen_image", "canvas");
    jobs.finish("a", first, JobAnswer(base::json::Value(1)));
    const HangContext context = live_hang_context(jobs);

    std::optional<CommandNote> inside;
    {
        // The lookup is made while the mark is in scope, as a report would be made while the
        // command still holds the main thread.
        CommandMark mark("hang_selftest", CommandClock::now());
        inside = context.current_command();
    }
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->name, "hang_selftest");
    EXPECT_GT(inside->started_ms, 0u);
    EXPECT_EQ(context.running_jobs(), std::vector<std::string>{"gen_image"});
}

TEST(HangSelftest, FreezeLengthAndSwitch) {
    struct Case {
        const char* env;
        std::optional<std::uint64_t> secs;
        std::optional<int> freeze;  // none: rejected
    };
    // The length falls back to 12 s, above the ten-second bound, and is capped at 30, so 100 gives
    // 30 while 0 is kept as it is. Only the exact text 1 in the variable turns the selftest on;
    // "true" or a trailing space leaves it off.
    const Case cases[] = {
        {"1", std::nullopt, 12}, {"1", 0, 0},     {"1", 5, 5},          {"1", 30, 30},
        {"1", 100, 30},          {nullptr, 5, {}}, {"true", 5, {}},      {"1 ", 5, {}},
        {"", std::nullopt, {}},  {"0", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " secs=" + (c.secs ? std::to_string(*c.secs) : "none"));
        const auto got = selftest_freeze({c.secs}, c.env);
        if (c.freeze) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->count(), *c.freeze);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, "selftest off");
        }
    }
}

}  // namespace
}  // namespace qn::app
