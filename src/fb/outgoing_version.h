#pragma once
// Rules for what leaves the machine with a version sent for review.
#include <string>
#include <string_view>

namespace qn::fb {

// A local path turned into one file name that is safe on Windows: the last
// path component, control characters and < > : " | ? * as "_", trimmed,
// device names guarded with a leading "_", cut to 120 characters keeping a
// short extension. "file" when nothing is left. Never fails; a UUID passes
// unchanged.
std::string safe_file_name(std::string_view path);

}  // namespace qn::fb
