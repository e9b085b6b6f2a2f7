#pragma once
// How much a copy would move: single files (`files_weigh`) and whole folder
// trees (`export_weigh`). Only metadata and listings are read; never fails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/fields.h"

namespace qn::files {

struct FilesWeighArgs {
    std::vector<std::string> paths;
    static constexpr auto fields = std::tuple{base::field("paths", &FilesWeighArgs::paths)};
};

struct FilesWeight {
    std::uint64_t bytes = 0;
    std::vector<std::optional<std::uint64_t>> sizes;  // null: missing, unreadable or a folder
    static constexpr auto fields = std::tuple{base::field("bytes", &FilesWeight::bytes),
                                              base::field("sizes", &FilesWeight::sizes)};
};

FilesWeight files_weigh(const FilesWeighArgs& args);

struct ExportWeighArgs {
    std::vector<std::string> dirs;
    static constexpr auto fields = std::tuple{base::field("dirs", &ExportWeighArgs::dirs)};
};

struct TreeWeight {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> missing;  // given texts that name no folder
    static constexpr auto fields = std::tuple{base::field("files", &TreeWeight::files),
                                              base::field("bytes", &TreeWeight::bytes),
                                              base::field("missing", &TreeWeight::missing)};
};

// Each given folder counts as often as it is given.
TreeWeight export_weigh(const ExportWeighArgs& args);

// Adds the files below `folder` (links skipped, no depth limit).
void weigh_tree(const std::filesystem::path& folder, std::uint64_t& files, std::uint64_t& bytes);

}  // namespace qn::files
