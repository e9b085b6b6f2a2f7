/*
 * Creates queued upload and message jobs, builds the idempotency keys for their requests and works
 * out which step an upload needs next. That step is not stored: it is derived from the job's
 * fields at each call, so setting a field is what moves a job on. A preparation request is first
 * checked by de_prep_req and then turned into the job's own record by prep_from_request.
 */
#include "fb/store/records.h"

#include <algorithm>

#include "fb/store/store_lock.h"

namespace qn::fb {

namespace json = base::json;

UpJob new_up_job(std::string kind, std::int64_t now) {
    UpJob job;
    job.id = new_uuid();
    // Equal only at the start: repairing a malformed `idem` replaces it and leaves `id` alone, so
    // neither may stand in for the other.
    job.idem = job.id;
    job.kind = std::move(kind);
    job.created_at = now;
    return job;
}

std::optional<std::int64_t> answer_addition(std::optional<std::int64_t> requested) {
    if (requested && *requested > 0) return requested;
    return std::nullopt;
}

MsgJob new_msg_job(std::int64_t thread_id, std::string text, std::optional<std::int64_t> version_id,
                   std::optional<json::Value> anchor, std::int64_t now) {
    MsgJob job;
    job.id = new_uuid();
    job.idem = job.id;
    job.thread_id = thread_id;
    job.text = std::move(text);
    job.version_id = version_id;
    if (anchor && !anchor->is_null()) job.anchor = std::move(anchor);
    job.created_at = now;
    return job;
}

std::string idempotency_key(std::string_view idem, IdemLabel label) {
    std::string_view word;
    switch (label) {
        case IdemLabel::thread: word = "thread"; break;
        case IdemLabel::version: word = "version"; break;
        case IdemLabel::reupload: word = "reupload"; break;
        case IdemLabel::answer: word = "answer"; break;
        case IdemLabel::message: word = "message"; break;
    }
    // An `idem` of "ab" with the answer label gives "ab.answer". Repeating a request yields the
    // same key, while different steps of one job get different keys.
    std::string key(idem);
    key += '.';
    key += word;
    return key;
}

IdemLabel declare_label(const UpJob& job) {
    // Tested first, so an answer stays an answer even when `reupload` is set.
    if (job.kind == "answer") return IdemLabel::answer;
    if (job.reupload) return IdemLabel::reupload;
    return IdemLabel::version;
}

UpState up_job_state(const UpJob& job) {
    // Stuck outranks everything, even a committed job.
    if (job.stuck) return UpState::stuck;
    if (job.prep && !job.prep->done) return UpState::waiting_for_prep;
    if (job.committed) return UpState::committed;
    // A version with neither identifier needs a thread; once `thread_id` is set it needs
    // declaring, and once `declared_id` is set it uploads. Answers skip the thread step.
    if (job.kind != "answer" && !job.thread_id && !job.declared_id) return UpState::needs_thread;
    if (!job.declared_id) return UpState::needs_declaration;
    // True for an empty list too, so a declared job without files is ready to commit.
    const bool all_sent = std::ranges::all_of(job.files, [](const UpSrc& file) { return file.up.done; });
    return all_sent ? UpState::ready_to_commit : UpState::uploading;
}

base::Result<std::optional<PrepReq>> de_prep_req(const json::Value& prep) {
    if (prep.is_null()) return std::optional<PrepReq>();
    if (!prep.is_object()) return std::unexpected(json::invalid_type(prep, "struct PrepReq"));
    PrepReq out;
    const auto kind = prep.find("kind");
    if (kind == prep.end()) return std::unexpected(json::missing_field("kind"));
    auto kind_text = json::as_string(*kind);
    if (!kind_text) return std::unexpected(kind_text.error());
    out.kind = std::move(*kind_text);
    if (const auto snapshot = prep.find("snapshot"); snapshot != prep.end()) out.snapshot = *snapshot;
    if (const auto dur = prep.find("dur"); dur != prep.end()) {
        auto seconds = json::as_f64(*dur);
        if (!seconds) return std::unexpected(seconds.error());
        out.dur = *seconds;
    }
    return std::optional<PrepReq>(std::move(out));
}

Prep prep_from_request(const PrepReq& request, std::string out) {
    Prep prep;
    prep.kind = request.kind;
    prep.snapshot = request.snapshot;
    // Written as "above 0" so that NaN, which fails the comparison, also becomes 0.
    prep.dur = request.dur > 0 ? request.dur : 0;
    prep.out = std::move(out);
    return prep;
}

}  // namespace qn::fb
