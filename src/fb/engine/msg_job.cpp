/*
 * Copies a queued message out of the journal, posts it without holding the store lock, and records
 * how that went. Success removes the job, while a failure leaves it there with either one more
 * counted try or a stuck mark. The journal on disk is the shared state and is looked up by job id
 * again after the request, since the queue may have changed meanwhile. Events go out after the
 * journal step.
 */
#include "fb/engine/msg_job.h"

#include <optional>
#include <string>
#include <utility>

#include "fb/api/api_call.h"
#include "fb/api/request_rules.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "fb/thread_messages.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace {

using base::json::Value;

FbResult<MsgJob> find_msg_job(const std::filesystem::path& folder, std::string_view id) {
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return std::unexpected(fb_error(kDiskIo));
    for (const auto& job : journal->msgs) {
        // Returns a copy, so the lock is released before the slow network call.
        if (job.id == id) return job;
    }
    return std::unexpected(fb_error("not_found"));
}

Value message_body(const MsgJob& job) {
    Value body = Value::object();
    body["text"] = job.text;
    // Absent options are left out of the body rather than sent as null.
    if (job.version_id) body["version_id"] = *job.version_id;
    if (job.anchor) body["anchor"] = *job.anchor;
    return body;
}

// A job gone meanwhile changes nothing, yet the journal is saved as read.
void note_failure(const std::filesystem::path& folder, std::string_view id, const FbError& error, bool transient) {
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return;
    for (auto& job : journal->msgs) {
        if (job.id != id) continue;
        // A passing failure raises the count and leaves the stuck mark as it is; a lasting one
        // sets the mark and leaves the count.
        if (transient) {
            ++job.fails;
        } else {
            job.stuck = true;
        }
        job.last_err = error.code;
        break;
    }
    (void)save_journal(folder, *journal);
}

// The new message's id when the answer carries it as a 64-bit integer.
std::int64_t answered_id(const Value& answer) {
    // 0 stands for "no usable id". The message was accepted by then, so an odd answer does not
    // turn the send into a failure.
    if (!answer.is_object()) return 0;
    auto it = answer.find("id");
    if (it == answer.end() || !it->is_number_integer()) return 0;
    auto id = base::json::as_i64(*it);
    return id ? *id : 0;
}

void send_event(const FbContext& context, std::string_view kind, Value payload) {
    // The callback may be unset; the event is then dropped.
    if (context.emit) context.emit(kind, std::move(payload));
}

}  // namespace

FbResult<Value> run_msg_job(const FbContext& context, std::string_view job_id, std::stop_token stop) {
    auto job = find_msg_job(context.folder, job_id);
    if (!job) return std::unexpected(std::move(job.error()));

    FbRequest request = fb_route("POST", kMessagesRoute, job->thread_id, context.key, message_body(*job));
    request.idempotency_key = idempotency_key(job->idem, IdemLabel::message);
    auto answer = fb_api_call(request, std::move(stop));
    const std::string detail = "thread=" + std::to_string(job->thread_id);

    if (answer) {
        // Removal comes before the event, so that a listener reading the queue in response does
        // not find the job still listed.
        journal_remove_msg(context.folder, job_id);
        support::actionlog_append("review", "net", "fb.msg.sent", detail);
        send_event(context, "msg-sent",
             Value{{"job", std::string(job_id)}, {"thread_id", job->thread_id}, {"id", answered_id(*answer)}});
        return answer;
    }
    const FbError& error = answer.error();
    if (transient_failure(error)) {
        // No event is sent here: the raised count and the error code in the journal are the trace
        // of a passing failure.
        note_failure(context.folder, job_id, error, true);
        return answer;
    }
    note_failure(context.folder, job_id, error, false);
    support::actionlog_append("review", "net", "fb.msg.stuck", detail);
    send_event(context, "msg-fail", Value{{"job", std::string(job_id)}, {"thread_id", job->thread_id}, {"err", error_to_json(error)}});
    return answer;
}

}  // namespace qn::fb
