/*
 * Drives a queued upload forward one step at a time until it is finished, has to wait or is stuck.
 * The steps are finding or creating the thread, declaring the files, sending them with targets
 * renewed as needed, committing, and filing the sent copy. Progress lives in the journal: each
 * step writes its result there, and the loop reads the job afresh to choose the next one, so a
 * later turn resumes where the last one stopped. Requests run without the store lock, which is
 * taken just for short reads and updates.
 */
#include "fb/engine/up_job.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "fb/api/api_call.h"
#include "fb/api/declaration.h"
#include "fb/api/request_rules.h"
#include "fb/api/transfer_records.h"
#include "fb/engine/download_job.h"
#include "fb/engine/download_queue.h"
#include "fb/folder.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/store/store_lock.h"
#include "fb/video_preparation.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Numbers with a fraction and unsigned values above the signed range give none, so no id is
// rounded or wrapped.
std::optional<std::int64_t> json_i64(const Value& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// Status 200 because the request itself succeeded and the body was what could not be used.
FbError parse_error() { return FbError{200, "net:parse", {}, nullptr}; }

void log_net(std::string_view name, std::string detail, std::optional<bool> ok = std::nullopt) {
    support::actionlog_append("review", "net", name, detail, ok);
}

// Lock, load, find the job, change, save; false when the job is gone (or
// the journal unreadable) and nothing was written.
bool update_up(const fs::path& folder, std::string_view id, const std::function<void(UpJob&)>& change) {
    // The change is made to the stored job, not to the caller's copy, so edits saved by others
    // during a request are kept. `change` runs with the lock held and should stay short.
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return false;
    auto job = std::ranges::find(journal->ups, id, &UpJob::id);
    if (job == journal->ups.end()) return false;
    change(*job);
    (void)save_journal(folder, *journal);
    return true;
}

bool target_due(const UpFile& up, std::int64_t now) {
    // The margin renews a target shortly before it runs out, so that an upload does not start on
    // one about to expire. An expiry below 1 counts as unknown and therefore as due.
    return up.renew || up.url.empty() || up.expires_at < 1 || up.expires_at <= now + kRenewAheadSecs;
}

// The state of one turn. `ctx` and `env` are references and must outlive it. The two counters
// start at 0 with each turn and limit how often the loop may go round for the same trouble, while
// `fails` in the journal outlasts the turn.
struct Turn {
    const FbContext& ctx;
    std::string id;
    const UpJobEnv& env;
    int redos = 0;
    int renewals = 0;

    std::int64_t now() const {
        // The clock can be supplied by the environment; a negative time is raised to 0.
        const std::int64_t t = env.now ? env.now() : unix_now();
        return t < 0 ? 0 : t;
    }

    JobOutcome run();
    FbResult<void> thread(const UpJob& job);
    FbResult<void> renew(const UpSrc& file);
    FbResult<void> upload(const UpJob& job, const UpSrc& file);
    FbResult<void> commit(const UpJob& job);
    JobOutcome finish(const UpJob& job);
    JobOutcome failure(const UpJob& job, const FbError& error);
};

FbResult<void> Turn::thread(const UpJob& job) {
    // Looks for a thread from the nearest source outwards: the job's own id, then another queued
    // version of the same session, then the registry's record of that session. A job marked
    // `new_thread` skips the last two and gets a new one unless it already has an id.
    std::optional<std::int64_t> found = job.thread_id;
    {
        auto guard = lock_review_store();
        if (!found && !job.new_thread) {
            if (auto journal = load_journal(ctx.folder)) {
                for (const UpJob& other : journal->ups) {
                    if (other.kind == "version" && other.session == job.session && other.thread_id) {
                        found = other.thread_id;
                        break;
                    }
                }
            }
        }
        if (!found && !job.new_thread) {
            if (auto registry = load_registry(ctx.folder)) {
                if (auto at = registry->session_threads.find(job.session); at != registry->session_threads.end()) {
                    found = at->second;
                }
            }
        }
    }
    std::int64_t thread_id = found.value_or(0);
    if (thread_id < 1) {
        FbRequest request = fb_route("POST", "/v1/fb/threads", 0, ctx.key,
                                     Value{{"kind", job.thread_kind}, {"link_id", job.link_id}, {"title", job.title}});
        // The key is derived from the job's stored `idem`, so if the reply is lost, the retry
        // carries the same key instead of asking for a second thread.
        request.idempotency_key = idempotency_key(job.idem, IdemLabel::thread);
        auto reply = fb_api_call(request);
        if (!reply) return std::unexpected(std::move(reply.error()));
        const auto read = reply->is_object() && reply->contains("thread_id") ? json_i64((*reply)["thread_id"])
                                                                              : std::nullopt;
        if (!read || *read < 0) return std::unexpected(parse_error());
        thread_id = *read;
        log_net("fb.thread.new", fmt::format("thread={}", thread_id));
    }
    {
        auto guard = lock_review_store();
        if (auto registry = load_registry(ctx.folder)) {
            // Remembered per session, so that later jobs of the session find this thread even once
            // this one has left the journal.
            registry->session_threads[job.session] = thread_id;
            (void)save_registry(ctx.folder, *registry);
        }
    }
    // With the id stored, the next round of the loop goes on to the declaration.
    update_up(ctx.folder, id, [&](UpJob& stored) { stored.thread_id = thread_id; });
    if (ctx.emit) ctx.emit("thread", Value{{"session", job.session}, {"thread_id", thread_id}});
    return {};
}

FbResult<void> Turn::renew(const UpSrc& file) {
    // Copied because the stored file is found again by this id; the position in the list is not
    // relied on.
    const std::int64_t file_id = file.up.file_id;
    auto reply = fb_api_call(fb_route("POST", "/v1/fb/files/{file_id}/upload-url", file_id, ctx.key));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto upload = de_upload(*reply);
    if (!upload) return std::unexpected(parse_error());
    update_up(ctx.folder, id, [&](UpJob& stored) {
        for (UpSrc& f : stored.files) {
            if (f.up.file_id == file_id) {
                // Replaces the whole upload record with the one from the reply, not just its
                // address.
                f.up = up_file_from(*upload, file_id);
                break;
            }
        }
    });
    log_net("fb.up.renew", fmt::format("file={}", file_id));
    return {};
}

FbResult<void> Turn::upload(const UpJob& job, const UpSrc& file) {
    // `base` is what earlier files have sent, so progress can cover the whole job: with sizes 10,
    // 30 and 60 and the first done, the second starts at 10 of 100.
    std::uint64_t total = 0;
    std::uint64_t base = 0;
    for (const UpSrc& f : job.files) {
        total += f.size;
        if (f.up.done) base += f.size;
    }
    const std::int64_t file_id = file.up.file_id;
    UpTransfer transfer{job.id, job.session, total, base, ctx.emit, env.limits, env.local_service};
    auto sent = upload_one_file(transfer, file, file.up);
    if (sent) {
        update_up(ctx.folder, id, [&](UpJob& stored) {
            for (UpSrc& f : stored.files) {
                if (f.up.file_id == file_id) {
                    f.up.done = true;
                    f.up.renew = false;
                }
            }
        });
        return {};
    }
    const XferError& error = sent.error();
    // These two kinds return before the retry bookkeeping below: no new target is asked for.
    if (error.kind == XferError::Kind::local) return std::unexpected(fb_error("local:changed"));
    if (error.kind == XferError::Kind::target) return std::unexpected(fb_error("upload_target"));
    std::optional<std::uint32_t> fails;
    update_up(ctx.folder, id, [&](UpJob& stored) {
        for (UpSrc& f : stored.files) {
            // The old target is not used again: the mark makes the loop renew it before the next
            // attempt.
            if (f.up.file_id == file_id) f.up.renew = true;
        }
        stored.fails += 1;
        fails = stored.fails;
    });
    const std::string code = xfer_error_code(error);
    log_net("fb.up.retry", fmt::format("file={} code={}", file_id, code), false);
    // A network failure ends the turn, whereas a refusal by the storage can go on within it.
    if (error.kind == XferError::Kind::net) return std::unexpected(fb_error(code));
    // A refusing storage is tried again with a fresh target, a few times.
    if (fails && *fails % 4 == 0) return std::unexpected(fb_error("net:other"));
    return {};
}

FbResult<void> Turn::commit(const UpJob& job) {
    const bool answer = job.kind == "answer";
    auto reply = fb_api_call(fb_route("POST", answer ? "/v1/fb/answers/{id}/commit" : "/v1/fb/versions/{id}/commit",
                                      job.declared_id.value_or(0), ctx.key));
    if (reply) {
        // Saved before any tidying up, so that a turn cut short here goes straight to `finish`
        // next time and does not commit again.
        update_up(ctx.folder, id, [](UpJob& stored) { stored.committed = true; });
        log_net("fb.up.done", fmt::format("files={} n={}", job.files.size(), job.n.value_or(0)));
        return {};
    }
    const std::vector<std::int64_t> redo = redo_file_ids(reply.error());
    // Only refusals that name files are worth another round, and their number per turn is limited.
    // The order of the test matters: an error without file ids does not use up a redo.
    if (redo.empty() || ++redos > kCommitRedos) return std::unexpected(std::move(reply.error()));
    log_net("fb.up.redo", fmt::format("code={} files={}", reply.error().code, redo.size()));
    update_up(ctx.folder, id, [&](UpJob& stored) {
        for (UpSrc& f : stored.files) {
            if (std::ranges::find(redo, f.up.file_id) != redo.end()) {
                // Undoes the done mark and asks for a fresh target, so the loop sends just these
                // files again and then repeats the commit.
                f.up.done = false;
                f.up.renew = true;
            }
        }
    });
    return {};
}

JobOutcome Turn::finish(const UpJob& job) {
    // The sent copy is made before the staging is cleared. Where there is no entry to file, the
    // job is still removed and reported as done.
    if (auto entry = move_to_sent(ctx.folder, review_files_dir(ctx.folder).files, job)) {
        auto guard = lock_review_store();
        if (auto registry = load_registry(ctx.folder)) {
            registry->sent[std::to_string(entry->version_id)] = std::move(*entry);
            (void)save_registry(ctx.folder, *registry);
        }
    }
    (void)journal_remove_up(ctx.folder, id);
    clear_job_staging(ctx.folder, job);
    if (ctx.emit) {
        const auto number = [](const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(nullptr); };
        ctx.emit("up-done", Value{{"job", job.id},
                                  {"kind", job.kind},
                                  {"session", job.session},
                                  {"thread_id", number(job.thread_id)},
                                  {"id", number(job.declared_id)}});
    }
    return JobOutcome::done();
}

JobOutcome Turn::failure(const UpJob& job, const FbError& error) {
    // "local:retry" is raised by the loop's own limit on renewals and is a reason to wait, not one
    // for the user to act on.
    const bool transient = transient_failure(error) || error.code == "local:retry";
    update_up(ctx.folder, id, [&](UpJob& stored) {
        stored.fails += 1;
        stored.last_err = error.code;
        if (!transient) stored.stuck = true;
    });
    // Sent for passing failures as well; the stored `stuck` mark tells the two apart.
    if (ctx.emit) ctx.emit("up-fail", Value{{"job", job.id}, {"session", job.session}, {"err", error_to_json(error)}});
    return transient ? JobOutcome::later(error.code) : JobOutcome::stuck(error.code);
}

JobOutcome Turn::run() {
    for (;;) {
        // Read again in every round, because the steps change the stored job and not this copy. An
        // unreadable journal means try later, while a missing job means there is nothing left to
        // do.
        auto found = journal_find_up(ctx.folder, id);
        if (!found) return JobOutcome::later("disk:io");
        if (!*found) return JobOutcome::done();
        const UpJob job = std::move(**found);
        // Reports the stored error again without contacting the service.
        if (job.stuck) return JobOutcome::stuck(job.last_err);
        // Nothing is declared until the video is ready. The preparation is started here and the
        // turn ends, leaving the rest to a later one.
        if (job.prep && !job.prep->done) {
            spawn_video_prep(ctx, job);
            return JobOutcome::later("prep");
        }
        if (job.committed) return finish(job);

        FbResult<void> step;
        if (!job.declared_id) {
            // An answer is declared without a thread step. A version needs its thread id first, so
            // it takes two rounds: one to get the thread, one to declare.
            step = job.kind == "answer" || job.thread_id ? declare_upload(ctx, job) : thread(job);
        } else if (auto next = std::ranges::find_if(job.files, [](const UpSrc& f) { return !f.up.done; });
                   next == job.files.end()) {
            step = commit(job);
        } else if (target_due(next->up, now())) {
            // Only renewals due by the clock are counted: those a refusal or a
            // commit asked for are bounded by their own counts.
            const bool by_clock = !next->up.renew && !next->up.url.empty();
            step = by_clock && ++renewals > kRenewalsPerTurn ? FbResult<void>(std::unexpected(fb_error("local:retry")))
                                                             : renew(*next);
        } else {
            step = upload(job, *next);
        }
        if (!step) return failure(job, step.error());
        // Asked after a successful step, whose result is already saved, so a cut loses no
        // progress.
        if (env.cut && env.cut()) return JobOutcome::later("local:retry");
    }
}

}  // namespace

std::vector<std::int64_t> redo_file_ids(const FbError& error) {
    std::vector<std::int64_t> ids;
    if (!error.data.is_object()) return ids;
    // Two refusals name files: one carries a list, the other a single id. "upload_incomplete" with
    // "missing" [7, "x", 9] gives 7 and 9; any other code gives an empty list, which the commit
    // takes as final.
    if (error.code == "upload_incomplete" && error.data.contains("missing") && error.data["missing"].is_array()) {
        for (const Value& v : error.data["missing"]) {
            if (auto id = json_i64(v)) ids.push_back(*id);
        }
    } else if (error.code == "size_mismatch" && error.data.contains("file_id")) {
        if (auto id = json_i64(error.data["file_id"])) ids.push_back(*id);
    }
    return ids;
}

JobOutcome run_up_job(const FbContext& ctx, std::string_view job_id, const UpJobEnv& env) {
    // The id is copied into the turn; context and environment are only referred to, which is
    // enough as the turn ends before this call returns.
    Turn turn{ctx, std::string(job_id), env};
    return turn.run();
}

}  // namespace qn::fb
