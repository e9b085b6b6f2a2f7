/*
 * Works through the journal once, driving each queued job through the replaceable steps in
 * PassJobs. The ids are copied out under the store lock, which is released before the first job
 * runs, so the blocking jobs do not run under it. A job queued during the pass therefore waits for
 * the next one. A failure that shows the service out of reach sets the offline flag and drops the
 * rest of the pass, while other failures let the next job run.
 */
#include "fb/engine/engine_pass.h"

#include <string>
#include <utility>
#include <vector>

#include "fb/engine/download_job.h"
#include "fb/engine/msg_job.h"
#include "fb/engine/up_job.h"
#include "fb/store/journal.h"
#include "fb/store/prefs.h"
#include "fb/store/store_lock.h"

namespace qn::fb {

namespace {

struct WorkLists {
    std::vector<std::string> msgs;
    std::vector<std::string> ups;
    std::vector<std::pair<ItemKind, std::int64_t>> dls;
};

WorkLists take_work_lists(const std::filesystem::path& folder) {
    WorkLists lists;
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    // An unreadable journal gives empty lists, so the pass ends with nothing done and is not
    // reported as offline.
    if (!journal) return lists;
    for (const MsgJob& job : journal->msgs) {
        if (!job.stuck) lists.msgs.push_back(job.id);
    }
    for (const UpJob& job : journal->ups) {
        if (!job.stuck) lists.ups.push_back(job.id);
    }
    for (const DlJob& job : journal->dls) lists.dls.emplace_back(item_kind(job.kind == "answer"), job.id);
    return lists;
}

// A plain read: the flag only decides a count, and the job itself loads
// the journal again under the lock before it changes anything.
bool is_reupload(const std::filesystem::path& folder, std::string_view id) {
    auto journal = load_journal(folder);
    if (!journal) return false;
    for (const UpJob& job : journal->ups) {
        if (job.id == id) return job.reupload.has_value();
    }
    return false;
}

// An outcome carries only a code, no HTTP status, so the prefix decides. A Later with
// "rate_limited" or a "disk:" code does not end the pass.
bool ends_pass(const JobOutcome& outcome) {
    return outcome.kind == JobOutcome::Kind::later && outcome.code.starts_with("net:");
}

}  // namespace

PassJobs real_pass_jobs() {
    PassJobs jobs;
    jobs.msg = [](const FbContext& ctx, std::string_view job) { return run_msg_job(ctx, job); };
    jobs.up = [](const FbContext& ctx, std::string_view job) { return run_up_job(ctx, job); };
    jobs.dl = [](const FbContext& ctx, ItemKind kind, std::int64_t id) { return run_dl_job(ctx, kind, id); };
    return jobs;
}

bool unreachable(const FbError& error) { return error.http == 0 && error.code.starts_with("net:"); }

PassResult run_engine_pass(const FbContext& ctx, const PassJobs& jobs) {
    PassResult result;
    auto prefs = load_prefs(ctx.folder);
    // Preferences that cannot be loaded do not count as switched off, and the pass goes on.
    if (prefs && prefs->off_at) return result;
    const WorkLists lists = take_work_lists(ctx.folder);
    for (const std::string& id : lists.msgs) {
        auto sent = jobs.msg(ctx, id);
        if (!sent && unreachable(sent.error())) {
            result.offline = true;
            return result;
        }
    }
    for (const std::string& id : lists.ups) {
        // Read before the job runs, because the flag lives in the journal entry, which the job may
        // change. It counts only when the job ends as done.
        const bool reupload = is_reupload(ctx.folder, id);
        const JobOutcome outcome = jobs.up(ctx, id);
        if (outcome.kind == JobOutcome::Kind::done && reupload) ++result.reuploads;
        if (ends_pass(outcome)) {
            result.offline = true;
            return result;
        }
    }
    for (const auto& [kind, id] : lists.dls) {
        if (ends_pass(jobs.dl(ctx, kind, id))) {
            result.offline = true;
            return result;
        }
    }
    return result;
}

}  // namespace qn::fb
