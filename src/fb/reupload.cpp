/*
 * Queues a new upload of a version that was sent before, and forwards a withdrawal to the service.
 * reupload_reply copies the sent record under the store lock, looks for a job already queued for
 * that version, then picks a source and builds the job. The files are hashed between two locked
 * sections, so the journal is loaded and searched again before the job is added. The caller gets a
 * job id, whether the job was found or made.
 */
#include "fb/reupload.h"

#include <algorithm>
#include <utility>

#include "base/file_read.h"
#include "fb/file_entries.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "fb/thread_messages.h"
#include "net/sha256.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace {

namespace file_read = base::file_read;

// The size is compared first because it needs no reading; the hash reads the whole file. A digest
// that cannot be computed gives false, the same as a differing one.
bool kept_file_intact(const RegFile& file, bool check_hashes) {
    const auto info = file_read::path_info(file.path);
    if (!info || info->kind != file_read::FileKind::regular || info->size != file.size) return false;
    if (!check_hashes) return true;
    const auto digest = net::sha256_file(file.path);
    return digest && *digest == file.sha256;
}

UpSrc source_of(const RegFile& file) {
    UpSrc src;
    src.path = file.path;
    src.name = file.name;
    // The registry entry supplies the other values; the MIME type is worked out again from the
    // file name's extension.
    src.mime = std::string(mime_for_ext(file.name));
    src.size = file.size;
    src.sha256 = file.sha256;
    src.role = file.role;
    src.item_id = file.item_id;
    src.group_id = file.group_id;
    return src;
}

// Needs a restaged value that holds something: whatever is not From::files is taken as a
// preparation, and its optional is dereferenced without a test. Files or preparation are moved out
// of the argument.
UpJob reupload_job(const std::filesystem::path& store, const SentEntry& entry, Restaged restaged) {
    UpJob job = new_up_job("version", store_now_secs());
    job.session = entry.session;
    job.thread_kind = entry.thread_kind;
    job.link_id = entry.link_id;
    job.thread_id = entry.thread_id;
    job.reupload = entry.version_id;
    job.layout = entry.layout;
    job.source = entry.source;
    job.preset = entry.preset;
    if (restaged.from == Restaged::From::files) {
        job.files = std::move(restaged.files);
    } else {
        Prep prep = std::move(*restaged.prep);
        // The copied preparation still carries the earlier job's output path and done mark. The
        // output is renamed after this job's id, and the mark cleared, so that the preparation
        // counts as still to be made.
        prep.out = review_tmp_path(store, job.id).string();
        prep.done = false;
        job.prep = std::move(prep);
    }
    return job;
}

std::optional<std::string> queued_reupload(const Journal& journal, std::int64_t version_id) {
    // The id is wrapped in an optional to compare with the job's own field; an empty optional does
    // not equal one that holds a value.
    const auto found = std::ranges::find(journal.ups, std::optional<std::int64_t>(version_id), &UpJob::reupload);
    if (found == journal.ups.end()) return std::nullopt;
    return found->id;
}

}  // namespace

Restaged::From restage_source(const SentEntry& entry, bool check_hashes) {
    // all_of is true for an empty list, so without the first test a record with no files would be
    // reported as restageable from files.
    if (!entry.files.empty() &&
        std::ranges::all_of(entry.files, [&](const RegFile& f) { return kept_file_intact(f, check_hashes); })) {
        return Restaged::From::files;
    }
    if (!entry.prep) return Restaged::From::nothing;
    // A preparation whose snapshot names no assets folder passes this test; one that names a
    // folder must still find a directory there.
    if (const auto assets = prep_assets(entry.prep);
        assets && file_read::path_kind(*assets) != file_read::FileKind::directory) {
        return Restaged::From::nothing;
    }
    return Restaged::From::prep;
}

Restaged stage_reupload_files(const SentEntry& entry, bool check_hashes) {
    Restaged out;
    out.from = restage_source(entry, check_hashes);
    if (out.from == Restaged::From::files) {
        for (const RegFile& file : entry.files) out.files.push_back(source_of(file));
    } else if (out.from == Restaged::From::prep) {
        out.prep = entry.prep;
    }
    return out;
}

FbResult<std::string> reupload_reply(const FbState* state, std::int64_t version_id) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    const std::filesystem::path& store = state->folder;
    std::optional<SentEntry> entry;
    {
        auto guard = lock_review_store();
        auto registry = load_registry(store);
        if (!registry) return std::unexpected(fb_error(kDiskIo));
        // The entry is copied out, so it stays valid after the registry and the lock are gone.
        if (auto at = registry->sent.find(sent_key(version_id)); at != registry->sent.end()) entry = at->second;
    }
    if (!entry) return std::unexpected(fb_error(kReuploadNoSource));
    std::optional<std::string> queued;
    {
        // The loader may write the journal back (fresh keys), so under the lock.
        auto guard = lock_review_store();
        // An unreadable journal is passed over here, since the locked section further down loads
        // it again and answers with the disk error.
        if (auto journal = load_journal(store)) queued = queued_reupload(*journal, version_id);
    }
    if (queued) {
        wake_engine(state);
        return *queued;
    }
    // Hashed outside the lock: a large version holds nobody up.
    Restaged restaged = stage_reupload_files(*entry, true);
    if (restaged.from == Restaged::From::nothing) return std::unexpected(fb_error(kReuploadNoSource));
    UpJob job = reupload_job(store, *entry, std::move(restaged));
    std::string id = job.id;
    {
        auto guard = lock_review_store();
        auto journal = load_journal(store);
        if (!journal) return std::unexpected(fb_error(kDiskIo));
        // A second call that hashed at the same time queued one already.
        if (auto again = queued_reupload(*journal, version_id)) {
            id = *again;
        } else {
            // The job joins a journal loaded under this same lock, so no change made while the
            // files were hashed is overwritten. If saving fails, the addition is lost with the
            // local copy and no id is returned.
            journal->ups.push_back(std::move(job));
            if (!save_journal(store, *journal)) return std::unexpected(fb_error(kDiskIo));
            support::actionlog_append("review", "net", "fb.up.reupload", "files=" + std::to_string(entry->files.size()));
        }
    }
    // Reached only when the journal on disk holds the job, so the woken engine can find it there.
    wake_engine(state);
    return id;
}

FbResult<base::json::Value> version_withdraw(const FbState* state, std::int64_t version_id, const KeySource& key) {
    return direct_call(state, key, "POST", "/v1/fb/versions/{id}/withdraw", version_id);
}

}  // namespace qn::fb
