#pragma once
// What the files commands need of the web view's asset scope, which lives in
// the shell above them: whether it admits a path, and admitting one more
// file. The start-up fills the process-wide hooks; tests give their own.
#include <filesystem>
#include <functional>
#include <optional>

namespace qn::files {

namespace fs = std::filesystem;

struct AssetScopeHooks {
    // Whether the scope admits `resolved`, a path with its links resolved and
    // no dot segments. Empty: nothing is admitted.
    std::function<bool(const fs::path& resolved)> allows;
    // Admits one existing file. Empty: nothing happens.
    std::function<void(const fs::path& file)> allow_file;
};

AssetScopeHooks& asset_scope_hooks();

// The path as the system would reach it: absolute, every link of the part
// that exists resolved, "." and ".." taken physically. A part that does not
// exist yet is kept as written, provided it has no "." or ".." and does not
// begin with a dangling link, so no link can lead out of where the path
// seems to be. None for an empty path, a NUL, a link loop, a dangling link
// or a part that cannot be looked at.
std::optional<fs::path> scope_path(const fs::path& path);

// Whether the scope admits `path`, resolved by scope_path first.
bool asset_scope_allows(const AssetScopeHooks& scope, const fs::path& path);
void asset_scope_allow_file(const AssetScopeHooks& scope, const fs::path& file);

}  // namespace qn::files
