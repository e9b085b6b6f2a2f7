#pragma once
// What the finishing of uploads shares with the other placing commands: the
// test that a file already there holds exactly the bytes that would be put.
#include <filesystem>

namespace qn::files {

// Both paths name readable files (links followed) of equal length whose
// bytes are equal, compared in 1 MiB pieces so that no file is held whole.
// False on any failure.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// The same, and only for two regular files that are not links.
bool same_file_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qn::files
