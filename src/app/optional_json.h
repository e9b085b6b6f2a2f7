#pragma once
// An optional field of a written record: its value, or null.
#include <optional>

#include "base/json.h"

namespace qn::app {

template <class T>
base::json::Record json_of(const std::optional<T>& value) {
    return value ? base::json::Record(*value) : base::json::Record(nullptr);
}

}  // namespace qn::app
