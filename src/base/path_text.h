#pragma once
// A path as text for replies and messages: its bytes, invalid UTF-8 replaced.
#include <filesystem>
#include <string>

#include "base/text.h"

namespace qn::base {

inline std::string path_text(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

}  // namespace qn::base
