#pragma once
// Small rules every review request and every queued job share: filling the
// id into a route, the one request shape of the direct commands, and which
// failures are worth trying again later.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fb/api/api_call.h"
#include "fb/api/fb_error.h"

namespace qn::fb {

// Every "{id}" and then every "{file_id}" of `path_template` replaced by `id`
// in decimal ("-7" for a negative id).
std::string fill_path_template(std::string_view path_template, std::int64_t id);

// The id for a route without "{id}": it is never filled in.
inline constexpr std::int64_t kNoId = 0;

// A request to `path_template` for `id` with the account key; no
// idempotency key, no query.
FbRequest fb_route(std::string_view method, std::string_view path_template, std::int64_t id, std::string key,
                   std::optional<base::json::Value> body = std::nullopt);

// A status of 500 or more, no status and a "net:" code, or "rate_limited":
// a queued job that fails so waits for a later pass.
bool transient_failure(const FbError& error);

}  // namespace qn::fb
