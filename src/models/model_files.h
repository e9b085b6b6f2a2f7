#pragma once
// The digest test and the tar unpacking of downloaded model files.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace qn::models {

// Unpacking a package member may take as long as the archive unpacker allows.
inline constexpr std::chrono::minutes kUntarLimit{30};

// Empty `expected`: passes unread. A mismatch writes the journal line and
// fails with "dl:sum:{label}"; it deletes nothing, the caller does.
base::Result<void> verify_download_sha256(const std::filesystem::path& file, std::string_view expected,
                                          std::string_view label);

// Ends with ".tgz" or ".tar.gz", ASCII letters in any case.
bool is_tar_gz_name(std::string_view name);

// Takes `member` out of a gzip tar archive into `output` through a work
// folder beside it. Only a regular, non-empty file counts as the member.
base::Result<void> untar_member(const std::filesystem::path& archive, std::string_view member,
                                const std::filesystem::path& output);

}  // namespace qn::models
