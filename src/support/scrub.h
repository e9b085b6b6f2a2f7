#pragma once
// Report text scrubbing: what leaves the computer in a crash report carries
// no local path, no query of a web address and not the user's login name.
#include <optional>
#include <string>
#include <string_view>

namespace qn::support {

inline constexpr std::string_view kPathMarker = "<путь>";
inline constexpr std::string_view kUserMarker = "<пользователь>";

// Paths and asset addresses become "<путь>", web addresses lose their query
// and fragment (the interface's own origin stays whole), then the user name
// (USERNAME, else USER) of three or more characters becomes "<пользователь>".
std::string scrub_user_name(std::string_view text);

// The two steps apart, for tests and callers that know the name.
std::string scrub_paths(std::string_view text);
std::string scrub_name(std::string_view text, std::optional<std::string_view> user);

// USERNAME when set and valid UTF-8 (also when empty), else USER; none
// when neither is set.
std::optional<std::string> report_user_name();

}  // namespace qn::support
