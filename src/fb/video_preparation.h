#pragma once
// The review side's preparation of a version's video: one background thread
// per upload job that waits out the user's own exports, renders through the
// start-up's hooks into the store's "tmp", makes the rendered file the job's
// only file and wakes the engine; and pointing a montage snapshot's clips at
// the files rendered for its nested compositions.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"
#include "fb/frame.h"
#include "fb/store/records.h"

namespace qn::fb {

inline constexpr std::string_view nested_prefix = "fbnested:";
inline constexpr std::size_t kPrepStackBytes = std::size_t{2} << 20;

// Every clip object whose "path" is "fbnested:{key}" gets the rendered
// file of that key; "nested" when a key has no render (clips changed
// before stay changed). A value that is not an array is left alone.
base::Result<void> collect_snapshot_paths(base::json::Value& clips, const std::map<std::string, std::string>& renders);

// The encoder run key of a job's render.
std::string prep_run_key(std::string_view job_id);

// The ids whose preparation thread runs now.
std::set<std::string> preparing_jobs();
bool prep_is_running(std::string_view job_id);
// The last progress of the job's render (0 to 1), none without hooks or run.
std::optional<double> prep_progress(std::string_view job_id);

// Starts the job's preparation thread unless it has no preparation, it is
// done, no hooks are stored, or one runs for this id. Returns at once.
void spawn_video_prep(const FbContext& context, const UpJob& job);

// What a preparation thread owns.
struct PrepInput {
    Prep prep;
    std::filesystem::path store;
    std::string job_id;
    std::shared_ptr<const EngineHooks> hooks;
};
// The thread's body: wait, render, record in the journal, log. The thread
// around it then gives up its claim of the job and wakes the engine.
void prepare_video(const PrepInput& input);

// How often a preparation asks again whether a user export still runs.
void set_prep_busy_poll(std::chrono::milliseconds every);

// Shut-down: from now on no preparation writes its result back; each running
// one's render is cancelled through `cancel(prep_run_key(id))`, and the
// threads are waited for up to `bound`. Whether every thread ended.
bool stop_video_preps(const std::function<void(const std::string& run_key)>& cancel, std::chrono::milliseconds bound);
// Lets preparations start again after stop_video_preps (tests).
void resume_video_preps();

}  // namespace qn::fb
