#pragma once
// Readers of loosely typed JSON values that arrive from outside programs or
// through the JSON channel: numbers that may be written as text, and byte
// buffers written as arrays of numbers.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json_fwd.h"
#include "base/number_like.h"

namespace qn::app {

using base::json_byte_array;
using base::json_is_number_like;

}  // namespace qn::app
