/*
 * Checks a version handed in for sending, turns it into one upload job and puts that job in the
 * journal. A montage's media is first copied into a staging folder, which is given up on any early
 * return and kept only once the job is saved. The cached profile supplies the size limits, and the
 * rules for roles, kinds and presets decide whether the files fit. The engine is woken last, when
 * the job is already on disk for it to find.
 */
#include "fb/version_job.h"

#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "base/file_read.h"
#include "base/text.h"
#include "fb/staging.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "net/netlog.h"
#include "storage/storage.h"
#include "support/actionlog.h"
#include "support/telemetry.h"

namespace qn::fb {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

constexpr std::string_view kNetlogStagingFailed = "фидбэк: снимок монтажа не закреплён: ";

// Copies the export files the snapshot points at into a fresh folder of tmp
// and points the snapshot there; "prep:failed" when that cannot be done.
FbResult<void> stage_montage(const fs::path& store, const storage::StorageEnv& env, json::Value& snapshot,
                             StagingFolder& staging) {
    const auto root = storage::read_storage_root(env);
    if (!root) return fb_fail(kPrepFailed);
    const fs::path export_dir = fs::path(*root) / "files" / "_export";
    // Only a folder the store made may be recorded as the snapshot's assets.
    if (snapshot.is_object()) snapshot.erase("assets");
    // The new UUID gives each staging its own folder, so two montages sent at once do not mix
    // their files.
    staging.set(review_tmp_dir(store) / ("a-" + new_uuid()));
    std::set<std::string> copied;
    if (auto staged = copy_snapshot_tree(snapshot, export_dir, staging.path(), copied); !staged) {
        staging.drop();
        const std::string& why = staged.error().message;
        // Just the part of the error before its first colon reaches the network journal; a text
        // without a colon is logged whole.
        net::netlog_push(std::string(kNetlogStagingFailed) + why.substr(0, why.find(':')));
        return fb_fail(kPrepFailed);
    }
    // No folder on disk means there is nothing to record, so the snapshot goes on without
    // "assets".
    if (base::file_read::path_kind(staging.path()) != base::file_read::FileKind::directory) return {};
    // A staged folder a text or an array cannot name would outlive its job.
    if (!snapshot.is_object()) return fb_fail(kBadRequest);
    snapshot["assets"] = staging.path().string();
    return {};
}

bool transcode_input_ok(const json::Value& snapshot) {
    if (!snapshot.is_object()) return false;
    auto input = snapshot.find("input");
    if (input == snapshot.end() || !input->is_string()) return false;
    // The path must lead to a regular file now; a folder or a vanished file fails the check.
    return base::file_read::path_kind(input->get<std::string>()) == base::file_read::FileKind::regular;
}

bool layout_fits(const json::Value& layout) {
    // No layout is allowed. Any other is measured as written JSON text, since the limit is in
    // bytes, and one that cannot be written is refused as too large.
    if (layout.is_null()) return true;
    try {
        return json::write(layout).size() <= kMaxLayoutBytes;
    } catch (const std::exception&) {
        return false;
    }
}

// Moves the texts and the layout out of `req`, so every check that reads them has to run before
// this call.
UpJob version_job(SendVersion& req, std::vector<UpSrc> files, const fs::path& store) {
    UpJob job = new_up_job("version", support::unix_now_secs());
    // An existing thread wins over the wish for a new one: thread_id 7 with new_thread set gives a
    // job for thread 7 and new_thread false. A thread_id of 0 or below counts as absent.
    const bool has_thread = req.thread_id && *req.thread_id > 0;
    job.session = std::move(req.session);
    job.link_id = req.link_id;
    job.title = std::move(req.title);
    job.thread_kind = std::move(req.kind);
    if (req.source && !req.source->empty()) job.source = std::move(req.source);
    if (req.preset && !req.preset->empty()) job.preset = std::move(req.preset);
    job.layout = std::move(req.layout);
    if (has_thread) job.thread_id = req.thread_id;
    job.files = std::move(files);
    job.new_thread = req.new_thread && !has_thread;
    // Needs job.id, from which the path of the prepared file is made, so the job must exist first.
    if (req.prep) job.prep = make_job_prep(store, job.id, *req.prep);
    return job;
}

}  // namespace

Limits cached_limits(const fs::path& store) {
    auto cache = load_cache(store);
    // No cache, no profile and an unreadable profile all end in no limits, and check_file_limits
    // then lets files of any size or number through.
    if (!cache || cache->me.is_null()) return {};
    auto me = de_me(cache->me);
    return me ? me->limits : Limits{};
}

FbResult<void> append_up_job(const fs::path& store, UpJob job, std::string_view detail) {
    // Held from load to save, so uploads queued by two threads at once both end up in the journal.
    auto guard = lock_review_store();
    auto journal = load_journal(store);
    if (!journal) return fb_fail(kDiskIo);
    journal->ups.push_back(std::move(job));
    if (!save_journal(store, *journal)) return fb_fail(kDiskIo);
    support::actionlog_append("review", "net", "fb.up.queue", detail);
    return {};
}

FbResult<std::string> build_version_job(const FbState* state, const storage::StorageEnv& env, SendVersion req) {
    if (!state) return fb_fail(kNetOther);
    const fs::path& store = state->folder;

    // Lives until the function returns, so every early return below discards the staged copies.
    StagingFolder staging;
    if (req.prep && req.prep->kind == "montage") {
        if (auto staged = stage_montage(store, env, req.prep->snapshot, staging); !staged) {
            return std::unexpected(std::move(staged.error()));
        }
    }
    // With a prep the file list may be empty, because the file is still to be made; an empty kind
    // is accepted too. Without a prep at least one file is needed.
    if (req.prep) {
        const std::string& kind = req.prep->kind;
        if (kind != "montage" && kind != "transcode" && !kind.empty()) return fb_fail(kBadRequest);
    } else if (req.files.empty()) {
        return fb_fail(kBadRequest);
    }
    if (base::text::is_blank(req.session)) return fb_fail(kBadRequest);
    if (req.prep && req.prep->kind == "transcode" && !transcode_input_ok(req.prep->snapshot)) {
        return fb_fail(kLocalChanged);
    }
    if (!layout_fits(req.layout)) return fb_fail(kLayoutTooLarge);
    if (req.kind == "frame" && !frame_files_ok(req.files)) return fb_fail(kFramesBad);

    auto files = file_entries_for(req.files);
    if (!files) return std::unexpected(std::move(files.error()));
    const Limits limits = cached_limits(store);
    const auto pairs = classify_send_roles(*files);
    const auto preset = parse_preset(req.preset);
    if (!preset) return fb_fail(kBadRequest);
    // The kind is compared with the files only when they are final. With a prep they may be absent
    // or incomplete, so just the limits below apply to those handed in.
    if (!req.prep) {
        std::vector<SendRole> roles;
        roles.reserve(pairs.size());
        for (const auto& pair : pairs) roles.push_back(pair.second);
        if (!check_kind_files(req.kind, roles)) return fb_fail(kKindMismatch);
    }
    if (auto breach = check_file_limits(pairs, limits, *preset)) return std::unexpected(limit_error(*breach));

    const std::size_t handed_in = req.files.size();
    UpJob job = version_job(req, std::move(*files), store);
    // Copied before the job is moved into the journal.
    std::string id = job.id;
    if (auto appended = append_up_job(store, std::move(job), "files=" + std::to_string(handed_in)); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    // From here the saved job refers to the staged folder, so it must outlive this call. Keeping
    // it any earlier would leave a folder without a job when the append fails.
    staging.keep();
    wake_engine(state);
    return id;
}

}  // namespace qn::fb
