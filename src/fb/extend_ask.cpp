/*
 * Sends one ask-extend request for a link and keeps what its outcome says about the next ask.
 * link_ask_extend checks the store, builds the keyed request and makes the call; ask_patch then
 * reduces the outcome to at most one field, which patch_ask merges into the cache. The store lock
 * is taken after the call has returned, so waiting for the service does not hold it.
 */
#include "fb/extend_ask.h"

#include <limits>
#include <string>
#include <utility>

#include "fb/api/api_call.h"
#include "fb/engine/thread_records.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "fb/thread_messages.h"
#include "support/actionlog.h"

namespace qn::fb {

using base::json::Value;

namespace {

// Clamps because the wait comes from the service. A sum overflows only when both numbers have the
// same sign, so the sign of `b` picks the limit: now 1000 plus the largest int64 gives the largest
// int64.
std::int64_t saturated_sum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void patch_ask(const std::filesystem::path& folder, std::int64_t link_id, const Value& patch) {
    auto guard = lock_review_store();
    auto cache = load_cache(folder);
    if (!cache) return;
    // An existing entry is kept and merged into, so a new `retry_at` leaves an earlier `asked_at`
    // in place.
    auto [entry, added] = cache->asks.try_emplace(std::to_string(link_id), Value::object());
    // An entry of another shape is not ours to replace.
    if (!entry->second.is_object()) return;
    for (const auto& [name, value] : patch.items()) entry->second[name] = value;
    (void)save_cache(folder, *cache);
}

}  // namespace

std::optional<Value> ask_patch(const FbResult<Value>& outcome, std::int64_t now) {
    if (outcome) {
        if (auto asked = json_int(*outcome, "asked_at")) return Value{{"asked_at", *asked}};
        return std::nullopt;
    }
    if (outcome.error().code != "rate_limited") return std::nullopt;
    if (auto wait = json_int(outcome.error().data, "retry_after")) return Value{{"retry_at", saturated_sum(now, *wait)}};
    return std::nullopt;
}

FbResult<Value> link_ask_extend(FbState* state, std::int64_t link_id, const KeySource& key, SecondsClock clock) {
    auto present = review_store_state(state);
    if (!present) return std::unexpected(std::move(present.error()));
    // Switched off or without a key: no call, no record, no log line.
    auto request = keyed_request(state, key, "POST", "/v1/fb/links/{id}/ask-extend", link_id);
    if (!request) return std::unexpected(std::move(request.error()));
    auto answer = fb_api_call(*request);
    // The clock is read after the answer, so the wait counts from then: answered at 1000 with a
    // `retry_after` of 30, `retry_at` is 1030.
    if (auto patch = ask_patch(answer, (clock ? clock : store_now_secs)())) patch_ask(state->folder, link_id, *patch);
    support::actionlog_append("review", "net", "fb.link.ask_extend", std::nullopt, answer.has_value());
    return answer;
}

}  // namespace qn::fb
