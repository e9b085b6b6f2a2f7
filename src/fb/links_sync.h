#pragma once
// The share links kept in step with the service: the last answer kept in
// the cache for display while offline, and the link requests and extension
// asks it holds that the previous answer did not, each reported once.
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr const char* kLinksRoute = "/v1/fb/links";

// The pending records of `next`'s `accept_from` whose `link_id` was not
// pending in `previous`, in list order, as [{link_id, name}]. The previous
// answer is the only memory, so a request that leaves the pending state and
// comes back is new again.
base::json::Value new_link_requests(const base::json::Value& previous, const base::json::Value& next);
// The extension asks of `next` (a positive `extend_asked_at`) whose pair of
// link and time `previous` did not hold: a later ask on the same link is new.
base::json::Value new_extend_asks(const base::json::Value& previous, const base::json::Value& next);

// GET /v1/fb/links into the cache's `links` under the store lock (a failed
// save is ignored), the action-log lines of what is new, and the "links"
// event on every success. A failed request changes and sends nothing.
FbResult<base::json::Value> sync_links(const FbContext& ctx);

// fb_links: "net:other" without the store, the context's error, or the
// links as received.
FbResult<base::json::Value> links_reply(FbState* state, const KeySource& key = account_key_source());

}  // namespace qn::fb
