#pragma once
// Texts from the page that become paths. The system cuts a path at a NUL,
// so a text holding one would name another file than the one it shows.
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace qn::files {

// The text as a path; "Invalid argument (os error 22)" when it holds a NUL.
base::Result<std::filesystem::path> path_argument(std::string_view text);

bool holds_nul(std::string_view text);

}  // namespace qn::files
