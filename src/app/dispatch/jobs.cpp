/*
 * Keeps long-running work under page-chosen keys in one map behind one mutex, where an entry is
 * pending until its answer is stored. `begin` hands out a run number, and `finish` must present
 * the number currently under the key for its answer to be kept. `take` gives the answer out once
 * and removes the entry, while `peek` leaves it in place. A claim repeats `take` through a
 * scheduler until an answer, a missing entry or the deadline ends it. Ageing has no timer of its
 * own: outdated entries leave when `begin` or `list` prunes.
 */
#include "app/dispatch/jobs.h"

#include <memory>
#include <utility>

#include "base/text.h"

namespace qn::app {

namespace {

using Value = base::json::Value;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view not_found_text = "прогон не найден: ответ уже забрали или он устарел";
constexpr std::string_view timed_out_text = "ответ не пришёл вовремя";

Value expired_answer() {
    Value error = Value::object();
    error["code"] = 410;
    error["message"] = "gen:expired";
    error["retry_after_seconds"] = 0;
    return error;
}

SteadyClock::duration age_of(SteadyClock::time_point touched, SteadyClock::time_point now) {
    // A clock reading before the stamp counts as no age at all.
    return now < touched ? SteadyClock::duration::zero() : now - touched;
}

}  // namespace

base::json::Record job_summary_json(const JobSummary& summary) {
    base::json::Record out = base::json::Record::object();
    out["key"] = summary.key;
    out["job"] = summary.job;
    out["kind"] = summary.kind;
    out["done"] = summary.done;
    out["page"] = summary.page;
    out["started_ms"] = summary.started_ms;
    out["expired"] = summary.expired;
    return out;
}

Value job_error_json(std::string_view text) {
    Value error = Value::object();
    error["code"] = 0;
    error["message"] = std::string(text);
    return error;
}

JobsClock JobsClock::system() {
    return {
        [] { return SteadyClock::now(); },
        [] {
            auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
            // A system clock set before 1970 gives a negative count, which the unsigned cast would
            // turn into a huge stamp, so it becomes 0.
            return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
        },
    };
}

Jobs::Jobs() : Jobs(JobsClock::system()) {}

Jobs::Jobs(JobsClock clock) : clock_(std::move(clock)) {}

std::uint64_t Jobs::begin(std::string_view key, std::string job, std::string kind, std::string page) {
    if (base::text::trim_unicode(key).empty()) {
        return 0;
    }
    auto touched = clock_.monotonic();
    auto started = clock_.unix_ms();
    std::lock_guard lock(mutex_);
    // Pruning comes before the lookup, so a key whose entry has outlived its limit starts again at
    // run 1. It also comes before the insertion, so 32 kept entries plus a new key leave 33 until
    // the next prune.
    prune_locked();
    std::uint64_t run = 1;
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        found = entries_.emplace(std::string(key), Entry{}).first;
    } else {
        // Replacing run 3 gives run 4, so a `finish` that still holds 3 no longer matches and its
        // answer is dropped.
        run = found->second.run + 1;
    }
    // A replaced key gets a fresh `order` too, so a rerun counts as newly registered when eviction
    // has to break a tie.
    found->second = Entry{
        .answer = std::nullopt,
        .job = std::move(job),
        .kind = std::move(kind),
        .page = std::move(page),
        .touched = touched,
        .run = run,
        .started_ms = started,
        .expired = false,
        .order = next_order_++,
    };
    return run;
}

void Jobs::finish(std::string_view key, std::uint64_t run, JobAnswer answer) {
    auto touched = clock_.monotonic();
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end() || found->second.run != run) {
        return;  // a newer run took the key over, or the entry is gone
    }
    // A second `finish` with the same run number overwrites the first answer, as long as nobody
    // has taken it.
    found->second.answer = std::move(answer);
    // The age restarts here, so the 1800 s of an answered entry count from its answer and not from
    // the start of the run.
    found->second.touched = touched;
}

// Lookup, hand-over and removal happen under one lock, so two claims racing for the same key
// cannot both get the answer; the later one sees `not_found`.
JobOutcome Jobs::take(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return {};
    }
    if (!found->second.answer) {
        return {JobState::pending, nullptr};
    }
    // Moved out first, because the erase destroys the entry that holds it.
    JobAnswer answer = std::move(*found->second.answer);
    entries_.erase(found);
    if (answer) {
        return {JobState::ok, std::move(*answer)};
    }
    return {JobState::error, std::move(answer.error())};
}

JobOutcome Jobs::peek(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return {};
    }
    const auto& answer = found->second.answer;
    if (!answer) {
        return {JobState::pending, nullptr};
    }
    if (*answer) {
        return {JobState::ok, **answer};
    }
    return {JobState::error, answer->error()};
}

void Jobs::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        entries_.erase(found);
    }
}

std::vector<JobSummary> Jobs::list() {
    std::lock_guard lock(mutex_);
    prune_locked();
    std::vector<JobSummary> out;
    out.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) {
        out.push_back({key, entry.job, entry.kind, entry.answer.has_value(), entry.page, entry.started_ms,
                       entry.expired});
    }
    return out;
}

std::uint64_t Jobs::restore(std::string_view key, std::string job, std::uint64_t started_ms) {
    // `begin` locks the mutex itself and `std::mutex` is not recursive, so this call must stay
    // ahead of the lock below. The gap between the two locks is why the run number is compared
    // again.
    std::uint64_t run = begin(key, std::move(job), "agg", "restored");
    if (run == 0) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    // Someone may have registered a newer run in between; leave that alone.
    if (found != entries_.end() && found->second.run == run) {
        // Only the displayed start goes back to the old value. `touched` stays at the time of the
        // restore, so the resumed run gets its full 900 s as pending.
        found->second.started_ms = started_ms;
    }
    return run;
}

void Jobs::mark_expired(std::string_view key, std::string job, std::uint64_t started_ms) {
    auto touched = clock_.monotonic();
    std::lock_guard lock(mutex_);
    // Since the entry already has an answer, it is listed as done, ages by the 1800 s limit and
    // belongs to the group that is evicted first.
    entries_.insert_or_assign(std::string(key), Entry{
                                                    .answer = JobAnswer(std::unexpect, expired_answer()),
                                                    .job = std::move(job),
                                                    .kind = "agg",
                                                    .page = "restored",
                                                    .touched = touched,
                                                    .run = 1,
                                                    .started_ms = started_ms,
                                                    .expired = true,
                                                    .order = next_order_++,
                                                });
}

// The caller must hold `mutex_`. Age is applied before the count, so entries within their limit
// are evicted only when removing the outdated ones was not enough: of 35 entries with 2 outdated,
// 33 remain and one more is evicted.
void Jobs::prune_locked() {
    auto now = clock_.monotonic();
    std::erase_if(entries_, [now](const auto& item) {
        const Entry& entry = item.second;
        auto limit = entry.answer ? SteadyClock::duration(answered_lifetime) : SteadyClock::duration(pending_lifetime);
        // Strictly greater, so a pending entry touched exactly 900 s ago still stays.
        return age_of(entry.touched, now) > limit;
    });
    while (entries_.size() > max_entries) {
        evict_one_locked();
    }
}

// Answered entries go first: an unanswered run's answer is still coming, and
// evicting it would make its claim fail although the work succeeds. Within
// each group the earliest touched goes, ties by registration order.
void Jobs::evict_one_locked() {
    auto victim = entries_.end();
    // Tells whether `a` should go before `b`. An answered entry touched at 50 s goes before a
    // pending one touched at 10 s, although the pending one is older.
    auto before = [](const Entry& a, const Entry& b) {
        if (a.answer.has_value() != b.answer.has_value()) {
            return a.answer.has_value();
        }
        if (a.touched != b.touched) {
            return a.touched < b.touched;
        }
        return a.order < b.order;
    };
    // The map is sorted by key, which says nothing about age, so finding the victim takes a full
    // scan.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (victim == entries_.end() || before(it->second, victim->second)) {
            victim = it;
        }
    }
    if (victim != entries_.end()) {
        entries_.erase(victim);
    }
}

// ---- commands

ClaimScheduler runtime_claim_scheduler() {
    return [](std::chrono::milliseconds delay, base::Task task) {
        auto& runtime = base::Runtime::global();
        // Refusing here makes `claim_step` answer at once instead of leaving the claim to a timer
        // during shutdown.
        if (runtime.stopping()) {
            return false;
        }
        runtime.after(delay, std::move(task));
        return true;
    };
}

namespace {

// State of one claim, shared by its chain of timer tasks. Each scheduled task holds a `shared_ptr`
// to it, so it lives on after `job_claim` has returned.
struct Claim {
    Jobs& jobs;
    std::string key;
    SteadyClock::time_point deadline;
    std::function<void(JsonReply)> done;
    ClaimScheduler scheduler;
};

void answer(const std::shared_ptr<Claim>& claim, JsonReply reply) {
    base::run_guarded([&] { claim->done(std::move(reply)); });
}

// One poll of the registry. A final outcome goes to `done` and ends the chain; a pending one
// schedules this same function again, so at most one next step is outstanding per claim.
void claim_step(const std::shared_ptr<Claim>& claim) {
    JobOutcome outcome = claim->jobs.take(claim->key);
    switch (outcome.state) {
        case JobState::ok:
            answer(claim, std::move(outcome.value));
            return;
        case JobState::error:
            answer(claim, std::unexpected(std::move(outcome.value)));
            return;
        case JobState::not_found:
            answer(claim, std::unexpected(job_error_json(not_found_text)));
            return;
        case JobState::pending:
            break;
    }
    // Tested after `take`, so an answer that is already stored wins even past the deadline. A
    // check at 899.9 s still schedules another, which looks again at about 900.1 s.
    if (claim->jobs.now() < claim->deadline) {
        // Stays false unless the scheduler reports success, so a refused step falls through to the
        // final answer and `done` is still called.
        bool scheduled = false;
        base::run_guarded([&] { scheduled = claim->scheduler(claim_poll_interval, [claim] { claim_step(claim); }); });
        if (scheduled) {
            return;
        }
    }
    answer(claim, std::unexpected(job_error_json(timed_out_text)));
}

}  // namespace

void job_claim(Jobs& jobs, JobClaimArgs args, std::function<void(JsonReply)> done, ClaimScheduler scheduler) {
    // The deadline comes from the registry's own clock, the one `claim_step` compares it with, so
    // a replaced clock governs both.
    auto claim = std::make_shared<Claim>(Claim{
        jobs,
        std::move(args.key),
        jobs.now() + claim_longest_wait,
        std::move(done),
        std::move(scheduler),
    });
    // The first check runs on the calling thread, so an answer that is already stored reaches
    // `done` before this function returns.
    claim_step(claim);
}

base::Result<base::json::Value> job_peek(const Jobs& jobs, const JobPeekArgs& args) {
    JobOutcome outcome = jobs.peek(args.key);
    if (outcome.state != JobState::ok && outcome.state != JobState::error) {
        // Both `not_found` and `pending` end here, so null alone does not tell the page which of
        // the two it is.
        return Value(nullptr);
    }
    Value out = Value::object();
    out[outcome.state == JobState::ok ? "ok" : "err"] = std::move(outcome.value);
    return out;
}

base::Result<base::json::Record> job_pending(Jobs& jobs) {
    base::json::Record out = base::json::Record::array();
    for (const JobSummary& summary : jobs.list()) {
        out.push_back(job_summary_json(summary));
    }
    return out;
}

base::Result<void> job_ack(Jobs& jobs, const JobAckArgs& args, const WaitingRemove& waiting_remove) {
    jobs.remove(args.key);
    // Calling an empty `std::function` throws `std::bad_function_call`, so this test is what makes
    // the hook optional.
    if (waiting_remove) {
        waiting_remove(args.key);
    }
    return {};
}

}  // namespace qn::app
