#pragma once
// Asking the other side to extend a link that ran out: one call to the
// service, and in the cache's `asks` the time the service took the ask or
// the earliest time of the next one, which the page reads to decide whether
// it offers the ask again.
#include <cstdint>
#include <optional>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"
#include "fb/store/cache.h"

namespace qn::fb {

// What the outcome of an ask changes in the link's `asks` entry:
// {asked_at} from an answer that carries it as an integer, {retry_at: now +
// retry_after} from a "rate_limited" refusal that carries an integer
// `retry_after`, nothing otherwise.
std::optional<base::json::Value> ask_patch(const FbResult<base::json::Value>& outcome, std::int64_t now);

// fb_link_ask_extend: "net:other" without the store and the key's error come
// before any call; the answer or the error as the service gave it; the
// patch under the store lock (a failed save is ignored) and one
// "fb.link.ask_extend" line with the call's outcome.
FbResult<base::json::Value> link_ask_extend(FbState* state, std::int64_t link_id,
                                            const KeySource& key = account_key_source(),
                                            SecondsClock clock = nullptr);

}  // namespace qn::fb
