#pragma once
// The marks and the open/closed state of a review thread on the service.
// Only "seen" changes a local file (the cache's unread counts); the rest
// comes back with the next inbox poll.
#include <cstdint>
#include <filesystem>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

// Under the store lock: `seen` of the thread keeps the higher of its value
// and `upto`, and a cached thread's unread counts become 0. A cache that
// cannot be saved is ignored.
void mark_thread_seen_local(const std::filesystem::path& folder, std::int64_t thread_id, std::int64_t upto);

// 409 "not_receiver" when the cache knows the thread and it is not an
// incoming one ("direction" other than "in"); an unknown thread, or no
// store, is left to the service.
FbResult<void> thread_direction_guard(const FbState* state, std::int64_t thread_id);

FbResult<base::json::Value> thread_seen(const FbState* state, std::int64_t thread_id, std::int64_t upto,
                                        const KeySource& key = account_key_source());
FbResult<base::json::Value> thread_read(const FbState* state, std::int64_t thread_id, std::int64_t upto,
                                        const KeySource& key = account_key_source());
FbResult<base::json::Value> thread_close(const FbState* state, std::int64_t thread_id,
                                         const KeySource& key = account_key_source());
FbResult<base::json::Value> thread_reopen(const FbState* state, std::int64_t thread_id,
                                          const KeySource& key = account_key_source());

}  // namespace qn::fb
