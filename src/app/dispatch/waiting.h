#pragma once
// Paid generation jobs still waited for, kept in gen_waiting.json of the
// settings folder until the page acknowledges them, so that a job the user
// paid for is asked for again after a restart or a crash.
//
// There is no copy in memory: every operation reads the file anew, under one
// lock held across its whole load, change and save.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qn::app {

class Jobs;

inline constexpr std::string_view waiting_file_name = "gen_waiting.json";
// A stored job this old at start is reported as expired instead of resumed.
inline constexpr std::uint64_t waiting_resume_limit_ms = 7'200'000;

struct Waiting {
    std::string key;  // the request's idempotency key, also its Jobs key
    std::string job;  // the page's job id
    std::string model;
    std::uint64_t started_ms = 0;
    base::json::Value req;  // the whole request object
};

// The compact file text: {"key","job","model","started_ms","req"} per entry.
std::string waiting_text(const std::vector<Waiting>& list);

struct WaitingLoad {
    std::vector<Waiting> list;
    // Some of the text could not be read: bad entries were skipped (or the
    // whole text was not a list). The file is set aside before a rewrite.
    bool damaged = false;
};

// Reads a list; entries lacking one of the five members or holding one of
// the wrong type are skipped, the good ones kept.
WaitingLoad parse_waiting(std::string_view text);

class WaitingFile {
public:
    using Clock = std::function<std::uint64_t()>;  // Unix milliseconds

    WaitingFile();
    explicit WaitingFile(Clock clock);

    // Fixes the file's path once; later calls are ignored. Without a path
    // every operation does nothing.
    void open(std::filesystem::path path);
    std::optional<std::filesystem::path> path() const;

    // A missing or unreadable file is an empty list.
    WaitingLoad load() const;
    // Replaces an entry of the same key (keeping its first start) or appends.
    void add(Waiting entry);
    // Removes every entry of `key`; rewrites only when one was removed.
    void remove(std::string_view key);

    std::uint64_t now_ms() const { return clock_(); }

private:
    WaitingLoad load_locked() const;
    // Sets a damaged file aside as "<name>.bad-<ms>", then writes the list.
    void save_locked(const std::vector<Waiting>& list, bool damaged);

    Clock clock_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
};

// The process-wide file.
WaitingFile& waiting_file();

// The removal that `job_ack` calls after the Jobs entry is gone.
void waiting_remove(std::string_view key);

// What the resume needs of cloud generation.
struct WaitingResumeHooks {
    // True when the stored request still reads as a paid job request.
    std::function<bool(const base::json::Value& req)> request_readable;
    // Starts the job again on the runtime; it stores its answer with
    // `Jobs::finish(key, run, answer)` when it ends.
    std::function<void(const Waiting& entry, std::uint64_t run)> start;
};

struct WaitingResumeReport {
    std::vector<std::string> expired;  // keys
    std::vector<std::string> resumed;
    std::vector<std::string> dropped;  // unreadable requests, removed from the file
};

// Once, in the setup step: opens `folder`/gen_waiting.json (nothing without
// a folder), marks entries of 2 h or more as expired in `jobs`, and restores
// and restarts the others. File entries stay until acknowledged.
WaitingResumeReport waiting_resume(WaitingFile& file, const std::optional<std::filesystem::path>& folder, Jobs& jobs,
                                   const WaitingResumeHooks& hooks);

}  // namespace qn::app
