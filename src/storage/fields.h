#pragma once
// Member lists of the records that storage commands take and answer. The
// command layer reads and writes any type whose `fields` tuple holds entries
// with a `key` and a `member` pointer; this keeps storage free of that layer.
#include <tuple>

#include "base/fields.h"

namespace qn::storage {

using base::Field;
using base::field;

struct NoArgs {
    static constexpr auto fields = std::tuple{};
};

}  // namespace qn::storage
