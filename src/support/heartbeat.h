#pragma once
// What telemetry gathers between two usage reports: feature uses and the
// seconds spent in each workspace, the workspace clock that credits them, and
// the heartbeat file session_heartbeat.json that carries what a run could not
// report into the next start.
//
// Five process-wide states, each behind its own lock, held only for the
// copy, take, merge or update itself. workspace_tick alone nests them, always
// in the order workspace clock, consent lock, current workspace, workspace
// time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qn::support {

// Name → count (feature uses or workspace seconds), in byte order of the names.
using CountMap = std::map<std::string, std::int64_t>;

inline constexpr std::string_view kHeartbeatFileName = "session_heartbeat.json";
inline constexpr std::string_view kDefaultWorkspace = "manage";
inline constexpr std::size_t kFeatureNameChars = 64;
inline constexpr std::size_t kWorkspaceNameChars = 64;
inline constexpr std::size_t kFeatureCountsChars = 4000;
inline constexpr std::int64_t kLongestSession = 86'400;

struct Heartbeat {
    std::int64_t session_started_at = 0;
    std::int64_t last_alive_at = 0;
    CountMap pending_feature_counts;
    std::string workspace;
    CountMap pending_workspace_time;

    bool operator==(const Heartbeat&) const = default;
};

// Compact, members in the order session_started_at, last_alive_at,
// pending_feature_counts, workspace, pending_workspace_time.
std::string heartbeat_json(const Heartbeat& heartbeat);
// Every member optional, others skipped; a repeated member, a member of the
// wrong type or anything but an object reads as none.
std::optional<Heartbeat> heartbeat_parse(std::string_view text);

// What the heartbeat of the previous run tells.
struct PreviousSession {
    bool valid = false;  // both stamps above 0, 1 to 86,400 s apart
    std::int64_t seconds = 0;
    std::string workspace;  // "manage" when blank
    CountMap feature_counts;
    CountMap workspace_time;

    bool operator==(const PreviousSession&) const = default;
};

// Reads the previous run's heartbeat from `folder` (unreadable: as none) and
// writes this run's first: started and alive at `now`, the previous
// workspace and pending feature counts, no workspace time.
PreviousSession heartbeat_start(const std::filesystem::path& folder, std::int64_t now);
// Rewrites the heartbeat in place (a plain write: a torn file reads as none
// at the next start, which loses at most one run's unreported counts).
// Errors are ignored.
void heartbeat_write(const std::filesystem::path& folder, std::int64_t started, std::int64_t alive,
                     const CountMap& features, std::string_view workspace, const CountMap& times);

// Adds every positive count of `source` into `target`; the sums stop at the
// largest 64-bit count.
void counts_merge(CountMap& target, const CountMap& source);

// ---- The process-wide states ---------------------------------------------------

// The start of this run (0 until the telemetry thread sets it).
std::int64_t session_start();
void set_session_start(std::int64_t at);

// The moment up to which workspace time is credited; 0: not started.
void set_workspace_clock(std::int64_t at);
// Credits the seconds since the clock to the current workspace (only with
// consent, a non-blank workspace and a clock that has started and lies
// before `now`), then sets the clock to `now`.
void workspace_tick(std::int64_t now);

// The workspace the interface reported last ("" at start).
std::string current_workspace();
// Stores `name` trimmed and cut to 64 characters; a blank name empties it.
void set_current_workspace(std::string_view name);

// Adds `times` uses of `name` (the caller checks the name and the consent).
void feature_counts_add(const std::string& name, std::int64_t times);
CountMap feature_counts_take();
CountMap feature_counts_snapshot();
void feature_counts_restore(CountMap taken);

CountMap workspace_time_take();
CountMap workspace_time_snapshot();
void workspace_time_restore(CountMap taken);

// Bumped by every withdrawal of the telemetry consent: counts taken before a
// withdrawal must not come back after it.
std::uint64_t telemetry_withdrawals();

// The JSON text of the counts, at most 4000 characters: the whole map when it
// fits, else the most used names (equal counts by name) up to the first that
// no longer fits.
std::string feature_counts_json(const CountMap& counts);

}  // namespace qn::support
