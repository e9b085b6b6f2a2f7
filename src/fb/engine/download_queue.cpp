/*
 * Edits the download jobs in the journal, and the registry entry of an item the service has
 * dropped. The functions that write load the stored data afresh under the store lock, change that
 * copy and save it before returning, so nothing found in one call stays valid for the next. A
 * failure passes through fail_dl_job, which classifies the error, records it by way of
 * update_dl_job and hands the outcome back to the caller. When the journal or registry cannot be
 * loaded, nothing is written.
 */
#include "fb/engine/download_queue.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace {

// The job stores its kind as text, so the enum is converted before comparing. The id alone is not
// enough: a version and an answer with the same number are two different jobs.
bool matches(const DlJob& job, ItemKind kind, std::int64_t id) {
    return job.id == id && job.kind == kind_text(kind);
}

std::string kind_id_detail(ItemKind kind, std::int64_t id) { return fmt::format("kind={} id={}", kind_text(kind), id); }

}  // namespace

DlJob* find_dl_job(Journal& journal, ItemKind kind, std::int64_t id) {
    auto it = std::ranges::find_if(journal.dls, [&](const DlJob& job) { return matches(job, kind, id); });
    // The pointer leads into the vector of the caller's journal, so adding or erasing jobs there
    // can invalidate it.
    return it == journal.dls.end() ? nullptr : &*it;
}

std::int64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

bool queue_download(const FbContext& ctx, ItemKind kind, std::int64_t id, std::int64_t thread_id, std::int64_t n,
                    std::optional<std::int64_t> expires_at) {
    auto guard = lock_review_store();
    auto journal = load_journal(ctx.folder);
    if (!journal) return false;
    // The check and the insertion share one lock, so two callers cannot both add the same item. An
    // unreadable journal also gives false, which the caller cannot tell from a duplicate.
    if (find_dl_job(*journal, kind, id) != nullptr) return false;
    DlJob job;
    job.kind = std::string(kind_text(kind));
    job.id = id;
    job.thread_id = thread_id;
    job.n = n;
    job.expires_at = expires_at;
    job.created_at = unix_now();
    journal->dls.push_back(std::move(job));
    (void)save_journal(ctx.folder, *journal);
    support::actionlog_append("review", "net", "fb.dl.queue", kind_id_detail(kind, id));
    return true;
}

std::optional<DlJob> journal_find_dl(const FbContext& ctx, ItemKind kind, std::int64_t id) {
    auto guard = lock_review_store();
    auto journal = load_journal(ctx.folder);
    if (!journal) return std::nullopt;
    const DlJob* job = find_dl_job(*journal, kind, id);
    if (job == nullptr) return std::nullopt;
    // Returned as a copy, because the journal the pointer leads into dies with this call.
    return *job;
}

void journal_remove_dl(const FbContext& ctx, ItemKind kind, std::int64_t id) {
    auto guard = lock_review_store();
    auto journal = load_journal(ctx.folder);
    if (!journal) return;
    std::erase_if(journal->dls, [&](const DlJob& job) { return matches(job, kind, id); });
    (void)save_journal(ctx.folder, *journal);
}

bool update_dl_job(const FbContext& ctx, ItemKind kind, std::int64_t id, const std::function<void(DlJob&)>& change) {
    auto guard = lock_review_store();
    auto journal = load_journal(ctx.folder);
    if (!journal) return false;
    DlJob* job = find_dl_job(*journal, kind, id);
    if (job == nullptr) return false;
    change(*job);
    (void)save_journal(ctx.folder, *journal);
    return true;
}

void mark_no_space(const FbContext& ctx, ItemKind kind, std::int64_t id) {
    update_dl_job(ctx, kind, id, [](DlJob& job) { job.no_space = true; });
}

JobOutcome classify_dl_failure(const FbError& error) {
    // A 503 gives Later whatever its code. A "net:" code that came with a 404 gives Stuck, since a
    // status proves that an answer arrived.
    const bool transient = error.http >= 500 || (error.http == 0 && error.code.starts_with("net:")) ||
                           error.code == "rate_limited" || error.code.starts_with("disk:");
    return transient ? JobOutcome::later(error.code) : JobOutcome::stuck(error.code);
}

JobOutcome fail_dl_job(const FbContext& ctx, ItemKind kind, std::int64_t id, const FbError& error) {
    const JobOutcome outcome = classify_dl_failure(error);
    // If the job has been removed meanwhile, this changes nothing, yet the event below is still
    // sent and the outcome returned.
    update_dl_job(ctx, kind, id, [&](DlJob& job) {
        job.fails += 1;
        job.last_err = error.code;
        if (outcome.kind == JobOutcome::Kind::stuck) job.stuck = true;
    });
    if (ctx.emit) {
        ctx.emit("dl-fail", base::json::Value{{"kind", kind_text(kind)}, {"id", id}, {"err", error_to_json(error)}});
    }
    return outcome;
}

void mark_download_gone(const FbContext& ctx, ItemKind kind, std::int64_t id, std::int64_t thread_id,
                        std::int64_t n) {
    auto guard = lock_review_store();
    auto registry = load_registry(ctx.folder);
    if (!registry) return;
    const std::string key = item_key(kind, id);
    const auto it = registry->items.find(key);
    const RegEntry* older = it == registry->items.end() ? nullptr : &it->second;
    // The order of the tests matters: no entry, or one already gone, settles the answer before the
    // disk is touched.
    const bool intact = older != nullptr && older->local != LocalState::gone && files_on_disk(older->files, true);
    // `older` points into the map, so the new entry is built in full before its slot is
    // overwritten below.
    RegEntry entry = entry_after_gone(older, kind, id, thread_id, n, intact);
    registry->items[key] = std::move(entry);
    (void)save_registry(ctx.folder, *registry);
    support::actionlog_append("review", "net", "fb.dl.gone", kind_id_detail(kind, id));
}

}  // namespace qn::fb
