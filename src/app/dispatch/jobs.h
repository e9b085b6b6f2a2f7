#pragma once
// Answers of long-running commands kept under a key chosen by the page, so
// that the page can still get an answer after it lost the original call (a
// reload, a dropped promise, or work resumed at the next start).
//
// A command running such work registers a run under the key (`begin`), and
// when the work ends stores the run's answer (`finish`). The page takes the
// answer (`job_claim`), looks at it (`job_peek`), lists the runs
// (`job_pending`) or forgets a key (`job_ack`).
//
// One instance lives for the whole process; every operation holds its one
// lock only for its own short duration and waits for nothing else.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"

namespace qn::app {

// A reply that resolves with a JSON value or rejects with a JSON value (a
// string or an object), for commands whose rejections are not plain texts.
using JsonReply = std::expected<base::json::Value, base::json::Value>;

// What a run answered: ok(value) or error(value).
using JobAnswer = JsonReply;

enum class JobState { not_found, pending, ok, error };

struct JobOutcome {
    JobState state = JobState::not_found;
    base::json::Value value;  // the stored answer for ok and error, else null
};

// The listing form of one entry.
struct JobSummary {
    std::string key;
    std::string job;
    std::string kind;
    bool done = false;
    std::string page;
    std::uint64_t started_ms = 0;
    bool expired = false;
};

// {"key","job","kind","done","page","started_ms","expired"} in this order.
base::json::Record job_summary_json(const JobSummary& summary);

// {"code": 0, "message": text}.
base::json::Value job_error_json(std::string_view text);

// Clocks, replaceable for tests. `monotonic` drives the lifetimes and the
// claim deadline; `unix_ms` gives the start stamp of a run.
struct JobsClock {
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    std::function<std::uint64_t()> unix_ms;

    static JobsClock system();
};

class Jobs {
public:
    static constexpr std::chrono::seconds pending_lifetime{900};
    static constexpr std::chrono::seconds answered_lifetime{1800};
    static constexpr std::size_t max_entries = 32;

    Jobs();
    explicit Jobs(JobsClock clock);
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    // Registers a new run under `key` (kept untrimmed), replacing any entry
    // there together with its answer; prunes first. Returns the run number:
    // the replaced entry's run plus 1, else 1; 0 (and nothing happens) when
    // the key is empty or only white space.
    std::uint64_t begin(std::string_view key, std::string job, std::string kind, std::string page);

    // Stores the answer when `run` is still the run under `key`; otherwise
    // the answer is dropped. No prune.
    void finish(std::string_view key, std::uint64_t run, JobAnswer answer);

    // ok and error remove the entry; pending leaves it. No prune.
    JobOutcome take(std::string_view key);
    // The same outcome with a copy of the answer; nothing changes.
    JobOutcome peek(std::string_view key) const;
    void remove(std::string_view key);

    // Prunes, then one summary per entry left, in no particular order.
    std::vector<JobSummary> list();

    // A resumed paid job: `begin` with kind "agg" and page "restored", then
    // the run keeps the start of its first run.
    std::uint64_t restore(std::string_view key, std::string job, std::uint64_t started_ms);
    // A resumed paid job too old to run again: an entry answered with the
    // "gen:expired" error from the start, marked expired. Replaces any entry
    // under the key; neither tests the key nor prunes.
    void mark_expired(std::string_view key, std::string job, std::uint64_t started_ms);

    std::chrono::steady_clock::time_point now() const { return clock_.monotonic(); }

private:
    struct Entry {
        std::optional<JobAnswer> answer;
        std::string job;
        std::string kind;
        std::string page;
        std::chrono::steady_clock::time_point touched;
        std::uint64_t run = 0;
        std::uint64_t started_ms = 0;
        bool expired = false;
        std::uint64_t order = 0;  // insertion order, breaks ties of `touched`
    };

    void prune_locked();
    void evict_one_locked();

    JobsClock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::uint64_t next_order_ = 0;
};

// ---- commands

// Schedules `task` after `delay`; false when it cannot (shutting down).
using ClaimScheduler = std::function<bool(std::chrono::milliseconds delay, base::Task task)>;
// Timers of the process-wide runtime.
ClaimScheduler runtime_claim_scheduler();

inline constexpr std::chrono::seconds claim_longest_wait{900};
inline constexpr std::chrono::milliseconds claim_poll_interval{200};

struct JobClaimArgs {
    std::string key;  // `key`, required
};

// `job_claim` (task command; arguments: `key`). Takes the answer under the
// key: resolves with an ok value, rejects with a stored error value exactly
// as stored, rejects with {"code":0,"message":…} when the key has no entry or
// no answer came within 900 s. While the run is pending it checks again every
// 200 ms on a timer, so no thread waits. `done` is called exactly once, on
// the calling thread or a timer's; `jobs` must outlive the claim.
void job_claim(Jobs& jobs, JobClaimArgs args, std::function<void(JsonReply)> done,
               ClaimScheduler scheduler = runtime_claim_scheduler());

struct JobPeekArgs {
    std::string key;  // `key`, required
};

// `job_peek` (main thread; arguments: `key`). {"ok": value}, {"err": value},
// or null when the key has no entry or no answer yet. Nothing is removed.
base::Result<base::json::Value> job_peek(const Jobs& jobs, const JobPeekArgs& args);

// `job_pending` (main thread; no arguments). An array of summaries after a
// prune; [] when empty.
base::Result<base::json::Record> job_pending(Jobs& jobs);

struct JobAckArgs {
    std::string key;  // `key`, required
};

// Removes the key's entries from the waiting paid-jobs file.
using WaitingRemove = std::function<void(std::string_view key)>;

// `job_ack` (main thread; arguments: `key`). Null. Removes the key's entry,
// then calls `waiting_remove` with the key (when set), whether or not an
// entry existed.
base::Result<void> job_ack(Jobs& jobs, const JobAckArgs& args, const WaitingRemove& waiting_remove);

}  // namespace qn::app
