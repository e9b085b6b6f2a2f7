/*
 * Counts feature uses and the seconds spent in each workspace in memory, and keeps them with the
 * session's time stamps in a small JSON file. heartbeat_start reads what the last session left
 * before it writes a fresh file over it; heartbeat_write stores the state it is given. The
 * counters are taken out whole and can be merged back, so counts added in between survive. Each
 * piece of state has its own mutex, and workspace_tick is the place where one is locked while
 * another is held. Withdrawing consent empties both counters and deletes a published crash report.
 */
#include "support/heartbeat.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "support/crash.h"
#include "support/telemetry.h"

namespace qn::support {

namespace {

// The value is to be touched only while `lock` is held; the helpers take, copy and restore do this
// for their callers.
template <class T>
struct Guarded {
    std::mutex lock;
    T value{};
};

// Never destroyed: the detached telemetry thread may still use them while
// the exit runs the static destructors.
Guarded<CountMap>& features() {
    static auto* state = new Guarded<CountMap>;
    return *state;
}
Guarded<CountMap>& times() {
    static auto* state = new Guarded<CountMap>;
    return *state;
}
// The moment up to which workspace time has been booked; 0 means the clock has not been set.
Guarded<std::int64_t>& clock() {
    static auto* state = new Guarded<std::int64_t>;
    return *state;
}
Guarded<std::int64_t>& started() {
    static auto* state = new Guarded<std::int64_t>;
    return *state;
}
Guarded<std::string>& workspace() {
    static auto* state = new Guarded<std::string>;
    return *state;
}
// Only ever grows, so two equal readings mean that no withdrawal was counted between them.
std::atomic<std::uint64_t> withdrawals{0};

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

// Adds without signed overflow by stopping at the largest value. `more` must not be negative, or
// the subtraction itself could overflow; the callers check this first.
void add_capped(std::int64_t& into, std::int64_t more) {
    into = into > most - more ? most : into + more;
}

// One member as it stands in the object, such as "export":3 with its quotes. feature_counts_json
// measures this same text, so its length sums match what count_map_json writes.
std::string entry_text(const std::string& name, std::int64_t count) {
    std::string out;
    base::json::append_string(out, name);
    out += ':';
    out += std::to_string(count);
    return out;
}

std::string count_map_json(const CountMap& counts) {
    std::string out = "{";
    for (const auto& [name, count] : counts) {
        // Longer than the opening brace means an entry is already there and a comma is due.
        if (out.size() > 1) out += ',';
        out += entry_text(name, count);
    }
    return out + "}";
}

// May leave `into` partly filled when it fails; heartbeat_parse then discards the whole result.
bool read_counts(const base::json::Value& value, CountMap& into) {
    if (!value.is_object()) return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto count = base::json::as_i64(*it);
        if (!count) return false;
        into[it.key()] = *count;
    }
    return true;
}

// Reads and resets under one lock, so an increment from another thread lands either in the taken
// value or in the fresh one and is never lost.
template <class T>
T take(Guarded<T>& state) {
    std::lock_guard lock(state.lock);
    return std::exchange(state.value, T{});
}

template <class T>
T copy(Guarded<T>& state) {
    std::lock_guard lock(state.lock);
    return state.value;
}

// Merges instead of assigning, because new counts may have been added since the take.
void restore(Guarded<CountMap>& state, const CountMap& taken) {
    if (taken.empty()) return;
    std::lock_guard lock(state.lock);
    counts_merge(state.value, taken);
}

}  // namespace

std::string heartbeat_json(const Heartbeat& heartbeat) {
    std::string out = "{\"session_started_at\":" + std::to_string(heartbeat.session_started_at);
    out += ",\"last_alive_at\":" + std::to_string(heartbeat.last_alive_at);
    out += ",\"pending_feature_counts\":" + count_map_json(heartbeat.pending_feature_counts);
    out += ",\"workspace\":";
    base::json::append_string(out, heartbeat.workspace);
    out += ",\"pending_workspace_time\":" + count_map_json(heartbeat.pending_workspace_time);
    return out + "}";
}

// Missing members keep their defaults and unknown ones are ignored, but one known member of the
// wrong type rejects the whole text.
std::optional<Heartbeat> heartbeat_parse(std::string_view text) {
    auto value = base::json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    Heartbeat out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        const std::string& key = it.key();
        if (key == "session_started_at" || key == "last_alive_at") {
            auto n = base::json::as_i64(*it);
            if (!n) return std::nullopt;
            (key == "session_started_at" ? out.session_started_at : out.last_alive_at) = *n;
        } else if (key == "workspace") {
            if (!it->is_string()) return std::nullopt;
            out.workspace = it->get<std::string>();
        } else if (key == "pending_feature_counts") {
            if (!read_counts(*it, out.pending_feature_counts)) return std::nullopt;
        } else if (key == "pending_workspace_time") {
            if (!read_counts(*it, out.pending_workspace_time)) return std::nullopt;
        }
    }
    return out;
}

PreviousSession heartbeat_start(const std::filesystem::path& folder, std::int64_t now) {
    Heartbeat before;
    // Must come before the heartbeat_write below, which replaces this file. A missing or
    // unreadable file counts as an empty heartbeat.
    if (auto text = base::file_io::read_all(folder / kHeartbeatFileName)) {
        before = heartbeat_parse(*text).value_or(Heartbeat{});
    }
    PreviousSession previous;
    const std::int64_t from = before.session_started_at;
    const std::int64_t to = before.last_alive_at;
    // Only two positive stamps are compared, so the difference cannot overflow.
    previous.seconds = from > 0 && to > 0 ? to - from : 0;
    // Stamps 1000 and 1600 give 600 seconds. If the system clock was set back the difference is
    // negative; it stays in `seconds`, but `valid` is false.
    previous.valid = previous.seconds >= 1 && previous.seconds <= kLongestSession;
    previous.workspace = base::text::is_blank(before.workspace) ? std::string(kDefaultWorkspace) : before.workspace;
    previous.feature_counts = before.pending_feature_counts;
    previous.workspace_time = std::move(before.pending_workspace_time);
    // The feature counts are carried into the new file, so they outlast a run that ends early. The
    // workspace times are not: from here on they exist only in the returned value.
    heartbeat_write(folder, now, now, previous.feature_counts, previous.workspace, {});
    return previous;
}

void heartbeat_write(const std::filesystem::path& folder, std::int64_t started, std::int64_t alive,
                     const CountMap& features_now, std::string_view workspace_now, const CountMap& times_now) {
    // Filled by position, so the order here must follow the order of the struct's members.
    const Heartbeat heartbeat{started, alive, features_now, std::string(workspace_now), times_now};
    (void)base::file_io::write_file(folder / kHeartbeatFileName, heartbeat_json(heartbeat));
}

void counts_merge(CountMap& target, const CountMap& source) {
    for (const auto& [name, count] : source) {
        // Counts of zero or less are skipped before target[name] is touched, so they create no
        // entry and add_capped gets a positive number.
        if (count > 0) add_capped(target[name], count);
    }
}

std::int64_t session_start() { return copy(started()); }

void set_session_start(std::int64_t at) {
    std::lock_guard lock(started().lock);
    started().value = at;
}

void set_workspace_clock(std::int64_t at) {
    std::lock_guard lock(clock().lock);
    clock().value = at;
}

// Books the time since the last tick on the current workspace: with the clock at 100 and now 130,
// it gets 30 seconds. Call it before set_current_workspace, or the time since the last tick goes
// to the new name.
void workspace_tick(std::int64_t now) {
    std::lock_guard clock_lock(clock().lock);
    // The clock moves on before the checks, so time spent without consent or without a workspace
    // name is dropped and not booked by a later tick.
    const std::int64_t prev = std::exchange(clock().value, now);
    // An unset clock or a system time that went back or stood still only sets a new starting
    // point.
    if (prev >= now || prev < 1) return;
    if (!consent_telemetry_on()) return;
    const std::string name = current_workspace();
    if (base::text::is_blank(name)) return;
    // Taken while the clock lock is held. Code that needs both must lock in this order, clock
    // before times, to avoid a deadlock.
    std::lock_guard times_lock(times().lock);
    add_capped(times().value[name], now - prev);
}

std::string current_workspace() { return copy(workspace()); }

void set_current_workspace(std::string_view name) {
    // The name is trimmed and cut before the lock is taken, so the lock covers only the move.
    std::string kept(base::text::cut_chars(base::text::trim_unicode(name), kWorkspaceNameChars));
    std::lock_guard lock(workspace().lock);
    workspace().value = std::move(kept);
}

void feature_counts_add(const std::string& name, std::int64_t times_used) {
    if (times_used <= 0) return;
    std::lock_guard lock(features().lock);
    add_capped(features().value[name], times_used);
}

CountMap feature_counts_take() { return take(features()); }
CountMap feature_counts_snapshot() { return copy(features()); }
void feature_counts_restore(CountMap taken) { restore(features(), taken); }

CountMap workspace_time_take() { return take(times()); }
CountMap workspace_time_snapshot() { return copy(times()); }
void workspace_time_restore(CountMap taken) { restore(times(), taken); }

std::uint64_t telemetry_withdrawals() { return withdrawals.load(); }

// Writes the whole map if it fits, otherwise the largest counts that do. The limit is in Unicode
// characters, not bytes. An exception on the way, such as failed memory, gives an empty object.
std::string feature_counts_json(const CountMap& counts) {
    try {
        std::string whole = count_map_json(counts);
        if (base::text::scalar_count(whole) <= kFeatureCountsChars) return whole;
        std::vector<std::pair<std::string, std::int64_t>> order(counts.begin(), counts.end());
        // Largest first; the stable sort leaves equal counts in the map's own order, so the same
        // map gives the same selection.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        // An object's text is its braces, its entries and a comma between
        // each two, so the length grows entry by entry without rewriting.
        CountMap kept;
        // Starts with the two braces. An entry "a":5 adds 5 and makes 7; a second one, "b":4, adds
        // 5 and a comma and makes 13, the length of {"a":5,"b":4}.
        std::size_t length = 2;
        for (const auto& [name, count] : order) {
            const std::size_t grown = length + base::text::scalar_count(entry_text(name, count)) + (kept.empty() ? 0 : 1);
            // Stops at the first entry that does not fit, even if a shorter one further down
            // would, so no smaller count is kept ahead of a larger one.
            if (grown > kFeatureCountsChars) break;
            kept.emplace(name, count);
            length = grown;
        }
        return count_map_json(kept);
    } catch (...) {
        return "{}";
    }
}

void telemetry_consent_changed(bool given) {
    if (given) {
        // Restarting the clock keeps the time before the consent out of the next tick.
        set_workspace_clock(telemetry_now());
        return;
    }
    // Raised before the maps are emptied, so a thread that locks a map after its clearing also
    // sees the new number.
    withdrawals.fetch_add(1);
    (void)feature_counts_take();
    (void)workspace_time_take();
    // The path is empty until handle_previous_crash has published it, and then there is nothing to
    // delete here.
    if (const auto path = published_crash_report_path()) (void)base::file_io::unlink_file(*path);
}

}  // namespace qn::support
