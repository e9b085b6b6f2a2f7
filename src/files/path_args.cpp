/*
 * Checks text for NUL bytes before it becomes a path; holds_nul also serves callers that need only
 * yes or no.
 */
#include "files/path_args.h"

#include <cerrno>

namespace qn::files {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

base::Result<std::filesystem::path> path_argument(std::string_view text) {
    if (holds_nul(text)) return std::unexpected(base::os_error(EINVAL));
    return std::filesystem::path(text);
}

}  // namespace qn::files
