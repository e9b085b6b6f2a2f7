#pragma once
// The interface's side of telemetry: feature uses, the workspace the user is
// in, and whether anything is collected. Nothing here sends; the telemetry
// thread reports what these gather.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qn::support {

// Answers whether telemetry is collected now.
bool telemetry_collecting();

// Counts `times` (1 when absent) uses of the feature named `feature`
// trimmed and cut to 64 characters; only a positive count, a non-empty name
// and with consent.
void telemetry_note(std::string_view feature, std::optional<std::int64_t> times);

// Books the seconds until now to the workspace current so far, then makes
// `name` (trimmed, cut to 64 characters) the current one; also without
// consent, so that time counts from the right workspace once it is given.
void telemetry_workspace(std::string_view name);

}  // namespace qn::support
