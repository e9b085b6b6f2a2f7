#pragma once
// Readers of loosely typed JSON values that arrive from outside programs or
// through the JSON channel: numbers that may be written as text, and byte
// buffers written as arrays of numbers.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.h"

namespace qn::app {

// A number, or a string holding one in decimal form ("-23.5", " 1e3 ") or the
// words inf, infinity or nan (any case, optional sign), around which Unicode
// white space is ignored. Anything else: none.
std::optional<double> json_is_number_like(const base::json::Value& value);

// An array of unsigned integers 0..255 as bytes; none when the value is not an
// array or any element is something else (negative, float, larger, other).
std::optional<std::vector<std::uint8_t>> json_byte_array(const base::json::Value& value);

}  // namespace qn::app
