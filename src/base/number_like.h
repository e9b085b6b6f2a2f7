#pragma once
// Numbers and bytes in loosely typed JSON from outside programs and the
// JSON channel: a number, or a text that holds one; a byte buffer written as
// an array of numbers.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json_fwd.h"

namespace qn::base {

// A number, or a string holding one in decimal form ("-23.5", " 1e3 ") or the
// words inf, infinity or nan (any case, optional sign), around which Unicode
// white space is ignored. Anything else: none. No finiteness test.
std::optional<double> json_is_number_like(const json::Value& value);

// An array of unsigned integers 0..255 as bytes; none when the value is not an
// array or any element is something else (negative, float, larger, other).
std::optional<std::vector<std::uint8_t>> json_byte_array(const json::Value& value);

}  // namespace qn::base
