#pragma once
// Numbers in loosely typed JSON from outside programs and the JSON channel:
// a number, or a text that holds one.
#include <optional>

#include "base/json.h"

namespace qn::base {

// A number, or a string holding one in decimal form ("-23.5", " 1e3 ") or the
// words inf, infinity or nan (any case, optional sign), around which Unicode
// white space is ignored. Anything else: none. No finiteness test.
std::optional<double> json_is_number_like(const json::Value& value);

}  // namespace qn::base
