#pragma once
// Readers of loosely typed JSON values that arrive from outside programs or
// through the JSON channel: numbers that may be written as text, and byte
// buffers written as arrays of numbers.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/number_like.h"

namespace qn::app {

using base::json_is_number_like;

// An array of unsigned integers 0..255 as bytes; none when the value is not an
// array or any element is something else (negative, float, larger, other).
std::optional<std::vector<std::uint8_t>> json_byte_array(const base::json::Value& value);

}  // namespace qn::app
