#include "fb/video_preparation.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "base/big_stack.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "fb/file_entries.h"
#include "fb/job_claims.h"
#include "fb/path_rules.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "net/netlog.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;

base::Result<void> collect_snapshot_paths(base::json::Value& clips, const std::map<std::string, std::string>& renders) {
    if (!clips.is_array()) return {};
    for (auto& clip : clips) {
        if (!clip.is_object() || !clip.contains("path") || !clip["path"].is_string()) continue;
        const std::string& path = clip["path"].get_ref<const std::string&>();
        if (!path.starts_with(nested_prefix)) continue;
        const auto render = renders.find(path.substr(nested_prefix.size()));
        if (render == renders.end()) return base::fail("nested");
        clip["path"] = render->second;
    }
    return {};
}

std::string prep_run_key(std::string_view job_id) { return "fb-" + std::string(job_id); }

namespace {

// The running set, the shut-down mark and the wait between busy checks share
// one lock; the condition wakes both the busy waits and the shut-down wait.
struct Preps {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> running;
    bool stopping = false;
    std::chrono::milliseconds busy_poll{2000};
};

Preps& preps() {
    static Preps* state = new Preps();  // outlives threads still ending at exit
    return *state;
}

bool stopping() {
    std::lock_guard lock(preps().mutex);
    return preps().stopping;
}

// Sleeps one poll; false when shut-down began meanwhile.
bool wait_one_poll() {
    auto& p = preps();
    std::unique_lock lock(p.mutex);
    return !p.changed.wait_for(lock, p.busy_poll, [&] { return p.stopping; });
}

std::string netlog_reason(std::string_view error) {
    const auto colon = error.find(':');
    return std::string(base::text::cut_chars(error.substr(0, colon), 60));
}

base::Result<UpSrc> rendered_entry(const Prep& prep) {
    if (base::file_read::path_kind(prep.out) != base::file_read::FileKind::regular) return base::fail("missing");
    auto entry = file_entry_for(SendFile{prep.out, "video", "video/mp4", std::nullopt, std::nullopt});
    if (!entry) return base::fail(entry.error().code);
    return std::move(*entry);
}

void record_outcome(const fs::path& store, const std::string& job_id, const base::Result<UpSrc>& entry) {
    auto guard = lock_review_store();
    // Checked under the store lock: once shut-down is marked, nothing lands.
    if (stopping()) return;
    auto journal = load_journal(store);
    if (!journal) return;
    auto job = std::ranges::find(journal->ups, job_id, &UpJob::id);
    if (job == journal->ups.end()) return;
    if (entry) {
        job->files = {*entry};
        if (job->prep) job->prep->done = true;
        job->last_err.clear();
    } else {
        job->stuck = true;
        job->fails += 1;
        job->last_err = "prep:failed";
    }
    (void)save_journal(store, *journal);
}

// The claim is given up before the id leaves the running set, so that a
// dropped job's staging is gone by the time nobody prepares it.
void prep_thread(const PrepInput& input, JobClaim& claim) {
    try {
        prepare_video(input);
    } catch (...) {
        // The job stays waiting; a later pass asks again.
    }
    claim.release();
    {
        std::lock_guard lock(preps().mutex);
        preps().running.erase(input.job_id);
        preps().changed.notify_all();
    }
    if (input.hooks->wake) input.hooks->wake();
}

}  // namespace

std::set<std::string> preparing_jobs() {
    std::lock_guard lock(preps().mutex);
    return preps().running;
}

bool prep_is_running(std::string_view job_id) {
    std::lock_guard lock(preps().mutex);
    return preps().running.contains(std::string(job_id));
}

std::optional<double> prep_progress(std::string_view job_id) {
    const auto hooks = engine_hooks();
    if (!hooks || !hooks->progress) return std::nullopt;
    return hooks->progress(prep_run_key(job_id));
}

void set_prep_busy_poll(std::chrono::milliseconds every) {
    std::lock_guard lock(preps().mutex);
    preps().busy_poll = every;
}

void spawn_video_prep(const FbContext& context, const UpJob& job) {
    if (!job.prep || job.prep->done) return;
    auto hooks = engine_hooks();
    if (!hooks) return;
    {
        std::lock_guard lock(preps().mutex);
        if (preps().stopping || !preps().running.insert(job.id).second) return;
    }
    auto input = std::make_shared<PrepInput>(PrepInput{*job.prep, context.folder, job.id, std::move(hooks)});
    auto claim = std::make_shared<JobClaim>(job.id);
    if (base::spawn_with_stack(kPrepStackBytes, [input, claim] { prep_thread(*input, *claim); })) return;
    claim->release();
    // No thread: the job stays waiting and a later pass asks again.
    std::lock_guard lock(preps().mutex);
    preps().running.erase(job.id);
    preps().changed.notify_all();
}

void prepare_video(const PrepInput& input) {
    const EngineHooks& hooks = *input.hooks;
    bool cancelled = false;
    while (!up_job_dropped(input.job_id) && hooks.busy && hooks.busy()) {
        if (!wait_one_poll()) {
            cancelled = true;
            break;
        }
    }
    // A job dropped meanwhile renders nothing.
    if (up_job_dropped(input.job_id)) cancelled = true;
    const fs::path tmp = review_tmp_dir(input.store);
    std::error_code ec;
    fs::create_directories(tmp, ec);
    const bool out_in_tmp = !input.prep.out.empty() && path_is_inside(input.prep.out, tmp);

    base::Result<void> rendered = base::fail("out");
    if (cancelled) {
        rendered = base::fail("cancelled");
    } else if (out_in_tmp) {
        rendered = hooks.render ? hooks.render(input.job_id, input.prep) : base::fail("render");
    }
    base::Result<UpSrc> entry = rendered ? rendered_entry(input.prep) : base::Result<UpSrc>(std::unexpected(rendered.error()));
    record_outcome(input.store, input.job_id, entry);

    if (!rendered) net::netlog_push("фидбэк: подготовка видео не удалась: " + netlog_reason(rendered.error().message));
    support::actionlog_append("review", "render", entry ? "fb.prep.done" : "fb.prep.fail", std::nullopt,
                              entry.has_value());
    // Only "tmp" is ours to clean: an `out` elsewhere may be the user's file.
    if (!entry && out_in_tmp) fs::remove(input.prep.out, ec);
}

bool stop_video_preps(const std::function<void(const std::string& run_key)>& cancel, std::chrono::milliseconds bound) {
    std::set<std::string> running;
    {
        // The store lock first, as a thread recording its result takes it.
        auto guard = lock_review_store();
        std::lock_guard lock(preps().mutex);
        preps().stopping = true;
        running = preps().running;
        preps().changed.notify_all();
    }
    if (cancel) {
        for (const auto& id : running) cancel(prep_run_key(id));
    }
    std::unique_lock lock(preps().mutex);
    return preps().changed.wait_for(lock, bound, [] { return preps().running.empty(); });
}

void resume_video_preps() {
    std::lock_guard lock(preps().mutex);
    preps().stopping = false;
}

}  // namespace qn::fb
