/*
 * Builds the queue snapshot for the interface and carries out drop, retry and download again on
 * the stored journal and registry. The snapshot reads the registry once and derives the received
 * items, sources, sent versions and held storage from that copy. Drop and retry load, change and
 * save the journal under one hold of the store lock, then do their follow-up work after releasing
 * it: staging is cleared or the engine woken. Each command refuses with an error when there is no
 * store.
 */
#include "fb/queue_control.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "base/file_read.h"
#include "fb/engine/download_queue.h"
#include "fb/engine/queue_snapshot.h"
#include "fb/engine/thread_records.h"
#include "fb/engine_hooks.h"
#include "fb/job_claims.h"
#include "fb/reupload.h"
#include "fb/staging.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "fb/video_preparation.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

namespace file_read = base::file_read;

// Still waiting for the client, or offered for a re-upload: its files may
// be needed again.
bool sent_version_held(const std::optional<VersionStatus>& status) {
    // A version the cache knows nothing about counts as held, so missing data never makes the
    // storage figure leave out its files. An expired version counts only while it can be uploaded
    // again.
    if (!status) return true;
    if (status->status == "waiting" || status->status == "uploading") return true;
    return status->status == "expired" && status->can_reupload;
}

// `intact`: restaging found every kept file at its recorded size, so the
// sizes need no second look.
void add_held(DirTotals& held, const SentEntry& entry, bool intact) {
    // With `intact` the sizes come from the registry. Otherwise each file is looked up on disk,
    // and one that is gone adds neither to the count nor to the bytes.
    for (const RegFile& file : entry.files) {
        if (intact) {
            held.files += 1;
            held.bytes += file.size;
        } else if (auto info = file_read::path_info(file.path)) {
            held.files += 1;
            held.bytes += info->size;
        }
    }
    // The assets folder of a preparation is walked in either case, since `intact` speaks only for
    // the entry's own files.
    if (auto assets = prep_assets(entry.prep)) {
        const DirTotals walked = walk_dir_files(*assets);
        held.files += walked.files;
        held.bytes += walked.bytes;
    }
}

Value sent_and_held(const Registry& registry, const Cache& cache, DirTotals& held) {
    Value sent = Value::object();
    for (const auto& [key, entry] : registry.sent) {
        // One look at the source serves twice: anything but `nothing` marks the version as
        // sendable again, and `files` lets the totals use the recorded sizes. Entries no longer
        // held still appear in `sent`; they are only left out of the totals.
        const Restaged::From from = restage_source(entry, false);
        sent[key] = sent_queue_json(entry, from != Restaged::From::nothing);
        if (sent_version_held(find_version_status(cache.threads, entry.thread_id, entry.version_id))) {
            add_held(held, entry, from == Restaged::From::files);
        }
    }
    return sent;
}

Value ok_reply(bool ok) { return Value{{"ok", ok}}; }

// What one drop took out of the journal, under one hold of the lock.
struct Taken {
    // The whole upload job is kept because its staging is cleared after it has left the journal. A
    // message job needs no such work, so a flag is enough.
    std::optional<UpJob> up;
    bool msg = false;
    bool found() const { return up.has_value() || msg; }
};

// Looks through the uploads first, then the messages, and takes out at most one job. An id found
// in neither gives an empty result and no save.
FbResult<Taken> take_job(const fs::path& folder, std::string_view id) {
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return std::unexpected(fb_error(kDiskIo));
    Taken taken;
    if (auto up = std::ranges::find(journal->ups, id, &UpJob::id); up != journal->ups.end()) {
        // Moved out before the erase, which invalidates the iterator.
        taken.up = std::move(*up);
        journal->ups.erase(up);
    } else if (auto msg = std::ranges::find(journal->msgs, id, &MsgJob::id); msg != journal->msgs.end()) {
        journal->msgs.erase(msg);
        taken.msg = true;
    }
    // A failed save ends as an error, so the caller leaves the staging alone while the job may
    // still stand in the journal on disk.
    if (taken.found() && !save_journal(folder, *journal)) return std::unexpected(fb_error(kDiskIo));
    return taken;
}

// The dropped upload's staging, now or after the step that works on it;
// its render stops early.
void let_go_of_staging(const fs::path& folder, const UpJob& job) {
    // Read before the staging is handed over, so that the handover cannot change the answer that
    // decides on the cancel below.
    const bool preparing = prep_is_running(job.id);
    if (hand_staging_to_claims(folder, job)) clear_job_staging(folder, job);
    if (!preparing) return;
    if (auto hooks = engine_hooks(); hooks && hooks->cancel) hooks->cancel(prep_run_key(job.id));
}

template <class Job>
void clear_stuck(Job& job) {
    job.stuck = false;
    job.last_err.clear();
}

// Under the lock: whether a job of the id (or download key) was there to free.
bool free_stuck_job(Journal& journal, std::string_view id) {
    if (auto up = std::ranges::find(journal.ups, id, &UpJob::id); up != journal.ups.end()) {
        clear_stuck(*up);
        return true;
    }
    if (auto msg = std::ranges::find(journal.msgs, id, &MsgJob::id); msg != journal.msgs.end()) {
        clear_stuck(*msg);
        return true;
    }
    // Download jobs are named by item key rather than by job id, so the text is parsed as a key
    // only after both id searches have failed.
    const auto item = parse_item_key(id);
    DlJob* dl = item ? find_dl_job(journal, item->kind, item->id) : nullptr;
    if (dl == nullptr) return false;
    clear_stuck(*dl);
    // A full round of checksum tries again; the failures stay counted.
    dl->mismatches = 0;
    return true;
}

}  // namespace

// Adds up the tree by recursion: a 10-byte file beside a subfolder with two 5-byte files gives 3
// files and 20 bytes. A folder that cannot be opened returns zeros at its own level and does not
// stop the walk above it.
DirTotals walk_dir_files(const fs::path& folder) {
    DirTotals totals;
    auto reader = base::file_io::DirReader::open(folder);
    if (!reader) return totals;
    while (auto entry = reader->next()) {
        // Gone between the listing and its description: nothing to count.
        if (!entry->described) continue;
        if (entry->info.kind == file_read::FileKind::directory) {
            const DirTotals inner = walk_dir_files(folder / entry->name);
            totals.files += inner.files;
            totals.bytes += inner.bytes;
            continue;
        }
        totals.files += 1;
        totals.bytes += entry->info.size;
    }
    return totals;
}

FbResult<Value> queue_reply(const FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    const fs::path& folder = state->folder;
    // One registry read serves its four parts; the parts may come from
    // slightly different moments, each from a whole file.
    Registry registry;
    {
        // The lock covers the registry read alone, so the disk walks for the held totals do not
        // keep other users of the store waiting.
        auto guard = lock_review_store();
        if (auto loaded = load_registry(folder)) registry = std::move(*loaded);
    }
    const Cache cache = load_cache(folder).value_or(Cache{});
    Value sources = Value::object();
    for (const auto& [key, thread] : registry.session_threads) sources[key] = thread;
    Value asks = Value::object();
    for (const auto& [key, ask] : cache.asks) asks[key] = ask;
    DirTotals held;
    // Fills `held` as a side effect, so it has to run before the reply reads the totals.
    Value sent = sent_and_held(registry, cache, held);
    return Value{{"queue", queue_snapshot(folder)},
                 {"registry", registry_items_json(registry)},
                 {"sources", std::move(sources)},
                 {"sent", std::move(sent)},
                 {"asks", std::move(asks)},
                 {"held", Value{{"files", held.files}, {"bytes", held.bytes}}}};
}

FbResult<Value> job_drop(const FbState* state, std::string_view job) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    auto taken = take_job(state->folder, job);
    if (!taken) {
        support::actionlog_append("review", "cmd", "fb.job.drop", std::nullopt, false);
        return std::unexpected(std::move(taken.error()));
    }
    // Runs after `take_job` has saved the journal and released the lock, so the staging goes only
    // once no stored job refers to it.
    if (taken->up) let_go_of_staging(state->folder, *taken->up);
    // An unknown id is logged as a failure too, though the caller gets {ok: false} and not an
    // error.
    support::actionlog_append("review", "cmd", "fb.job.drop", std::nullopt, taken->found());
    return ok_reply(taken->found());
}

FbResult<Value> job_retry(const FbState* state, std::string_view job) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    {
        auto guard = lock_review_store();
        auto journal = load_journal(state->folder);
        if (!journal) return std::unexpected(fb_error(kDiskIo));
        // Nothing matched, so the journal is neither saved nor the engine woken. Only a retry that
        // freed a job reaches the log line below.
        if (!free_stuck_job(*journal, job)) return ok_reply(false);
        if (!save_journal(state->folder, *journal)) return std::unexpected(fb_error(kDiskIo));
    }
    support::actionlog_append("review", "cmd", "fb.job.retry");
    // Woken after the save and outside the lock, so the engine finds the freed job in the journal
    // when it looks.
    wake_engine(state);
    return ok_reply(true);
}

FbResult<Value> redownload_reply(const FbState* state, std::string_view kind, std::int64_t id) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    const bool answer = kind == "answer";
    // Read without the lock: the file is always replaced whole.
    const Registry registry = load_registry(state->folder).value_or(Registry{});
    // The entry points into the local `registry`, which must stay alive and unchanged until the
    // download has been queued.
    const RegEntry* entry = registry_find(registry, answer, id);
    if (entry == nullptr) return std::unexpected(fb_error("not_found"));
    if (entry->server_expired) return std::unexpected(fb_error("expired"));
    // Only the folder is filled in; the other two members stay empty because queueing works on the
    // store and does not call the service.
    const FbContext ctx{{}, state->folder, {}};
    const bool queued = queue_download(ctx, item_kind(answer), id, entry->thread_id, entry->n, entry->expires_at);
    // Woken even when no job was added, so a download already in the queue gets another look.
    wake_engine(state);
    return Value{{"queued", queued}};
}

}  // namespace qn::fb
