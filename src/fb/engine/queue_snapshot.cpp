/*
 * Turns journal records into plain JSON for display. The journal is copied out under the store
 * lock, and the lists are then built from that copy, one helper per kind of job. Upload items also
 * ask the running video preparation for its state, so two snapshots of the same journal can
 * differ. Values that are not known appear as null, which keeps the set of keys the same for every
 * job of a kind.
 */
#include "fb/engine/queue_snapshot.h"

#include <cmath>
#include <optional>
#include <string>

#include "fb/engine_hooks.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "fb/video_preparation.h"

namespace qn::fb {

namespace {

using base::json::Value;

// Keeps the key in the object with null as its value, so a reader can tell "not set" from 0 or an
// empty text.
template <class T>
Value or_null(const std::optional<T>& value) {
    return value ? Value(*value) : Value(nullptr);
}

// The render's progress of a running preparation, when its hook knows a
// usable number.
Value prep_pct(const std::string& job_id) {
    // Null means "no figure", which differs from a real 0 percent.
    if (!engine_hooks() || !prep_is_running(job_id)) return nullptr;
    const std::optional<double> pct = prep_progress(job_id);
    // NaN and infinity have no JSON form, so they are filtered out along with negative values.
    if (!pct || !std::isfinite(*pct) || *pct < 0) return nullptr;
    return *pct;
}

Value prep_item(const UpJob& job) {
    // A finished preparation reads the same as none at all.
    if (!job.prep || job.prep->done) return nullptr;
    // "failed" needs both the stuck mark and the preparation's own error code; a job stuck for
    // another reason does not blame the preparation.
    return Value{{"kind", job.prep->kind},
                 {"running", prep_is_running(job.id)},
                 {"pct", prep_pct(job.id)},
                 {"failed", job.stuck && job.last_err == "prep:failed"}};
}

Value up_item(const UpJob& job) {
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
    // Progress moves by whole files: with sizes 10 and 30 and the first one done, `sent` is 10 of
    // 40. Bytes of a file still under way are not counted.
    for (const UpSrc& file : job.files) {
        total += file.size;
        if (file.up.done) sent += file.size;
    }
    return Value{{"job", job.id},
                 {"kind", job.kind},
                 {"session", job.session},
                 {"thread_id", or_null(job.thread_id)},
                 {"id", or_null(job.declared_id)},
                 {"n", or_null(job.n)},
                 {"version_id", or_null(job.version_id)},
                 {"files", job.files.size()},
                 {"total", total},
                 {"sent", sent},
                 {"stuck", job.stuck},
                 {"err", job.last_err},
                 {"fails", job.fails},
                 {"prep", prep_item(job)},
                 {"source", or_null(job.source)},
                 {"preset", or_null(job.preset)},
                 {"link_id", job.link_id},
                 {"reupload", or_null(job.reupload)}};
}

Value dl_item(const DlJob& job) {
    std::size_t done = 0;
    // Counts finished files, not bytes, to be read against "files".
    for (const DlFile& file : job.files) done += file.done ? 1 : 0;
    return Value{{"kind", job.kind},
                 {"id", job.id},
                 {"thread_id", job.thread_id},
                 {"n", job.n},
                 {"files", job.files.size()},
                 {"done", done},
                 {"no_space", job.no_space},
                 {"err", job.last_err},
                 // The interface offers a retry (fb_job_retry "v:<id>" / "a:<id>") only for a stuck one.
                 {"stuck", job.stuck}};
}

Value msg_item(const MsgJob& job) {
    return Value{{"job", job.id},
                 {"thread_id", job.thread_id},
                 {"err", job.last_err},
                 {"fails", job.fails},
                 {"stuck", job.stuck},
                 {"text", job.text},
                 {"version_id", or_null(job.version_id)},
                 {"anchor", job.anchor ? *job.anchor : Value(nullptr)},
                 {"created_at", job.created_at}};
}

}  // namespace

Value queue_snapshot_of(const Journal& journal) {
    // Starting from an explicit array makes an empty queue come out as [] rather than null.
    Value ups = Value::array();
    for (const UpJob& job : journal.ups) ups.push_back(up_item(job));
    Value dls = Value::array();
    for (const DlJob& job : journal.dls) dls.push_back(dl_item(job));
    Value msgs = Value::array();
    for (const MsgJob& job : journal.msgs) msgs.push_back(msg_item(job));
    return Value{{"ups", std::move(ups)}, {"dls", std::move(dls)}, {"msgs", std::move(msgs)}};
}

Value queue_snapshot(const std::filesystem::path& folder) {
    Journal journal;
    {
        // The lock covers the loading alone; the snapshot is built from the private copy after it
        // is released.
        auto guard = lock_review_store();
        if (auto loaded = load_journal(folder)) journal = std::move(*loaded);
    }
    return queue_snapshot_of(journal);
}

}  // namespace qn::fb
