#pragma once
// Reading the small documents of the update service: one JSON object read by
// the strict reader (a repeated member or trailing text is unreadable),
// members of other names skipped, a member of the wrong type (null too)
// unreadable, texts kept as received.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::update {

// The body parsed as one JSON object.
base::Result<base::json::Value> wire_object(std::string_view body);

// The string member `key` into `out`; absent: `out` unchanged, or
// "missing field `key`" when it is `required`.
base::Result<void> wire_text(const base::json::Value& object, std::string_view key, std::string& out,
                             bool required = false);
base::Result<void> wire_i64(const base::json::Value& object, std::string_view key, std::int64_t& out);

}  // namespace qn::update
