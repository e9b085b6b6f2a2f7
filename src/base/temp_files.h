#pragma once
// The program's own temporary files: written beside their targets and
// renamed over them, named so that nothing else is ever taken for one. A
// kill between creation and rename leaves one behind; the sweeps remove such
// left-overs of earlier runs and leave every other file alone.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/fd.h"

namespace qn::base::temp_files {

inline constexpr std::string_view own_prefix = ".qn-tmp-";
inline constexpr std::size_t suffix_length = 6;

// 6 characters drawn uniformly from A-Z, a-z and 0-9.
std::string random_suffix();
// ".qn-tmp-" followed by the suffix.
std::string own_name(std::string_view suffix);
// ".qn-tmp-" followed by exactly 6 ASCII letters or digits.
bool is_own_name(std::string_view name);

struct TempFile {
    Fd fd;
    std::filesystem::path path;
};

// Why no temporary file was made: the errno and the name last tried; EEXIST
// when every one of the attempts met a taken name.
struct TempFailure {
    int err = 0;
    std::filesystem::path path;
};

// Creates a new own-named file in `folder` (mode `mode` less the umask),
// drawing suffixes from `suffixes` while the names are taken.
std::expected<TempFile, TempFailure> create_own(const std::filesystem::path& folder,
                                                const std::function<std::string()>& suffixes = random_suffix,
                                                unsigned mode = 0666, int attempts = 65536);

// When this process started, on the file system's clock.
std::filesystem::file_time_type process_start();

// Removes the regular files of `folder` (not below it) that carry an own name
// and were last written before this process started; links are never
// followed or removed. The number removed; failures are passed over.
std::size_t sweep_stale(const std::filesystem::path& folder);
// The same once per folder for the life of the process.
void sweep_stale_once(const std::filesystem::path& folder);

}  // namespace qn::base::temp_files
