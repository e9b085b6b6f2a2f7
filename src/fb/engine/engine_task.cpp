/*
 * Runs the background loop that alternates engine passes with inbox polls, and keeps the registry
 * in step with the files on disk and the cached threads. The running flag and the wake permit in
 * FbState tie callers to the loop: whoever turns the flag from false to true starts the task, and
 * the others leave a permit that cuts its wait short. Each cycle gets a fresh context, runs a
 * pass, polls if due, then either ends or waits for a time chosen from the result. Since the loop
 * reaches time, waiting and work through EngineEnv, it can be driven without the real steps.
 */
#include "fb/engine/engine_task.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fb/engine/download_job.h"
#include "fb/engine/inbox_poll.h"
#include "fb/engine/thread_records.h"
#include "fb/folder.h"
#include "fb/links_sync.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;

std::chrono::seconds backoff_delay(std::uint32_t failures) {
    // Failures 1 to 5 give 10, 20, 40, 80 and 160 s; the sixth would give 320 and is cut to 180.
    // The cap of 8 keeps the shift small however long the service stays away, and 0 is treated
    // like 1.
    const std::uint32_t exponent = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 8);
    return std::min(std::chrono::seconds(10 << exponent), std::chrono::seconds(180));
}

std::optional<std::chrono::milliseconds> test_inbox_every(const std::vector<std::string>& args, const char* value) {
    bool automation = false;
    for (std::size_t i = 1; i < args.size(); ++i) automation = automation || args[i] == "--automation";
    // strtoull would accept leading blanks and a sign, so the first character must be a digit.
    if (!automation || value == nullptr || *value < '0' || *value > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long long ms = std::strtoull(value, &end, 10);
    const auto most = std::chrono::duration_cast<std::chrono::milliseconds>(kInboxEvery).count();
    // Trailing characters, as in "1500x", are refused. A number too large for the type comes back
    // as its maximum and so fails the upper bound.
    if (*end != '\0' || ms < 1000 || ms > static_cast<unsigned long long>(most)) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

namespace {
std::atomic<std::int64_t> inbox_every_ms{std::chrono::duration_cast<std::chrono::milliseconds>(kInboxEvery).count()};
}  // namespace

void set_inbox_every(std::chrono::milliseconds every) { inbox_every_ms.store(every.count()); }

bool transient_inbox_failure(const FbError& error) {
    // Wider than unreachable(): here a "net:" code counts even when it came with a status.
    return error.http > 499 || error.code.starts_with("net:") || error.code == "rate_limited";
}

bool journal_has_work(const fs::path& folder) {
    auto journal = load_journal(folder);
    return journal && !journal->empty();
}

namespace {

// The wait in short slices, so that a shut-down is seen within one.
bool sliced_wait(FbState& state, std::chrono::milliseconds delay) {
    auto& runtime = base::Runtime::global();
    const auto end = std::chrono::steady_clock::now() + delay;
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The body runs at least once, so a zero delay still takes a waiting permit. A delay of
        // 500 ms is waited as about 200, 200 and 100, and the clamp keeps a passed deadline from
        // giving a negative time.
        if (state.wake.wait_for(std::clamp(left, 0ms, 200ms))) return true;
    } while (!runtime.stopping() && std::chrono::steady_clock::now() < end);
    return false;
}

Value err_payload(const FbError& error) { return Value{{"err", error_to_json(error)}}; }

}  // namespace

EngineEnv real_engine_env(FbState& state) {
    EngineEnv env;
    env.context = [](const FbState& s) { return review_client_context(s); };
    env.pass = [](const FbContext& ctx) { return run_engine_pass(ctx); };
    env.poll = [](const FbContext& ctx) { return poll_inbox(ctx); };
    env.expiry = apply_inbox_expiry;
    env.sync_links = [](const FbContext& ctx) { (void)sync_links(ctx); };
    env.check_items = check_received_items;
    env.has_work = journal_has_work;
    env.now = [] { return std::chrono::steady_clock::now(); };
    // The environment keeps a reference to the state, which must outlive it.
    env.wait = [&state](std::chrono::milliseconds delay) { return sliced_wait(state, delay); };
    env.stopping = [] { return base::Runtime::global().stopping(); };
    // Read once when the environment is built, so a later set_inbox_every does not reach an engine
    // already running.
    env.inbox_every = std::chrono::milliseconds(inbox_every_ms.load());
    return env;
}

void engine_loop(FbState& state, const EngineEnv& env) {
    env.check_items(state.folder);
    std::uint32_t failures = 0;
    // Due at once, so the first online cycle polls without waiting a full period.
    auto next_inbox = env.now();
    while (!env.stopping()) {
        const bool online_at_start = state.online.load();
        bool transient = false;
        bool end = false;
        if (auto ctx = env.context(state); !ctx) {
            emit_fb_event(state.sink, "state", err_payload(ctx.error()));
            // While online, a missing context is retried with back-off. Otherwise the loop takes
            // the ending branch, even with jobs left in the journal.
            if (online_at_start) {
                transient = true;
            } else {
                end = true;
            }
        } else {
            const PassResult first = env.pass(*ctx);
            // A finished re-upload makes the inbox due in this same cycle.
            if (first.reuploads > 0) next_inbox = env.now();
            transient = first.offline;
            if (online_at_start && !transient && env.now() >= next_inbox) {
                auto polled = env.poll(*ctx);
                if (!polled) {
                    transient = transient_inbox_failure(polled.error());
                    ctx->emit("state", err_payload(polled.error()));
                } else {
                    // The registry takes in the expiry facts before the event goes out, so a
                    // listener that reads it then finds them there.
                    env.expiry(state.folder);
                    ctx->emit("inbox", std::move(*polled));
                    if (env.sync_links) env.sync_links(*ctx);
                    // Picks up jobs that entered the journal after the first pass took its lists.
                    // Its result replaces the earlier one as the reason to back off.
                    transient = env.pass(*ctx).offline;
                }
                // Also set after a failed poll: a back-off retry 10 s later runs the pass, but
                // polls only once the period is over or a wake-up comes.
                next_inbox = env.now() + env.inbox_every;
            }
        }
        if (!end && !state.online.load() && !env.has_work(state.folder)) end = true;
        if (end) {
            state.running.store(false);
            // A wake-up that came after the check found the flag still set
            // and left only its permit: take the task up again for it.
            bool idle = false;
            // The flag must be cleared before the permit is looked for; the other way round, a
            // wake-up between the two steps would be lost. If the exchange fails, another caller
            // has already started a new task, and this one leaves.
            if (!env.wait(0ms) || !state.running.compare_exchange_strong(idle, true)) return;
            failures = 0;
            next_inbox = env.now();
            continue;
        }
        std::chrono::milliseconds delay;
        if (transient) {
            delay = backoff_delay(++failures);
        } else {
            failures = 0;
            if (state.online.load()) {
                // The floor of 1 s prevents a busy loop when the poll is already overdue, for
                // instance when the exchange came online after this cycle had read the flag.
                delay = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(next_inbox - env.now()),
                                 std::chrono::milliseconds(1s));
            } else {
                delay = 10s;
            }
        }
        // A wake-up forgets the back-off and makes the inbox due at once.
        if (env.wait(delay)) {
            next_inbox = env.now();
            failures = 0;
        }
    }
    state.running.store(false);
}

void start_or_wake_engine(FbState& state, const std::function<bool(base::Task)>& spawn,
                          std::function<EngineEnv()> make_env) {
    // The atomic exchange lets just one of several simultaneous callers see false and spawn.
    if (state.running.exchange(true)) {
        state.wake.give();
        return;
    }
    const bool spawned = spawn([&state, make_env = std::move(make_env)] {
        // The environment is built inside the task. If building it or the loop fails, the flag is
        // cleared here, as otherwise later calls would only leave permits for a task that no
        // longer exists.
        if (!base::run_guarded([&] { engine_loop(state, make_env()); })) state.running.store(false);
    });
    if (!spawned) state.running.store(false);
}

namespace {
std::atomic<bool> engine_held{false};
}  // namespace

void hold_engine(bool held) { engine_held.store(held); }

void start_or_wake_engine(FbState& state) {
    if (engine_held.load()) {
        // The permit stays for the loop to find at its next wait, and the running flag is left
        // alone.
        state.wake.give();
        return;
    }
    start_or_wake_engine(
        state, [](base::Task task) { return base::Runtime::global().spawn_blocking(std::move(task)); },
        [&state] { return real_engine_env(state); });
}

// ---- Received items on disk ---------------------------------------------------

namespace {

// What decides a result: an entry changed meanwhile (downloaded again,
// marked by the inbox) keeps what the other change made.
std::string entry_text(const RegEntry& entry) {
    // Writing both entries under the same fixed key makes the texts differ only where the entries
    // do.
    Registry one;
    one.items.emplace("k", entry);
    return base::json::write(registry_items_json(one));
}

}  // namespace

// Works in three steps: copy the entries under the lock, check their files without it, then lock
// again and apply the verdicts to a freshly loaded registry. Entries already gone are left out, so
// nothing here brings them back.
void check_received_items(const fs::path& folder) {
    std::map<std::string, RegEntry> checked;
    {
        auto guard = lock_review_store();
        auto registry = load_registry(folder);
        if (!registry) return;
        for (const auto& [key, entry] : registry->items) {
            if (entry.local != LocalState::gone) checked.emplace(key, entry);
        }
    }
    if (checked.empty()) return;
    std::error_code ec;
    const fs::path files_dir = review_files_dir(folder).files;
    if (!fs::is_directory(files_dir, ec)) {
        // An unmounted or missing folder says nothing about single items.
        support::actionlog_append("review", "warn", "fb.items.check.skip", "items=" + std::to_string(checked.size()),
                                  false);
        return;
    }
    std::map<std::string, LocalState> verdicts;
    for (const auto& [key, entry] : checked) {
        const bool whole = item_files_unchanged(entry, true) == 0;
        // Whole files give ok even for an expired item. Otherwise expiry decides: gone when the
        // service no longer has the item, missing when it does.
        const LocalState next = whole ? LocalState::ok : entry.server_expired ? LocalState::gone : LocalState::missing;
        if (next != entry.local) verdicts.emplace(key, next);
    }
    if (verdicts.empty()) return;
    auto guard = lock_review_store();
    auto registry = load_registry(folder);
    if (!registry) return;
    bool changed = false;
    for (const auto& [key, next] : verdicts) {
        auto it = registry->items.find(key);
        // An entry removed or altered since the copy was taken is skipped, because the verdict
        // describes its former state.
        if (it == registry->items.end() || entry_text(it->second) != entry_text(checked.at(key))) continue;
        it->second.local = next;
        changed = true;
    }
    if (changed) (void)save_registry(folder, *registry);
}

void apply_inbox_expiry(const fs::path& folder) {
    auto cache = load_cache(folder);
    if (!cache) return;
    auto guard = lock_review_store();
    auto registry = load_registry(folder);
    if (!registry) return;
    bool changed = false;
    const auto apply = [&](std::string key, const Value& record) {
        // Only items already in the registry are updated; a listed item without an entry does not
        // create one.
        auto it = registry->items.find(key);
        if (it != registry->items.end() && merge_listed_item(it->second, record)) changed = true;
    };
    for (const auto& [id, thread] : cache->threads) {
        for (const Value& version : thread_versions(thread)) {
            if (!version.is_object()) continue;
            // A record without a usable id is looked up under id 0 and changes nothing unless such
            // an entry exists.
            apply(item_key(ItemKind::version, json_int(version, "version_id").value_or(0)), version);
            if (const auto answer = version.find("answer"); answer != version.end() && answer->is_object()) {
                apply(item_key(ItemKind::answer, json_int(*answer, "answer_id").value_or(0)), *answer);
            }
        }
    }
    if (changed) (void)save_registry(folder, *registry);
}

}  // namespace qn::fb
