#pragma once
// The action log: a short history of what the user and the program did, kept
// as a ring of the last 200 entries and mirrored to action_log.json in the
// settings folder so that the previous run's history survives a crash.
//
// Entries carry only machine words (an area, a kind, a dotted name and at
// most eight key=value pairs of plain ASCII), so free text such as paths or
// prompts can never enter the log.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::support {

struct ActionEntry {
    std::int64_t t = 0;  // Unix milliseconds
    std::string area;
    std::string kind;
    std::string name;
    std::optional<std::string> detail;
    std::optional<bool> ok;

    bool operator==(const ActionEntry&) const = default;
};

inline constexpr std::size_t kActionLogCapacity = 200;
inline constexpr std::int64_t kRepeatWindowMs = 10'000;
inline constexpr std::string_view kActionLogFileName = "action_log.json";

// Known area and kind, well-formed name and detail, t > 0.
bool actionlog_entry_valid(const ActionEntry& entry);
// One of "app", "edit", "notes", "three", "manage", "canvas", "review".
bool actionlog_area_known(std::string_view area);
// The detail without its trailing repeat count ("a=1 x=3" -> "a=1", "x=3" -> "").
std::string_view repeat_suffix_split(std::string_view detail);
// Stores a valid entry: replaces the newest one when `entry` is a counted
// repeat of it less than 10 s later, otherwise appends and drops the oldest
// beyond 200. The caller holds the ring's lock.
void actionlog_push_entry(std::deque<ActionEntry>& ring, ActionEntry entry);

// {"t":…,"area":…,"kind":…,"name":…,"detail":…,"ok":…}; detail and ok left out when absent.
base::json::Record action_entry_json(const ActionEntry& entry);
base::json::Record action_entries_json(std::span<const ActionEntry> entries);
// Needs t (an i64), area, kind and name (strings); detail and ok may be
// missing or null; other members are ignored. Errors are the JSON reader's
// texts ("missing field `t`", "invalid type: string \"x\", expected i64").
base::Result<ActionEntry> action_entry_from_json(const base::json::Value& value);
base::Result<std::vector<ActionEntry>> action_entries_from_json(const base::json::Value& value);

class ActionLog {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    struct Options {
        WallClock wall_clock;  // empty: the system clock
        std::chrono::steady_clock::duration flush_interval = std::chrono::seconds(2);
        // Takes the write of an "error" entry or a clear elsewhere when the
        // calling thread must not wait on the disk (the main thread); false:
        // the caller writes itself. Empty: always the caller.
        std::function<bool(std::function<void()>)> write_elsewhere;
    };
    struct OpenOptions {
        bool crashed = false;   // the previous run left a crash record
        // The program's version text for "app.start" ("0.9.296"); it must pass
        // as a detail value, or that entry is dropped.
        std::string version;
        // Started on its own thread "qn-cpuinfo" before the flusher (the
        // processor description of the diagnostic snapshot); may be empty.
        std::function<void()> warmup;
        bool start_flusher = true;
    };

    ActionLog();
    explicit ActionLog(Options options);
    // Stops the flusher (bounded, see stop_flusher). No final flush.
    ~ActionLog();
    ActionLog(const ActionLog&) = delete;
    ActionLog& operator=(const ActionLog&) = delete;

    // Stamps the current wall-clock time (whole ms; before 1970 gives 0,
    // which is rejected) and records the entry.
    bool append(std::string_view area, std::string_view kind, std::string_view name,
                std::optional<std::string_view> detail = std::nullopt, std::optional<bool> ok = std::nullopt);
    // Validates and stores; an "error" entry is written to the file before
    // this returns (once the log is open). False when the entry was dropped.
    bool record(ActionEntry entry);
    std::vector<ActionEntry> entries_copy() const;
    // Empties the ring and rewrites the file as [] at once.
    void clear();
    // Writes the file when something changed since the last successful
    // write; a failed write keeps the change pending for the next flush.
    void flush();

    // Once per log: the file is `folder`/action_log.json. Loads the previous
    // run's entries behind those recorded so far (an unusable file gives an
    // empty history and is overwritten), records "app.start", writes the file
    // and starts the flusher thread. An empty folder means the settings folder
    // is unknown: the log stays in memory and no thread starts. Later calls
    // do nothing.
    void open(const std::filesystem::path& folder, const OpenOptions& options);
    std::optional<std::filesystem::path> file_path() const;

    // Asks the flusher to stop and waits up to `bound` for it. True when it
    // has ended (or never ran); a flusher still busy is left to finish alone.
    bool stop_flusher(std::chrono::milliseconds bound);

    // Replaces Options::write_elsewhere; before other threads use the log.
    void set_write_elsewhere(std::function<bool(std::function<void()>)> hand_off);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The process-wide log, created empty on first use (also before it is opened).
ActionLog& action_log();

// Native subsystems write through these (any thread, also a crash hook).
bool actionlog_append(std::string_view area, std::string_view kind, std::string_view name,
                      std::optional<std::string_view> detail = std::nullopt, std::optional<bool> ok = std::nullopt);
bool actionlog_record(ActionEntry entry);
std::vector<ActionEntry> actionlog_entries_copy();
void actionlog_flush();
// The process-wide log's write_elsewhere (see Options); set before it opens.
void actionlog_write_elsewhere(std::function<bool(std::function<void()>)> hand_off);
// Called once at start with the settings folder (app::engine_prefs_dir()).
void actionlog_open(const std::filesystem::path& folder, const ActionLog::OpenOptions& options);

// ---- Commands ----------------------------------------------------------

// `actionlog_push` {entries: array of entries} — main thread. The whole array
// is read before anything is stored (action_entries_from_json gives the
// refusal reason for "invalid args `entries` …"); each entry then goes through
// record(); answers the number accepted as an integer.
struct ActionlogPushArgs {
    std::vector<ActionEntry> entries;
};
base::Result<base::json::Value> actionlog_push(ActionLog& log, const ActionlogPushArgs& args);
base::Result<base::json::Value> actionlog_push(const ActionlogPushArgs& args);

// `actionlog_snapshot` (no arguments) — main thread. The entries oldest first.
base::Result<base::json::Record> actionlog_snapshot(ActionLog& log);
base::Result<base::json::Record> actionlog_snapshot();

// `actionlog_clear` (no arguments) — main thread. Answers null; the file
// holds [] when it returns.
base::Result<void> actionlog_clear(ActionLog& log);
base::Result<void> actionlog_clear();

}  // namespace qn::support
