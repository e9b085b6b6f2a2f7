#pragma once
// Folder steps the project operations share.
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "projects/own_changes.h"

namespace qn::projects {

// Creates `path` with its missing parents, noted as the program's own change.
inline base::Result<void> make_noted_folders(const std::filesystem::path& path) {
    note_own_change(path);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    note_own_change(path);
    return {};
}

// Removes `path` with its content; for cleanups, where a failure changes nothing.
inline void remove_tree_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace qn::projects
