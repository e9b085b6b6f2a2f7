#pragma once
#include <string_view>

#include "base/json.h"

namespace qn::ai::testing {

// A JSON text the test itself wrote; a typo there fails loudly.
inline base::json::Value parse(std::string_view text) {
    auto value = base::json::parse(text);
    if (!value) throw std::runtime_error(value.error().message);
    return std::move(*value);
}

}  // namespace qn::ai::testing
