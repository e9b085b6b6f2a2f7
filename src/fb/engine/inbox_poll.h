#pragma once
// The inbox poll: the threads changed since the last poll merged into the
// cache, unknown status words reported, held preparation data of settled
// or superseded sent versions released, and the downloads the new state
// calls for queued (or marked gone). Blocking.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"
#include "fb/store/cache.h"
#include "fb/store/registry.h"

namespace qn::fb {

inline constexpr std::string_view kInboxRoute = "/v1/fb/inbox";

// {server_time, threads}: every cached thread after the merge, in key order.
FbResult<base::json::Value> poll_inbox(const FbContext& ctx);

// Merges one reply's thread records into `cache` (missed answers, seen
// marks) and moves `since` to `server_time` − 5 (never below 0).
void apply_inbox_threads(Cache& cache, const base::json::Value& threads, std::int64_t server_time);

// Reports status words outside the known ones; changes nothing.
void parse_thread_status(const base::json::Value& threads);

struct InboxItem {
    ItemKind kind = ItemKind::version;
    std::int64_t id = 0;
    std::int64_t thread_id = 0;
    std::int64_t n = 0;
    std::optional<std::int64_t> expires_at;
};
struct InboxItems {
    std::vector<InboxItem> fetch;
    std::vector<InboxItem> gone;
};
using LocalCheck = std::function<LocalState(const RegEntry&)>;

// What to download and what the service no longer has, in the order found.
InboxItems inbox_items_to_fetch(const std::vector<base::json::Value>& threads, const Registry& registry,
                                const LocalCheck& local);
// gone, else missing when a file is not whole, else ok.
LocalState local_copy_state(const RegEntry& entry);

// Drops the held data of sent versions that are settled on the service or
// followed by a newer one of their thread ("fb.held.release").
void release_held_versions(const FbContext& ctx);

}  // namespace qn::fb
