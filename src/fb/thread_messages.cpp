/*
 * Puts a message into the journal before it goes to the network, so a send that fails in passing
 * still has its job on disk. Sending resolves the call context, queues the job under the store
 * lock, releases the lock, makes one try and wakes the engine only when the failure is transient.
 * Reading, reacting and deleting skip the journal: they fetch the key, build a request and return
 * the service's answer.
 */
#include "fb/thread_messages.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "fb/api/api_call.h"
#include "fb/api/request_rules.h"
#include "fb/engine/msg_job.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace {

using base::json::Value;

// Counted in UTF-8 bytes, not in visible characters: one emoji of four code points joined by three
// joiners already takes 25.
constexpr std::size_t kEmojiMaxBytes = 16;

// Whole seconds since 1970; a clock set before that gives 0 instead of a negative time.
std::int64_t queue_time() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

FbResult<std::string> queue_message(const std::filesystem::path& folder, std::int64_t thread_id, std::string text,
                                    std::optional<std::int64_t> version_id, std::optional<Value> anchor) {
    // Counted before the text is moved into the job, and used again for the log line. Scalar
    // values are not bytes: 4,000 Cyrillic letters take 8,000 bytes and still pass.
    const std::size_t chars = base::text::scalar_count(text);
    if (thread_id <= 0 || chars == 0 || chars > kMessageMaxChars) return std::unexpected(fb_error("bad_request"));
    MsgJob job = new_msg_job(thread_id, std::move(text), version_id, std::move(anchor), queue_time());
    {
        // The inner block ends the lock before the log line is written. Load, append and save must
        // stay inside it, or a job added by another thread in between would be overwritten.
        auto guard = lock_review_store();
        auto journal = load_journal(folder);
        if (!journal) return std::unexpected(fb_error(kDiskIo));
        // Copied, not moved, because the id is still returned below.
        journal->msgs.push_back(job);
        if (!save_journal(folder, *journal)) return std::unexpected(fb_error(kDiskIo));
    }
    support::actionlog_append("review", "net", "fb.msg.queue", "chars=" + std::to_string(chars));
    return job.id;
}

void journal_remove_msg(const std::filesystem::path& folder, std::string_view job_id) {
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return;
    std::erase_if(journal->msgs, [&](const MsgJob& job) { return job.id == job_id; });
    (void)save_journal(folder, *journal);
}

Value react_body(std::optional<std::string_view> emoji) {
    Value body = Value::object();
    // Null is the starting value, so a missing, blank or overlong emoji needs no branch of its
    // own.
    body["emoji"] = nullptr;
    if (emoji) {
        const std::string_view trimmed = base::text::trim_unicode(*emoji);
        if (!trimmed.empty() && trimmed.size() <= kEmojiMaxBytes) body["emoji"] = std::string(trimmed);
    }
    return body;
}

std::vector<std::pair<std::string, std::string>> messages_query(std::optional<std::int64_t> after,
                                                                std::optional<std::int64_t> changes_since) {
    std::vector<std::pair<std::string, std::string>> query;
    // A missing, zero or negative mark is left out alike: after = 0 with changes_since = 57 gives
    // just changes_since=57.
    if (after.value_or(0) > 0) query.emplace_back("after", std::to_string(*after));
    if (changes_since.value_or(0) > 0) query.emplace_back("changes_since", std::to_string(*changes_since));
    return query;
}

FbResult<FbRequest> keyed_request(const FbState* state, const KeySource& key, std::string_view method,
                                  std::string_view path_template, std::int64_t id, std::optional<Value> body) {
    // A failed key lookup ends here, before any request is built, and its error is passed on
    // unchanged.
    auto fetched = service_key_or_off(state, key);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    return fb_route(method, path_template, id, std::move(*fetched), std::move(body));
}

FbResult<Value> direct_call(const FbState* state, const KeySource& key, std::string_view method,
                            std::string_view path_template, std::int64_t id, std::optional<Value> body,
                            std::vector<std::pair<std::string, std::string>> query) {
    auto request = keyed_request(state, key, method, path_template, id, std::move(body));
    if (!request) return std::unexpected(std::move(request.error()));
    request->query = std::move(query);
    return fb_api_call(*request);
}

FbResult<Value> message_send(FbState* state, MessageSend message, const KeySource& key) {
    // The context also supplies the store folder, so the job is queued in the same store that the
    // try below works with.
    auto context = store_client_context(state, key);
    if (!context) return std::unexpected(std::move(context.error()));
    auto job = queue_message(context->folder, message.thread_id, std::move(message.text), message.version_id,
                             std::move(message.anchor));
    if (!job) return std::unexpected(std::move(job.error()));

    // The store lock was released when queue_message returned, so this try does not run under it.
    auto answer = run_msg_job(*context, *job);
    if (answer) {
        // An answer without an "id", or one that is not an object, still counts as sent; the
        // caller then gets a null id beside the job's own.
        Value id = nullptr;
        if (answer->is_object() && answer->contains("id")) id = (*answer)["id"];
        return Value{{"id", std::move(id)}, {"job", *job}};
    }
    // A lasting refusal goes back as a plain error and the engine is not woken for it; the caller
    // gets no job id in that case.
    if (!transient_failure(answer.error())) return std::unexpected(std::move(answer.error()));
    wake_engine(state);
    return Value{{"queued", true}, {"job", *job}, {"err", error_to_json(answer.error())}};
}

FbResult<Value> messages_reply(const FbState* state, std::int64_t thread_id, std::optional<std::int64_t> after,
                               std::optional<std::int64_t> changes_since, const KeySource& key) {
    return direct_call(state, key, "GET", kMessagesRoute, thread_id, std::nullopt, messages_query(after, changes_since));
}

FbResult<Value> message_react(const FbState* state, std::int64_t message_id, std::optional<std::string> emoji,
                              const KeySource& key) {
    // Built here and not through direct_call, so that a missing key returns before the log line:
    // only a call that was really made is logged, whether it succeeded or failed.
    auto request = keyed_request(state, key, "POST", "/v1/fb/messages/{id}/react", message_id,
                                 react_body(emoji ? std::optional<std::string_view>(*emoji) : std::nullopt));
    if (!request) return std::unexpected(std::move(request.error()));
    auto answer = fb_api_call(*request);
    support::actionlog_append("review", "net", "fb.msg.react", std::nullopt, answer.has_value());
    return answer;
}

FbResult<Value> message_delete(const FbState* state, std::int64_t message_id, const KeySource& key) {
    return direct_call(state, key, "POST", "/v1/fb/messages/{id}/delete", message_id);
}

}  // namespace qn::fb
