/*
 * Looks for a NUL byte anywhere in a text and turns a hit into an error.
 */
#include "base/path_arg.h"

#include <string>

namespace qn::base {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<void> refuse_nul(std::string_view text, std::string_view refusal) {
    if (holds_nul(text)) return fail(std::string(refusal));
    return {};
}

}  // namespace qn::base
