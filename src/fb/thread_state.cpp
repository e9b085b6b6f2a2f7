/*
 * Sends a thread's marks and its open or closed state to the service. Closing and reopening first
 * ask the local cache whether the thread is an incoming one and stop there when it is not; seen
 * and read go out without that check. Seen alone also updates the cache, and only after the
 * service has accepted it.
 */
#include "fb/thread_state.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fb/store/cache.h"
#include "fb/store/store_lock.h"
#include "fb/thread_messages.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace {

using base::json::Value;

// The check comes first, so a refused thread costs neither a key lookup nor a request.
FbResult<Value> guarded_state_call(const FbState* state, std::int64_t thread_id, std::string_view path_template,
                                   const KeySource& key) {
    if (auto allowed = thread_direction_guard(state, thread_id); !allowed) {
        return std::unexpected(std::move(allowed.error()));
    }
    return direct_call(state, key, "POST", path_template, thread_id);
}

}  // namespace

void mark_thread_seen_local(const std::filesystem::path& folder, std::int64_t thread_id, std::int64_t upto) {
    const std::string id = std::to_string(thread_id);
    auto guard = lock_review_store();
    auto cache = load_cache(folder);
    if (!cache) return;
    // A new entry starts at 0 and an existing one is kept, so the mark never moves back: 12 with
    // upto 9 stays 12, and a new thread with upto 9 becomes 9.
    auto [mark, added] = cache->seen.try_emplace(id, 0);
    mark->second = std::max(mark->second, upto);
    // The mark above is kept even for a thread the cache does not hold; only the counts need its
    // record.
    if (auto thread = cache->threads.find(id); thread != cache->threads.end()) clear_unread_counts(thread->second);
    (void)save_cache(folder, *cache);
}

FbResult<void> thread_direction_guard(const FbState* state, std::int64_t thread_id) {
    if (state == nullptr) return {};
    // Read only, so without the lock: the file is always replaced whole.
    auto cache = load_cache(state->folder);
    // An unreadable cache proves nothing about the thread, so the call is let through and the
    // service decides.
    if (!cache) return {};
    auto thread = cache->threads.find(std::to_string(thread_id));
    if (thread == cache->threads.end()) return {};
    const Value& record = thread->second;
    // A cached record that is not an object, or has no text "direction", is refused just like an
    // outgoing thread.
    if (record.is_object()) {
        auto direction = record.find("direction");
        if (direction != record.end() && direction->is_string() && *direction == "in") return {};
    }
    FbError refused = fb_error("not_receiver");
    refused.http = 409;
    return std::unexpected(std::move(refused));
}

FbResult<Value> thread_seen(const FbState* state, std::int64_t thread_id, std::int64_t upto, const KeySource& key) {
    auto answer = direct_call(state, key, "POST", "/v1/fb/threads/{id}/seen", thread_id, Value{{"upto", upto}});
    if (!answer) return answer;
    // Without a state there is no folder to update, yet the service's answer still stands.
    if (state != nullptr) mark_thread_seen_local(state->folder, thread_id, upto);
    support::actionlog_append("review", "net", "fb.thread.seen");
    return answer;
}

FbResult<Value> thread_read(const FbState* state, std::int64_t thread_id, std::int64_t upto, const KeySource& key) {
    return direct_call(state, key, "POST", "/v1/fb/threads/{id}/read", thread_id, Value{{"upto", upto}});
}

FbResult<Value> thread_close(const FbState* state, std::int64_t thread_id, const KeySource& key) {
    return guarded_state_call(state, thread_id, "/v1/fb/threads/{id}/close", key);
}

FbResult<Value> thread_reopen(const FbState* state, std::int64_t thread_id, const KeySource& key) {
    return guarded_state_call(state, thread_id, "/v1/fb/threads/{id}/reopen", key);
}

}  // namespace qn::fb
