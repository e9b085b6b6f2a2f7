#pragma once
// Reading the service's thread records, kept as generic JSON: an id or a
// time counts only when written as a JSON integer that fits 64 signed bits.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qn::fb {

// The member `name` of an object by that rule; none for anything else.
std::optional<std::int64_t> json_int(const base::json::Value& object, std::string_view name);
// The member as text; none when absent or not a text.
std::optional<std::string_view> json_text(const base::json::Value& object, std::string_view name);
// The `versions` array of a thread record, or an empty one.
const base::json::Value& thread_versions(const base::json::Value& thread);

struct VersionStatus {
    std::string status;  // "" when the record's is no text
    bool can_reupload = false;
};
// The first version record of the cached thread whose `version_id` is the
// id; none without such a thread, `versions` array or record.
std::optional<VersionStatus> find_version_status(const std::map<std::string, base::json::Value>& threads,
                                                 std::int64_t thread_id, std::int64_t version_id);

}  // namespace qn::fb
