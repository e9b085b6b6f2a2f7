#pragma once
// The test that a file already there holds exactly the bytes of another, for
// the commands that place files and must not take a different take for it.
#include <filesystem>

namespace qn::files {

// Both paths name readable files (links followed) of equal length whose
// bytes are equal, compared in 1 MiB pieces so that no file is held whole.
// False on any failure.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qn::files
