#pragma once
// What the review client's record readers share on top of the store's
// record reading: member setters, the optional unsigned integer, and the
// service's parsed reply seen as the store's ordered tree.
#include <cstdint>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "fb/store/record_io.h"

namespace qn::fb::api_read {

using Node = store_io::Node;

// Stores a member's reading in `into`, or passes its refusal on.
template <class T, class U>
base::Result<void> assign(T& into, base::Result<U> got) {
    if (!got) return std::unexpected(std::move(got.error()));
    into = std::move(*got);
    return {};
}

// null is no value; otherwise an integer from 0 to 2^64-1.
base::Result<std::optional<std::uint64_t>> opt_u64(const Node& node);

// A service reply (already parsed, repeats resolved) in the form the
// record reader walks.
inline Node as_node(const base::json::Value& value) { return Node(value); }

}  // namespace qn::fb::api_read
