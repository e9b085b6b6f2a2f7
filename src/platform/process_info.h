#pragma once
#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace qn::platform {

// The id of this process.
std::int64_t current_process_id();

// The running program's own file, links resolved.
base::Result<std::filesystem::path> executable_path();

}  // namespace qn::platform
