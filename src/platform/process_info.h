#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace qn::platform {

// The id of this process.
std::int64_t current_process_id();

// The running program's own file, links resolved.
base::Result<std::filesystem::path> executable_path();

// Replaces this process by `program` with `args` (program name first); the
// process keeps its id, every other thread ends and descriptors marked
// close-on-exec close. Returns only on failure.
base::Error replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace qn::platform
