/*
 * Keeps one stop source per key, paired with a run number so that a finished job can tell its own
 * entry from a successor's. Registering stores the source and hands out its token, aborting fires
 * the source, and AbortScope ties registration and release to a C++ scope. One mutex guards the
 * map.
 */
#include "app/dispatch/abort.h"

#include <utility>

#include "base/json.h"

namespace qn::app {

// Stop requests run the token's callbacks on the requesting thread, and a
// callback may well call back into this registry; so the source is cancelled
// only after the lock is released.

AbortRun Aborts::register_run(std::string_view key) {
    std::stop_source source;
    std::stop_token token = source.get_token();
    std::uint64_t run = next_run_.fetch_add(1);
    // Starts without a stop state, so stop_possible() below holds only if an older run was swapped
    // out.
    std::stop_source replaced{std::nostopstate};
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            entries_.emplace(std::string(key), Entry{run, std::move(source)});
        } else {
            replaced = std::exchange(found->second, Entry{run, std::move(source)}).source;
        }
    }
    if (replaced.stop_possible()) {
        replaced.request_stop();
    }
    return {run, std::move(token)};
}

bool Aborts::abort(std::string_view key) {
    std::stop_source source{std::nostopstate};
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            return false;
        }
        // The copy shares the stop state, and the entry stays, so is_cancelled answers true until
        // the entry is taken out.
        source = found->second.source;
    }
    source.request_stop();
    return true;
}

void Aborts::release_own(std::string_view key, std::uint64_t run) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    // If run 2 has replaced run 1, the end of job 1 finds run 2 here and leaves it alone.
    if (found != entries_.end() && found->second.run == run) {
        entries_.erase(found);
    }
}

void Aborts::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        entries_.erase(found);
    }
}

bool Aborts::is_cancelled(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    return found != entries_.end() && found->second.source.stop_requested();
}

// key_ is declared before run_, so it is ready when register_run reads it.
AbortScope::AbortScope(Aborts& aborts, std::string key)
    : aborts_(aborts), key_(std::move(key)), run_(aborts_.register_run(key_)) {}

AbortScope::~AbortScope() { aborts_.release_own(key_, run_.run); }

base::Result<base::json::Value> abort_job(Aborts& aborts, const AbortJobArgs& args) {
    return base::json::Value(aborts.abort(args.key));
}

}  // namespace qn::app
