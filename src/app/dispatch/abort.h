#pragma once
// Cancellation of page-started jobs by their job id. A long-running command
// registers its job id and gets a stop token; the page stops the job with
// `abort_job`; the work sees the stop at its next check and ends early, then
// takes its entry out again.
//
// One instance lives for the whole process; the lock is held only briefly.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::app {

struct AbortRun {
    std::uint64_t run = 0;  // unique for the life of the registry, from 1
    std::stop_token token;
};

class Aborts {
public:
    Aborts() = default;
    Aborts(const Aborts&) = delete;
    Aborts& operator=(const Aborts&) = delete;

    // A new run under `key` (taken as it is, even empty). A run already under
    // the key is cancelled and replaced: a newer run stops the older one.
    AbortRun register_run(std::string_view key);
    // Cancels the run under the key; false when there is none. The entry
    // stays until its job takes it out.
    bool abort(std::string_view key);
    // Takes the entry out only when it is still run `run`; a newer run under
    // the same key stays. Nothing is cancelled.
    void release_own(std::string_view key, std::uint64_t run);
    // Takes out whatever entry is under the key. Nothing is cancelled.
    void remove(std::string_view key);
    // False when there is no entry.
    bool is_cancelled(std::string_view key) const;

private:
    struct Entry {
        std::uint64_t run = 0;
        std::stop_source source;
    };

    std::atomic<std::uint64_t> next_run_{1};
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// A registered run that releases its own entry when it goes out of scope
// (the usual end of a job that registered under a non-empty id).
class AbortScope {
public:
    AbortScope(Aborts& aborts, std::string key);
    ~AbortScope();
    AbortScope(const AbortScope&) = delete;
    AbortScope& operator=(const AbortScope&) = delete;

    std::uint64_t run() const { return run_.run; }
    const std::stop_token& token() const { return run_.token; }

private:
    Aborts& aborts_;
    std::string key_;
    AbortRun run_;
};

struct AbortJobArgs {
    std::string key;  // `key`, required: the job id
};

// `abort_job` (main thread; arguments: `key`). true when a job was
// registered under the key (it is now cancelled), else false.
base::Result<base::json::Value> abort_job(Aborts& aborts, const AbortJobArgs& args);

}  // namespace qn::app
