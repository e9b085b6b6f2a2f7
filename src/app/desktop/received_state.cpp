/*
 * Checks a kept file by metadata; the error_code overloads turn a failed lookup into false instead
 * of an exception.
 */
#include "app/desktop/received_state.h"

#include <system_error>

namespace qn::app {

bool kept_file_intact(const std::filesystem::path& path, std::uint64_t size) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    const std::uintmax_t actual = std::filesystem::file_size(path, ec);
    return !ec && actual == size;
}

}  // namespace qn::app
