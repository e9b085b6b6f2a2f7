#pragma once
// Hang watchdog: a dedicated thread that checks once a second that the main
// thread still runs small pieces of work posted to it, and reports a freeze of
// more than 10 s (while the window has the focus) once per freeze.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lifecycle/records.h"
#include "base/error.h"

namespace qn::app {

// ---- What a hang report is made of ----------------------------------------

// The dispatch the main thread is inside (name already reduced for logs).
struct CommandNote {
    std::string name;
    std::uint64_t started_ms = 0;  // wall clock, Unix milliseconds
};

// The latest dispatch that lasted 200 ms or more.
struct SlowNote {
    std::string name;
    std::uint64_t duration_ms = 0;
    std::uint64_t ended_ms = 0;  // wall clock, Unix milliseconds
};

// Read on the watchdog thread when a hang is reported; each may be empty.
struct HangContext {
    std::function<std::optional<CommandNote>()> current_command;
    std::function<std::optional<SlowNote>()> last_slow;
    // Kinds of the unanswered jobs, in listing order.
    std::function<std::vector<std::string>()> running_jobs;
};

class Jobs;

// The live records: current_command(), last_slow_command() and the kinds of
// the unanswered runs in `jobs`, which must outlive the watchdog.
HangContext live_hang_context(Jobs& jobs);

// The action-log entry of a hang: area "app", kind "error", name "app.hang",
// detail "ms=<elapsed>", outcome false.
struct HangLogEntry {
    std::string area;
    std::string kind;
    std::string name;
    std::string detail;
    bool ok = false;
};
HangLogEntry hang_log_entry(std::uint64_t elapsed_ms);

// The crash record of a hang (error type "hang").
struct HangReport {
    std::uint64_t elapsed_ms = 0;
    std::string stage;    // crash_stage() when the report was made
    std::string parts;    // "up=…; ipc=…; last_long=…; jobs=…"
    std::string message;  // "main thread did not answer for N s\n" + parts
};
inline constexpr std::string_view hang_error_type = "hang";

// Everything the parts are built from, and the wall-clock reading t.
struct HangFacts {
    std::optional<std::uint64_t> watchdog_started_ms;
    std::optional<CommandNote> current;
    std::optional<SlowNote> last_slow;
    std::vector<std::string> job_kinds;
    std::uint64_t now_ms = 0;
};
std::string hang_report_parts(const HangFacts& facts);
HangReport make_hang_report(std::uint64_t elapsed_ms, const HangFacts& facts, std::string stage);

// Where a report goes, in this order: the action log, the crash record, then
// a flush of the action log. Each may be empty; a throwing sink is ignored.
struct HangSinks {
    std::function<void(const HangLogEntry&)> action_log;
    std::function<void(const HangReport&)> crash_record;
    std::function<void()> flush;
};

// ---- The state machine -----------------------------------------------------

// Posts a piece of work to the main thread; false when the loop is gone.
using MainPoster = std::function<bool(std::function<void()>)>;

inline constexpr std::uint64_t watchdog_tick_ms = 1000;
inline constexpr std::uint64_t watchdog_gap_ms = 5000;   // more is a suspend
inline constexpr std::uint64_t watchdog_hang_ms = 10000;  // more is a hang

// The bound of QN_TEST_HANG_MS (whole milliseconds from 1000 to
// watchdog_hang_ms), only with --automation, so that an end-to-end run can
// freeze the main thread for seconds instead of tens of them; none otherwise
// and for anything else.
std::optional<std::uint64_t> test_hang_ms(const std::vector<std::string>& args, const char* value);

// One heartbeat at a time: ticks post it, the main thread answers it by
// writing its posting time into a shared cell. Times are monotonic ms.
class HangMonitor {
public:
    struct Step {
        bool stop = false;                     // posting failed
        std::optional<std::uint64_t> hang_ms;  // report this hang now
    };

    // With `clock` (the same monotonic ms as the ticks, callable on the main
    // thread) each heartbeat notes how long it waited: see main_stalls().
    // A heartbeat unanswered for more than `hang_ms` is a hang.
    HangMonitor(MainPoster post, std::uint64_t start_ms, std::function<std::uint64_t()> clock = {},
                std::uint64_t hang_ms = watchdog_hang_ms);

    Step tick(std::uint64_t now_ms, bool focused);

    bool outstanding() const { return outstanding_; }

private:
    MainPoster post_;
    std::function<std::uint64_t()> clock_;
    std::uint64_t hang_ms_;
    std::shared_ptr<std::atomic<std::uint64_t>> answered_;
    std::uint64_t last_tick_ = 0;
    std::uint64_t posted_at_ = 0;
    bool outstanding_ = false;
    bool reported_ = false;
};

// The longest wait of a heartbeat on the main thread since the start (or the
// last reset), and the hangs reported. Any thread.
struct MainStalls {
    std::uint64_t longest_ms = 0;
    std::uint64_t hangs = 0;
};
MainStalls main_stalls();
void reset_main_stalls();

// ---- The thread --------------------------------------------------------------

struct WatchdogSetup {
    HangContext context;
    HangSinks sinks;
    MainPoster post_to_main;                    // empty: platform::run_on_main
    std::function<std::uint64_t()> monotonic_ms;  // empty: steady clock
    std::function<std::uint64_t()> wall_ms;       // empty: Unix milliseconds
    // Waits one tick; false ends the thread. Empty: a wait that stop() cuts short.
    std::function<bool(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds tick{watchdog_tick_ms};  // between two heartbeats
    const std::atomic<bool>* exiting = &app_exiting;
    const std::atomic<bool>* focused = &window_focused;
    std::uint64_t hang_ms = watchdog_hang_ms;
    // Wall-clock start for the "up=" part; start_watchdog fills it.
    std::optional<std::uint64_t> started_ms;
};

// The thread body; returns when `exiting` is set, `sleep` answers false or
// posting fails. Never throws. Exposed so tests can run it on their thread.
void run_hang_watchdog(const WatchdogSetup& setup);

class Watchdog {
public:
    explicit Watchdog(WatchdogSetup setup);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Ends the thread and joins it; the wait is cut to at most one report.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Records watchdog_started_ms (wall clock) and starts the thread.
std::unique_ptr<Watchdog> start_watchdog(WatchdogSetup setup);
// Wall-clock milliseconds when the watchdog was started; none before.
std::optional<std::uint64_t> watchdog_started_ms();

// ---- hang_selftest -----------------------------------------------------------

// Command `hang_selftest`, main thread. Key: `secs` (optional, whole seconds).
// With QN_SELFTEST exactly "1" blocks the main thread for `secs` seconds, at
// most 30, 12 when absent; answers null. Otherwise rejects "selftest off".
struct HangSelftestArgs {
    std::optional<std::uint64_t> secs;
};
// How long to freeze for the given QN_SELFTEST value (null when unset).
base::Result<std::chrono::seconds> selftest_freeze(const HangSelftestArgs& args, const char* selftest_env);
base::Result<void> hang_selftest(const HangSelftestArgs& args);

}  // namespace qn::app
