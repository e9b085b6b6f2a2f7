#include "base/error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qn::base {

Error os_error(int errnum) {
    // The untranslated description: messages must not change with the user's locale.
    const char* description = strerrordesc_np(errnum);
    std::string text = description != nullptr ? std::string(description) : fmt::format("Unknown error {}", errnum);
    return Error{fmt::format("{} (os error {})", text, errnum)};
}

Error last_os_error() { return os_error(errno); }

}  // namespace qn::base
