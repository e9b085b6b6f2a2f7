/*
 * Answers whether a path is admitted by putting its physical form to a hook. asset_scope_allows
 * first has scope_path walk the path part by part, resolving links on the way, and passes on only
 * the finished result; a path that fails to resolve is refused without asking the hook. Callers
 * hand in the hooks, of which one shared process-wide set exists.
 */
#include "files/asset_scope.h"

#include <cerrno>
#include <system_error>

#include "base/file_read.h"
#include "files/path_args.h"

namespace qn::files {

namespace file_read = base::file_read;

AssetScopeHooks& asset_scope_hooks() {
    static AssetScopeHooks hooks;
    return hooks;
}

std::optional<fs::path> scope_path(const fs::path& path) {
    if (path.empty() || holds_nul(path.native())) return std::nullopt;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    fs::path resolved = absolute.root_path();
    bool missing = false;
    for (const fs::path& part : absolute.relative_path()) {
        if (part.empty()) continue;  // a trailing "/"
        const bool dots = part == "." || part == "..";
        if (missing) {
            // Nothing exists here to climb out of.
            if (dots) return std::nullopt;
            resolved /= part;
            continue;
        }
        if (part == ".") continue;
        if (part == "..") {
            // `resolved` holds no links by now, so this parent is the physical one: with /a/l
            // linking to /b/c, "/a/l/.." gives /b and not /a.
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / part;
        auto info = file_read::link_info(next);
        if (!info) {
            // Only a missing part may be kept as written; a denied lookup, for one, refuses the
            // whole path.
            if (info.error() != ENOENT) return std::nullopt;
            missing = true;
            resolved = next;
            continue;
        }
        if (info->kind != file_read::FileKind::link) {
            resolved = next;
            continue;
        }
        // A dangling link fails here: its target may appear anywhere.
        resolved = fs::canonical(next, error);
        if (error) return std::nullopt;
    }
    return resolved;
}

bool asset_scope_allows(const AssetScopeHooks& scope, const fs::path& path) {
    if (!scope.allows) return false;
    const std::optional<fs::path> resolved = scope_path(path);
    return resolved && scope.allows(*resolved);
}

void asset_scope_allow_file(const AssetScopeHooks& scope, const fs::path& file) {
    if (scope.allow_file) scope.allow_file(file);
}

}  // namespace qn::files
