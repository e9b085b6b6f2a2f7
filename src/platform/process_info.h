#pragma once
#include <cstdint>

namespace qn::platform {

// The id of this process.
std::int64_t current_process_id();

}  // namespace qn::platform
