/*
 * Keeps what encoder callers share: the resolved tool, the user's path, the job registry and the
 * one search under way. Getters hand out copies made under a lock, so no caller holds a reference
 * into the state. Jobs are counted per id, and cancelling sets a stop flag that the holders'
 * copies share.
 */
#include "media/encoder/ffmpeg_state.h"

#include <exception>
#include <utility>
#include <vector>

namespace qn::media {

std::optional<FfmpegTools> FfmpegState::tools() const {
    std::lock_guard lock(tools_mutex_);
    return tools_;
}

void FfmpegState::store_tools(FfmpegTools tools) {
    std::lock_guard lock(tools_mutex_);
    tools_ = std::move(tools);
}

void FfmpegState::clear_tools() {
    std::lock_guard lock(tools_mutex_);
    tools_.reset();
}

std::string FfmpegState::graph_script_option() const {
    std::lock_guard lock(tools_mutex_);
    return tools_ ? tools_->graph_script_option : std::string(graph_script_option_old);
}

std::optional<std::string> FfmpegState::user_path() const {
    std::lock_guard lock(user_path_mutex_);
    return user_path_;
}

void FfmpegState::set_user_path(std::optional<std::string> path) {
    std::lock_guard lock(user_path_mutex_);
    user_path_ = std::move(path);
}

std::optional<base::Result<FfmpegTools>> FfmpegState::search_once(const Search& search,
                                                                  std::chrono::milliseconds wait_limit) {
    {
        std::unique_lock lock(search_mutex_);
        if (searching_) {
            const auto round = searches_;
            // The wait is on the round number, not on searching_: if another search began before
            // this thread woke, the flag would be true again, while a count gone from 4 to 5 still
            // shows that the awaited search ended.
            if (!search_done_.wait_for(lock, wait_limit, [&] { return searches_ != round; })) return std::nullopt;
            return last_search_;
        }
        searching_ = true;
    }
    base::Result<FfmpegTools> outcome = base::fail("");
    try {
        outcome = search();
    } catch (const std::exception& error) {
        // An exception becomes an ordinary error so that the block below still runs; otherwise
        // searching_ would stay true and later callers would wait for a search that never ends.
        outcome = base::fail(error.what());
    }
    {
        std::lock_guard lock(search_mutex_);
        searching_ = false;
        ++searches_;
        last_search_ = outcome;
    }
    // Notified after the lock is released, so that a woken waiter can take it at once.
    search_done_.notify_all();
    return outcome;
}

CancelFlag FfmpegState::register_job(const std::string& job) {
    std::lock_guard lock(jobs_mutex_);
    // A new id gets a fresh flag and 0 holders. An id that is still held hands out its existing
    // flag, which may already be set if the job was cancelled.
    Entry& entry = jobs_[job];
    ++entry.holders;
    return entry.flag;
}

void FfmpegState::unregister_job(const std::string& job) {
    std::lock_guard lock(jobs_mutex_);
    auto it = jobs_.find(job);
    if (it == jobs_.end()) return;
    // Each registration needs one unregistration. Once the entry is gone, the same id starts again
    // with an unset flag.
    if (--it->second.holders == 0) jobs_.erase(it);
}

bool FfmpegState::cancel_job(const std::string& job) {
    CancelFlag flag;
    {
        std::lock_guard lock(jobs_mutex_);
        auto it = jobs_.find(job);
        if (it == jobs_.end()) return false;
        // The copy shares the stop state and keeps it alive even if the job unregisters before the
        // request below.
        flag = it->second.flag;
    }
    // Outside the lock: setting the flag runs the kill of a running child.
    flag.request_stop();
    return true;
}

std::size_t FfmpegState::cancel_all_jobs() {
    // Copied out first, so that the kills run without the lock; the count includes flags that were
    // set before.
    std::vector<CancelFlag> flags;
    {
        std::lock_guard lock(jobs_mutex_);
        for (auto& [job, entry] : jobs_) flags.push_back(entry.flag);
    }
    for (auto& flag : flags) flag.request_stop();
    return flags.size();
}

bool FfmpegState::has_jobs() const {
    std::lock_guard lock(jobs_mutex_);
    return !jobs_.empty();
}

CancelFlag register_ffmpeg_job(FfmpegState& state, const std::string& job) { return state.register_job(job); }

void unregister_ffmpeg_job(FfmpegState& state, const std::string& job) { state.unregister_job(job); }

void forget_ffmpeg_tools(FfmpegState& state) { state.clear_tools(); }

// Members are initialised in the order they are declared: job_ must stand before flag_, which
// registers under it after `job` has been moved from.
FfmpegJobHold::FfmpegJobHold(FfmpegState& state, std::string job)
    : state_(state), job_(std::move(job)), flag_(state.register_job(job_)) {}

FfmpegJobHold::~FfmpegJobHold() { state_.unregister_job(job_); }

// The path is stored before the cached tool is dropped, so a caller that finds the cache empty
// because of this call already sees the new path. A null path removes the user's choice.
void ffmpeg_set_path(FfmpegState& state, const FfmpegSetPathArgs& args) {
    state.set_user_path(args.path);
    forget_ffmpeg_tools(state);
}

}  // namespace qn::media
