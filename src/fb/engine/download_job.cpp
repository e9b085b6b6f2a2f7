/*
 * Runs one queued download of a version or answer from its journal entry to the registry.
 * run_dl_job repeats Run::once, which fetches a fresh listing, merges it with the files already
 * done, checks digests, names and free space, then fetches, verifies and renames file by file.
 * Progress is written to the journal after each file, so a later run takes up only what is left.
 * Once all files are in place the service is told, and Run::record enters them in the registry and
 * drops the job. The lists files, names and listed->files share one index throughout.
 */
#include "fb/engine/download_job.h"

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "fb/api/api_call.h"
#include "fb/api/transfer_records.h"
#include "fb/engine/download_queue.h"
#include "fb/folder.h"
#include "fb/outgoing_version.h"
#include "fb/path_rules.h"
#include "fb/store/prefs.h"
#include "fb/store/store_lock.h"
#include "fb/xfer/download.h"
#include "files/exports/export_folder.h"
#include "net/sha256.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
using base::json::Value;

std::optional<std::uint64_t> volume_free_bytes(const fs::path& folder) {
    return files::disk_free_bytes(folder.string());
}

// Names are counted after safe_file_name, so two that become equal only through it also count as a
// clash. Every file in a clash gets its id in front, not just the later ones: ids 7 and 9, both
// named a.mp4, become 7-a.mp4 and 9-a.mp4. The result has one name per file, in the same order.
std::vector<std::string> local_file_names(const std::vector<DlFile>& files) {
    std::vector<std::string> names;
    names.reserve(files.size());
    std::map<std::string, int> uses;
    for (const DlFile& file : files) {
        names.push_back(safe_file_name(file.name));
        uses[names.back()] += 1;
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (uses[names[k]] > 1) names[k] = fmt::format("{}-{}", files[k].file_id, names[k]);
    }
    return names;
}

// Both letter cases pass, which fits digest_matches, where case is folded before comparing.
bool well_formed_sha256(std::string_view digest) {
    return digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

namespace {

// Rounds down, so anything under 1048576 bytes shows as 0; used for the log line, not for the
// space check.
std::uint64_t mib(std::uint64_t bytes) { return bytes >> 20; }

// The test subtracts instead of adding, so it cannot overflow itself. Sizes come from the service,
// and a sum that wrapped round would look small and pass the free space check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Uses symlink_status so that a link is not followed: a link, a directory, a missing file and a
// failed size query all count as 0 bytes, as if nothing had been fetched.
std::uint64_t part_length(const fs::path& part) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(part, ec))) return 0;
    const auto size = fs::file_size(part, ec);
    return ec ? 0 : size;
}

FbRequest item_request(const FbContext& ctx, std::string method, ItemKind kind, std::int64_t id,
                       std::string_view tail) {
    FbRequest r;
    r.method = std::move(method);
    const std::string_view group = kind == ItemKind::answer ? "answers" : "versions";
    // The doubled braces leave a literal {id} in the template, while the path gets the number:
    // answer 12 with the tail "files" gives /v1/fb/answers/{id}/files and /v1/fb/answers/12/files.
    r.path_template = fmt::format("/v1/fb/{}/{{id}}/{}", group, tail);
    r.path = fmt::format("/v1/fb/{}/{}/{}", group, id, tail);
    r.key = ctx.key;
    return r;
}

// The new list in the service's order; a file stays done only with the same
// id and the same digest as before.
std::vector<DlFile> merged_files(const std::vector<RemoteFile>& remote, const std::vector<DlFile>& old) {
    std::vector<DlFile> out;
    out.reserve(remote.size());
    for (const RemoteFile& r : remote) {
        DlFile f{r.file_id, r.name, r.mime, r.role, r.item_id, r.group_id, r.size, r.sha256, false};
        f.done = std::ranges::any_of(old, [&](const DlFile& o) {
            return o.file_id == r.file_id && o.done && o.sha256 == r.sha256;
        });
        out.push_back(std::move(f));
    }
    return out;
}

bool digest_matches(const std::string& actual, const std::string& declared) {
    return actual.size() == declared.size() && base::text::lowercase_ascii(actual) == base::text::lowercase_ascii(declared);
}

// The last two are kept apart because they are handled differently: a bad part is deleted and
// counted as a mismatch, while an unreadable one stays on disk and fails the run with "disk:io".
enum class Checked { good, bad, unreadable };

Checked check_part(const fs::path& part, const DlFile& file) {
    auto digest = net::sha256_file(part);
    if (!digest) return Checked::unreadable;
    return digest_matches(*digest, file.sha256) ? Checked::good : Checked::bad;
}

// Holds ctx and env by reference, so it must not outlive the run_dl_job call that creates it.
struct Run {
    const FbContext& ctx;
    ItemKind kind;
    std::int64_t id;
    const DlJobEnv& env;

    JobOutcome fail(std::string_view code) { return fail_dl_job(ctx, kind, id, fb_error(code)); }

    // For an item the service reports as "expired". The mark is set before the job leaves the
    // journal, so an interruption between the two leaves the job there to be run again.
    JobOutcome gone(const DlJob& job) {
        mark_download_gone(ctx, kind, id, job.thread_id, job.n);
        journal_remove_dl(ctx, kind, id);
        if (ctx.emit) ctx.emit("dl-gone", Value{{"kind", kind_text(kind)}, {"id", id}, {"thread_id", job.thread_id}});
        return JobOutcome::done();
    }

    // One pass from the lookup on; `restart` is set on a mismatch below the limit.
    JobOutcome once(bool& restart);
    JobOutcome record(const DlJob& job, const Files& listed, const std::vector<DlFile>& files, const fs::path& dir,
                      const std::vector<std::string>& names);
};

// The job is looked up anew on each pass, and a job no longer in the journal ends the run quietly
// as done. The local job is a copy from the start of the pass: changes made through update_dl_job
// go to the stored entry and do not show in it. When restart comes back true, the returned outcome
// has no meaning and the caller discards it.
JobOutcome Run::once(bool& restart) {
    restart = false;
    auto found = journal_find_dl(ctx, kind, id);
    if (!found) return JobOutcome::done();
    DlJob job = std::move(*found);
    // Trying again would fetch the same wrong bytes or meet the same refusal.
    if (job.stuck) return JobOutcome::stuck(job.last_err);

    auto reply = fb_api_call(item_request(ctx, "GET", kind, id, "files"));
    FbResult<Files> listed = reply ? de_files_reply(*reply) : std::unexpected(reply.error());
    if (!listed) {
        if (listed.error().code == "expired") return gone(job);
        // Unlike "expired", this drops the job without marking the item or sending an event.
        if (listed.error().code == "not_found") {
            journal_remove_dl(ctx, kind, id);
            return JobOutcome::done();
        }
        return fail_dl_job(ctx, kind, id, listed.error());
    }
    std::vector<DlFile> files = merged_files(listed->files, job.files);
    // The stored list must be replaced before any download, since the done marks further down are
    // set by looking up file ids in it.
    update_dl_job(ctx, kind, id, [&](DlJob& stored) {
        stored.files = files;
        stored.layout = listed->layout;
    });

    // Without a real digest nothing could ever tell a good file from a bad one.
    for (const DlFile& f : files) {
        if (!well_formed_sha256(f.sha256)) return fail("sha256");
    }

    const fs::path dir = received_item_dir(review_files_dir(ctx.folder).files, kind, job.thread_id, job.n, id);
    const std::vector<std::string> names = local_file_names(files);
    // Names derive from what the service sent, so both the final path and the part path are
    // checked before a directory is made or a byte written. One bad name fails the job for all
    // files.
    for (const std::string& name : names) {
        if (!path_is_inside(dir / name, dir) || !path_is_inside(dir / (name + ".part"), dir)) return fail("disk:io");
    }

    std::uint64_t need = 0;
    std::uint64_t total = 0;
    // total covers every file, for the progress display, while need counts only the bytes still to
    // come. For a done file of 50 bytes and one of 100 with 30 already in its part, total is 150
    // and need is 70.
    for (std::size_t k = 0; k < files.size(); ++k) {
        total = saturating_add(total, files[k].size);
        if (files[k].done) continue;
        const std::uint64_t have = part_length(dir / (names[k] + ".part"));
        need = saturating_add(need, have >= files[k].size ? 0 : files[k].size - have);
    }
    // Free space that cannot be determined does not stop the download; the check below then does
    // not apply.
    const auto free = env.free_bytes ? env.free_bytes(dir) : std::nullopt;
    const std::uint64_t wanted = saturating_add(need, kDlFreeMargin);
    if (free && *free < wanted) {
        mark_no_space(ctx, kind, id);
        support::actionlog_append("review", "net", "fb.disk.low",
                                  fmt::format("need_mb={} free_mb={}", mib(need), mib(*free)), false);
        FbError low = fb_error("disk:low");
        low.data = Value{{"need_bytes", wanted}, {"free_bytes", *free}};
        if (ctx.emit) ctx.emit("dl-fail", Value{{"kind", kind_text(kind)}, {"id", id}, {"err", error_to_json(low)}});
        return JobOutcome::later("disk:low");
    }
    update_dl_job(ctx, kind, id, [](DlJob& stored) { stored.no_space = false; });

    DlProgressState progress(std::string(kind_text(kind)), id, total, ctx.emit);
    for (std::size_t k = 0; k < files.size(); ++k) {
        DlFile& file = files[k];
        if (file.done) continue;
        const fs::path final_path = dir / names[k];
        const fs::path part = dir / (names[k] + ".part");
        // Recomputed for each file from the done flags, which cover earlier runs as well as this
        // one. With files of 10, 20 and 30 bytes and the first already done, the second starts at
        // 10 and the third at 30, out of 60.
        std::uint64_t done_before = 0;
        for (const DlFile& f : files) {
            if (f.done) done_before = saturating_add(done_before, f.size);
        }
        progress.reset(done_before);
        const std::uint64_t existing = part_length(part);
        if (existing > 0) {
            support::actionlog_append("review", "net", "fb.dl.resume", fmt::format("file={} from={}", file.file_id, existing));
        }
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return fail("disk:io");
        // A part as long as the file has nothing left to come: a range past
        // its end would only be refused, on every later run too.
        if (existing > 0 && existing >= file.size) {
            progress.report(existing);
        } else if (auto fetched = download_to_part(listed->files[k].url, part, file.file_id, progress, env.limits,
                                                       env.local_service);
                   !fetched) {
            return fail(dl_xfer_code(fetched.error()));
        }

        // The digest covers the whole part, including bytes left by an earlier run, so a bad
        // resume shows up here.
        const Checked checked = check_part(part, file);
        if (checked == Checked::unreadable) return fail("disk:io");
        if (checked == Checked::bad) {
            // Without this the next pass would find the full-length part, skip the download and
            // fail on the same bytes again.
            fs::remove(part, ec);
            std::uint32_t tries = 1;
            // The count is kept in the journal, so mismatches from earlier runs add to the limit.
            // The stuck flag is set in the same update that reaches it, and later runs then stop
            // at the top of once.
            update_dl_job(ctx, kind, id, [&](DlJob& stored) {
                stored.fails += 1;
                stored.mismatches += 1;
                stored.last_err = "sha256";
                tries = stored.mismatches;
                if (tries >= kDlMismatchLimit) stored.stuck = true;
            });
            support::actionlog_append("review", "net", "fb.dl.mismatch", fmt::format("file={} try={}", file.file_id, tries),
                                      false);
            if (tries >= kDlMismatchLimit) return JobOutcome::stuck("sha256");
            // The new pass asks for the listing again, so it works with the URLs and digests the
            // service gives then.
            restart = true;
            return JobOutcome::done();
        }
        // The rename comes only after the digest matched, so an unverified download stays under
        // its .part name.
        fs::rename(part, final_path, ec);
        if (ec) return fail("disk:io");
        // Set in the local list for the progress sum and then in the journal, so that a later run
        // skips this file.
        file.done = true;
        update_dl_job(ctx, kind, id, [&](DlJob& stored) {
            for (DlFile& f : stored.files) {
                if (f.file_id == file.file_id) f.done = true;
            }
        });
    }

    // Reached only with every file done. If the call fails, the done marks remain in the journal,
    // and a later run with an unchanged listing goes straight to this step. An empty listing also
    // gets here at once.
    auto acknowledged = fb_api_call(item_request(ctx, "POST", kind, id, "downloaded"));
    if (!acknowledged) return fail_dl_job(ctx, kind, id, acknowledged.error());
    return record(job, *listed, files, dir, names);
}

JobOutcome Run::record(const DlJob& job, const Files& listed, const std::vector<DlFile>& files, const fs::path& dir,
                       const std::vector<std::string>& names) {
    support::actionlog_append("review", "net", "fb.dl.done",
                              fmt::format("kind={} id={} files={}", kind_text(kind), id, files.size()));
    std::vector<RegFile> reg_files;
    reg_files.reserve(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        const DlFile& f = files[k];
        reg_files.push_back(RegFile{f.name, (dir / names[k]).string(), f.size, f.sha256, f.role, f.item_id, f.group_id});
    }
    {
        // Held over load, change and save, so that another holder of the lock cannot change the
        // registry in between. The block releases it before the job is removed.
        auto guard = lock_review_store();
        if (auto registry = load_registry(ctx.folder)) {
            const RegEntry* older = registry_find(*registry, kind == ItemKind::answer, id);
            // job was copied before the listing was fetched, so its layout may be out of date and
            // is replaced by the new one.
            DlJob recorded = job;
            recorded.layout = listed.layout;
            // older may point into the registry, so the entry is built in full before the
            // assignment below can overwrite what it points to.
            RegEntry entry = entry_after_download(recorded, older, dir.string(), std::move(reg_files), unix_now());
            registry->items[item_key(kind, id)] = std::move(entry);
            (void)save_registry(ctx.folder, *registry);
        }
    }
    journal_remove_dl(ctx, kind, id);
    if (ctx.emit) {
        ctx.emit("dl-done", Value{{"kind", kind_text(kind)}, {"id", id}, {"thread_id", job.thread_id}, {"n", job.n}});
    }
    return JobOutcome::done();
}

}  // namespace

JobOutcome run_dl_job(const FbContext& ctx, ItemKind kind, std::int64_t id, const DlJobEnv& env) {
    Run run{ctx, kind, id, env};
    // Each restart follows a counted mismatch, so the limit ends the loop.
    for (;;) {
        bool restart = false;
        JobOutcome outcome = run.once(restart);
        if (!restart) return outcome;
    }
}

}  // namespace qn::fb
