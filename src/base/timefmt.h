#pragma once
// Time stamps as the program writes them into files and file names.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::base::timefmt {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// RFC 3339 in UTC with the offset "+00:00" (never "Z"). The fraction of the
// second is left out when it is zero, else written with 3, 6 or 9 digits, the
// fewest that show it exactly: "2026-03-01T09:15:02.123456700+00:00".
// Texts of this form sort in time order.
std::string rfc3339_utc(TimePoint moment);
// The same truncated to whole seconds: "2026-03-01T09:15:02+00:00".
std::string rfc3339_utc_seconds(TimePoint moment);

// Reads an RFC 3339 date-time: date, "T", "t" or a blank, time with an
// optional fraction, then "Z", "z" or a numeric offset "+hh:mm" / "-hh:mm".
Result<TimePoint> parse_rfc3339(std::string_view text);

// File-name stamps.
std::string date_utc(TimePoint moment);     // "%Y-%m-%d" in UTC
std::string date_local(TimePoint moment);   // "%Y-%m-%d" in local time
std::string stamp_utc(TimePoint moment);    // "%Y-%m-%dT%H-%M-%S" in UTC
std::string stamp_local(TimePoint moment);  // "%Y-%m-%d_%H%M" in local time
std::string stamp_compact_local(TimePoint moment);  // "%Y%m%d-%H%M%S" in local time

std::int64_t unix_millis(TimePoint moment);
std::int64_t unix_millis_now();

}  // namespace qn::base::timefmt
