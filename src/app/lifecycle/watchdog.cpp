/*
 * Detects a main thread that has stopped answering and reports it. The watchdog thread calls
 * HangMonitor::tick once per wait; this posts one heartbeat at a time to the main thread and looks
 * for its stamp in a shared atomic cell on later ticks. An overdue heartbeat makes the step carry
 * its age, and write_report passes that on to the sinks with facts about commands and jobs. The
 * start time, longest stall and hang count are process-wide atomics, separate from any Watchdog
 * object.
 */
#include "app/lifecycle/watchdog.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "app/dispatch/current_command.h"
#include "app/dispatch/jobs.h"
#include "platform/main_thread.h"
#include "support/crash.h"

namespace qn::app {

namespace {

std::atomic<std::uint64_t> g_started_ms{0};  // 0: not started yet
std::atomic<std::uint64_t> g_longest_stall_ms{0};
std::atomic<std::uint64_t> g_hangs{0};

void note_stall(std::uint64_t ms) {
    std::uint64_t seen = g_longest_stall_ms.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
    // another thread has stored a value at least as large.
    while (seen < ms && !g_longest_stall_ms.compare_exchange_weak(seen, ms)) {
    }
}

// Clamped at 0, because an unsigned difference would wrap to a huge age if the wall clock had been
// set back.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

std::uint64_t steady_ms() {
    const auto d = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::uint64_t unix_ms() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool post_via_platform(std::function<void()> fn) {
    platform::run_on_main(std::move(fn));
    // This poster does not refuse, so only an injected one can end the monitor by returning false.
    return true;
}

// A context reader or sink that throws must not end the watchdog.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        // Gives the empty value of the result type: none, an empty list, false or 0. The void
        // sinks are wrapped in lambdas returning 0 because this line needs a type it can build.
        return {};
    }
}

template <class T>
std::optional<T> read_optional(const std::function<std::optional<T>()>& reader) {
    if (!reader) return std::nullopt;
    return guarded([&] { return reader(); });
}

HangFacts gather_facts(const WatchdogSetup& setup, std::uint64_t now_wall) {
    HangFacts facts;
    facts.watchdog_started_ms = setup.started_ms;
    facts.current = read_optional(setup.context.current_command);
    facts.last_slow = read_optional(setup.context.last_slow);
    if (setup.context.running_jobs) facts.job_kinds = guarded([&] { return setup.context.running_jobs(); });
    facts.now_ms = now_wall;
    return facts;
}

void write_report(const WatchdogSetup& setup, std::uint64_t elapsed_ms) {
    const HangSinks& sinks = setup.sinks;
    // Each sink has its own guard, so one that throws does not keep the next from running; flush
    // comes last, after both records were handed over.
    if (sinks.action_log) {
        guarded([&] {
            sinks.action_log(hang_log_entry(elapsed_ms));
            return 0;
        });
    }
    // The facts carry Unix times, so their ages need the wall clock, while elapsed_ms is a
    // difference of monotonic times. If the injected clock throws, t is 0 and the ages in the
    // report come out as 0.
    const std::uint64_t t = setup.wall_ms ? guarded([&] { return setup.wall_ms(); }) : unix_ms();
    const HangReport report = make_hang_report(elapsed_ms, gather_facts(setup, t), support::crash_stage());
    if (sinks.crash_record) {
        guarded([&] {
            sinks.crash_record(report);
            return 0;
        });
    }
    if (sinks.flush) {
        guarded([&] {
            sinks.flush();
            return 0;
        });
    }
}

}  // namespace

// ---- Report ------------------------------------------------------------------

HangContext live_hang_context(Jobs& jobs) {
    HangContext context;
    context.current_command = []() -> std::optional<CommandNote> {
        auto running = current_command();
        if (!running) return std::nullopt;
        return CommandNote{std::move(running->name), running->started_unix_ms};
    };
    context.last_slow = []() -> std::optional<SlowNote> {
        auto slow = last_slow_command();
        if (!slow) return std::nullopt;
        return SlowNote{std::move(slow->name), static_cast<std::uint64_t>(slow->duration.count()), slow->ended_unix_ms};
    };
    // Holds a reference, so the Jobs object must outlive the context and any watchdog thread that
    // uses it.
    context.running_jobs = [&jobs] {
        std::vector<std::string> kinds;
        for (const JobSummary& summary : jobs.list()) {
            if (!summary.done) kinds.push_back(summary.kind);
        }
        return kinds;
    };
    return context;
}

HangLogEntry hang_log_entry(std::uint64_t elapsed_ms) {
    return {"app", "error", "app.hang", "ms=" + std::to_string(elapsed_ms), false};
}

std::string hang_report_parts(const HangFacts& facts) {
    std::vector<std::string> parts;
    // With now 100000, start 40000, command "open" since 94000 and slow "scan" of 1500 ms ended at
    // 70000, the result is "up=60s; ipc=open waiting=6000ms; last_long=scan 1500ms 30s ago". The
    // ipc part is present in either case; the others appear only when known.
    const std::uint64_t t = facts.now_ms;
    if (facts.watchdog_started_ms) {
        parts.push_back("up=" + std::to_string(since(t, *facts.watchdog_started_ms) / 1000) + "s");
    }
    if (facts.current) {
        parts.push_back("ipc=" + facts.current->name + " waiting=" + std::to_string(since(t, facts.current->started_ms)) +
                        "ms");
    } else {
        parts.emplace_back("ipc=none (main thread was not inside an IPC command)");
    }
    if (facts.last_slow) {
        parts.push_back("last_long=" + facts.last_slow->name + " " + std::to_string(facts.last_slow->duration_ms) +
                        "ms " + std::to_string(since(t, facts.last_slow->ended_ms) / 1000) + "s ago");
    }
    if (!facts.job_kinds.empty()) {
        std::string jobs = "jobs=";
        for (std::size_t i = 0; i < facts.job_kinds.size(); ++i) {
            if (i > 0) jobs += ",";
            jobs += log_token(facts.job_kinds[i]);
        }
        parts.push_back(std::move(jobs));
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += parts[i];
    }
    return joined;
}

HangReport make_hang_report(std::uint64_t elapsed_ms, const HangFacts& facts, std::string stage) {
    HangReport report;
    report.elapsed_ms = elapsed_ms;
    report.stage = std::move(stage);
    report.parts = hang_report_parts(facts);
    // The message shows whole seconds, cut off: 5999 ms reads as 5 s, while elapsed_ms keeps the
    // exact value.
    report.message = "main thread did not answer for " + std::to_string(elapsed_ms / 1000) + " s\n" + report.parts;
    return report;
}

// ---- State machine -------------------------------------------------------------

std::optional<std::uint64_t> test_hang_ms(const std::vector<std::string>& args, const char* value) {
    bool automation = false;
    for (std::size_t i = 1; i < args.size(); ++i) automation = automation || args[i] == "--automation";
    // Requiring a digit first rules out the empty string and also the spaces and signs that
    // strtoull would accept.
    if (!automation || value == nullptr || *value < '0' || *value > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long long ms = std::strtoull(value, &end, 10);
    // The upper bound is the normal limit, so a test can shorten the threshold but not extend it;
    // an overflow yields ULLONG_MAX and is refused too.
    if (*end != '\0' || ms < 1000 || ms > watchdog_hang_ms) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

// The answer cell is shared with the heartbeats, so one that runs after the monitor is gone still
// writes to live memory. Starting last_tick_ at start_ms keeps the first tick from looking like a
// gap.
HangMonitor::HangMonitor(MainPoster post, std::uint64_t start_ms, std::function<std::uint64_t()> clock,
                         std::uint64_t hang_ms)
    : post_(std::move(post)),
      clock_(std::move(clock)),
      hang_ms_(hang_ms),
      answered_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      last_tick_(start_ms) {}

MainStalls main_stalls() { return MainStalls{g_longest_stall_ms.load(), g_hangs.load()}; }

void reset_main_stalls() {
    g_longest_stall_ms.store(0);
    g_hangs.store(0);
}

HangMonitor::Step HangMonitor::tick(std::uint64_t now_ms, bool focused) {
    Step step;
    if (since(now_ms, last_tick_) > watchdog_gap_ms) {
        // A suspended machine or a stalled watchdog is no hang; a heartbeat
        // still queued from before answers with an older stamp, which counts
        // for nothing.
        outstanding_ = false;
        reported_ = false;
    } else if (!outstanding_) {
        // The cell holds posting time + 1 so that 0 always means "none yet".
        auto beat = [cell = answered_, stamp = now_ms + 1, clock = clock_] {
            // Measured when the main thread gets to the heartbeat, so delays below the hang limit
            // or without focus count towards the longest stall as well.
            if (clock) note_stall(since(clock(), stamp - 1));
            std::uint64_t seen = cell->load();
            // Only ever raises the cell, so an old heartbeat that runs late cannot overwrite a
            // newer stamp.
            while (seen < stamp && !cell->compare_exchange_weak(seen, stamp)) {
            }
        };
        // A poster that throws counts as one that refused, and the watchdog ends.
        const bool posted = guarded([&] { return post_(std::move(beat)); });
        if (!posted) {
            step.stop = true;
            return step;
        }
        outstanding_ = true;
        // A heartbeat posted at 5000 has the stamp 5001, and 5001 > 5000 counts as answered; a
        // late one from 3000 leaves 3001, which does not.
        posted_at_ = now_ms;
    } else if (answered_->load() > posted_at_) {
        // This tick only clears the state; the next one posts, so heartbeats go out on every
        // second tick at most.
        outstanding_ = false;
        reported_ = false;
    } else if (!reported_ && focused && since(now_ms, posted_at_) > hang_ms_) {
        // Reported once per unanswered heartbeat, as reported_ stays set until an answer or a gap.
        // Focus is needed only now: the age runs from posting, so a hang that began without focus
        // is reported at the first focused tick past the limit.
        step.hang_ms = now_ms - posted_at_;
        reported_ = true;
        g_hangs.fetch_add(1);
    }
    last_tick_ = now_ms;
    return step;
}

// ---- Thread --------------------------------------------------------------------

void run_hang_watchdog(const WatchdogSetup& setup) {
    // An exception leaving a thread function would end the whole program through std::terminate,
    // so the loop stops here with a message instead.
    try {
        const auto mono = setup.monotonic_ms ? setup.monotonic_ms : std::function<std::uint64_t()>(steady_ms);
        const MainPoster post = setup.post_to_main ? setup.post_to_main : MainPoster(post_via_platform);
        HangMonitor monitor(post, mono(), mono, setup.hang_ms);
        while (setup.exiting == nullptr || !setup.exiting->load()) {
            const bool go_on = setup.sleep ? setup.sleep(setup.tick) : (std::this_thread::sleep_for(setup.tick), true);
            if (!go_on) return;
            // Without a focus flag the window counts as focused, so hangs are still reported.
            const bool focused = setup.focused == nullptr || setup.focused->load();
            const HangMonitor::Step step = monitor.tick(mono(), focused);
            if (step.stop) return;
            if (step.hang_ms) write_report(setup, *step.hang_ms);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hang watchdog ended: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "hang watchdog ended\n");
    }
}

struct Watchdog::State {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    // The tick wait: the injected one, or one that stop() cuts short.
    bool wait_tick(const std::function<bool(std::chrono::milliseconds)>& inner, std::chrono::milliseconds d) {
        // Runs without the lock, so stop() can set its flag meanwhile; an injected wait is not cut
        // short, and the flag is seen once it returns.
        if (inner && !inner(d)) return false;
        std::unique_lock guard(lock);
        // The predicate covers a stop() that came before the wait began, and spurious wake-ups.
        if (!inner) wake.wait_for(guard, d, [this] { return stopping; });
        return !stopping;
    }
};

Watchdog::Watchdog(WatchdogSetup setup) : state_(std::make_shared<State>()) {
    auto inner = std::move(setup.sleep);
    // Replaces the given sleep, so that stop() reaches the loop as an ordinary false from its
    // wait.
    setup.sleep = [state = state_.get(), inner = std::move(inner)](std::chrono::milliseconds d) {
        return state->wait_tick(inner, d);
    };
    state_->thread = std::thread([setup = std::move(setup)] { run_hang_watchdog(setup); });
}

Watchdog::~Watchdog() { stop(); }

void Watchdog::stop() {
    {
        // Set under the lock; otherwise the thread could test the flag, miss the notification and
        // sleep for a full tick.
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // A repeated call, such as the destructor's after an explicit stop(), finds nothing to join.
    if (!state_->thread.joinable()) return;
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // stop() from a sink: the loop ends by itself
        return;
    }
    state_->thread.join();
}

std::unique_ptr<Watchdog> start_watchdog(WatchdogSetup setup) {
    const std::uint64_t now = setup.wall_ms ? setup.wall_ms() : unix_ms();
    // Because 0 means "not started", a clock reading of 0 is stored as 1.
    g_started_ms.store(now == 0 ? 1 : now);
    setup.started_ms = now;
    return std::make_unique<Watchdog>(std::move(setup));
}

std::optional<std::uint64_t> watchdog_started_ms() {
    const std::uint64_t v = g_started_ms.load();
    if (v == 0) return std::nullopt;
    return v;
}

// ---- hang_selftest ---------------------------------------------------------------

base::Result<std::chrono::seconds> selftest_freeze(const HangSelftestArgs& args, const char* selftest_env) {
    if (selftest_env == nullptr || std::strcmp(selftest_env, "1") != 0) return base::fail("selftest off");
    // Absent means 12 and 45 becomes 30; limiting before the cast keeps huge values in range.
    const std::uint64_t secs = std::min<std::uint64_t>(args.secs.value_or(12), 30);
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(secs));
}

base::Result<void> hang_selftest(const HangSelftestArgs& args) {
    auto freeze = selftest_freeze(args, std::getenv("QN_SELFTEST"));
    if (!freeze) return std::unexpected(std::move(freeze.error()));
    // Blocks the calling thread itself; when that is the main thread, the posted heartbeat stays
    // unanswered.
    std::this_thread::sleep_for(*freeze);
    return {};
}

}  // namespace qn::app
