/*
 * Reads null as a successful empty optional and hands everything else to store_io::u64, whose
 * error it passes on.
 */
#include "fb/api/record_read.h"

namespace qn::fb::api_read {

base::Result<std::optional<std::uint64_t>> opt_u64(const Node& node) {
    if (node.is_null()) return std::optional<std::uint64_t>();
    auto got = store_io::u64(node);
    if (!got) return std::unexpected(got.error());
    return std::optional<std::uint64_t>(*got);
}

}  // namespace qn::fb::api_read
