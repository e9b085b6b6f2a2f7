#include "projects/membership.h"

#include <fmt/format.h>

#include <system_error>

#include "base/file_read.h"
#include "files/file_index.h"
#include "base/file_io.h"
#include "files/path_args.h"
#include "files/trash.h"
#include "platform/trash.h"
#include "projects/placement.h"
#include "projects/work_file.h"

namespace qn::projects {

namespace {

std::optional<fs::path> canonical_form(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

// The canonical form of the part that exists, the rest as written with "."
// and ".." worked out, so that a path not made yet still climbs nowhere.
fs::path comparable_form(std::string_view text) {
    const fs::path path(text);
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

// The folder that holds `root`, the path without its last component.
std::optional<fs::path> holder_of(std::string_view root) {
    const std::string key = path_key(root);
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string parent = key.substr(0, slash);
    return fs::path(parent.empty() ? std::string("/") : parent);
}

// `path` itself, with the folders above it resolved and its own name kept:
// a link is trashed as the link, so this is what leaves the folder.
std::optional<fs::path> entry_itself(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    auto folder = canonical_form(path.has_parent_path() ? path.parent_path() : fs::path("."));
    if (!folder) return std::nullopt;
    return *folder / name;
}

// The file to trash, when it is one strictly inside the project: its target
// and its own entry both, so that neither a link out of the project nor a
// link into it lets a file elsewhere go.
base::Result<std::optional<fs::path>> trash_target(const fs::path& root, const fs::path& path) {
    auto info = base::file_read::path_info(path);
    if (!info) return std::optional<fs::path>();
    if (info->kind != base::file_read::FileKind::regular) return base::fail(std::string(kNotInProjectText));
    auto real_root = canonical_form(root);
    auto real_path = canonical_form(path);
    auto entry = entry_itself(path);
    if (!real_root || !real_path || !entry || !holds_below(*real_root, *real_path) || !holds_below(*real_root, *entry)) {
        return base::fail(std::string(kNotInProjectText));
    }
    return std::optional<fs::path>(*entry);
}

// A file name that stays directly in the trash folder.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

// Renames, or copies and removes the source when the two lie on different
// file systems (a project on another disk than the storage). The copy goes
// through a partial name, so no half file ever stands under `to`.
base::Result<void> move_file(const fs::path& from, const fs::path& to) {
    int err = base::file_io::rename_path(from, to);
    if (err == 0) return {};
    if (err != EXDEV) return std::unexpected(base::os_error(err));
    fs::path part = to;
    part += ".qnpart";
    if (auto copied = base::file_io::copy_file(from, part); !copied) {
        base::file_io::unlink_file(part);
        return std::unexpected(base::os_error(copied.error()));
    }
    if (err = base::file_io::rename_path(part, to); err != 0) {
        base::file_io::unlink_file(part);
        return std::unexpected(base::os_error(err));
    }
    if (err = base::file_io::unlink_file(from); err != 0 && err != ENOENT) return std::unexpected(base::os_error(err));
    return {};
}

}  // namespace

std::vector<std::string> path_components(const fs::path& path) {
    std::vector<std::string> out;
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        out.push_back(part.native());
    }
    return out;
}

bool holds_below(const fs::path& root, const fs::path& path) {
    const auto outer = path_components(root);
    const auto inner = path_components(path);
    if (outer.empty() || inner.size() <= outer.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (outer[i] != inner[i]) return false;
    }
    return true;
}

std::string path_key(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

bool qnproject_inside(const QnprojectInsideArgs& args) {
    if (args.root.empty() || files::holds_nul(args.root) || files::holds_nul(args.path)) return false;
    return holds_below(comparable_form(args.root), comparable_form(args.path));
}

std::optional<std::string> qnproject_owner_of(const storage::StorageEnv& env, const QnprojectOwnerOfArgs& args) {
    auto files_folder = files::files_dir(env);
    if (!files_folder || files::holds_nul(args.root)) return std::nullopt;
    auto holder = holder_of(args.root);
    if (!holder) return std::nullopt;
    if (auto marker = files::read_folder_marker(*holder); marker && !marker->empty()) return marker;
    const std::string key = path_key(holder->native());
    for (const auto& [id, folder] : files::read_file_index(*files_folder)) {
        if (path_key(folder) == key) return id;
    }
    return std::nullopt;
}

namespace {

// The file a move to a trash takes, or none when it is gone already. The page
// names the root: only a project folder of the document counts, so that "/"
// or the home folder never lets a user's file go.
base::Result<std::optional<fs::path>> project_trash_target(const storage::StorageEnv& env,
                                                           const OsTrashInProjectArgs& args) {
    auto root = files::path_argument(args.root);
    auto path = files::path_argument(args.path);
    if (!root || !path || !is_document_folder(env, *root)) return base::fail(std::string(kNotInProjectText));
    return trash_target(*root, *path);
}

}  // namespace

base::Result<void> os_trash_in_project(const storage::StorageEnv& env, const OsTrashInProjectArgs& args) {
    auto target = project_trash_target(env, args);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return {};
    if (auto moved = platform::move_to_trash(**target); !moved) {
        return base::fail(fmt::format("не удалось положить в корзину (код {})", moved.error().code));
    }
    return {};
}

base::Result<std::optional<std::string>> project_file_to_trash(const storage::StorageEnv& env,
                                                               const OsTrashInProjectArgs& args) {
    auto target = project_trash_target(env, args);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return std::optional<std::string>();
    auto files_folder = files::files_dir(env);
    if (!files_folder) return std::unexpected(std::move(files_folder.error()));
    const fs::path trash = files::trash_dir(*files_folder);
    std::error_code ec;
    fs::create_directories(trash, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    files::TrashMetaLock lock(*files_folder);
    const std::string name = files::free_name_in_dir(trash, (*target)->filename().native());
    if (auto moved = move_file(**target, trash / name); !moved) return std::unexpected(std::move(moved.error()));
    if (auto noted = files::trash_meta_record(*files_folder, name, env.now()); !noted) {
        return std::unexpected(std::move(noted.error()));
    }
    return std::optional<std::string>(name);
}

base::Result<void> project_file_from_trash(const storage::StorageEnv& env, const TrashedFileArgs& args) {
    auto root = files::path_argument(args.root);
    auto path = files::path_argument(args.path);
    if (!root || !path || !plain_name(args.name)) return base::fail(std::string(kNotInProjectText));
    if (!is_document_folder(env, *root)) return base::fail(std::string(kNotInProjectText));
    auto real_root = canonical_form(*root);
    if (!real_root || !holds_below(*real_root, comparable_form(path->native()))) {
        return base::fail(std::string(kNotInProjectText));
    }
    auto files_folder = files::files_dir(env);
    if (!files_folder) return std::unexpected(std::move(files_folder.error()));
    const fs::path from = files::trash_dir(*files_folder) / args.name;
    files::TrashMetaLock lock(*files_folder);
    auto info = base::file_read::link_info(from);
    if (!info || info->kind != base::file_read::FileKind::regular) return base::fail(std::string(kTrashMissingText));
    if (base::file_read::link_info(*path)) return base::fail(std::string(kPlaceTakenText));
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    if (auto moved = move_file(from, *path); !moved) return moved;
    files::TrashMeta meta = files::trash_meta_read(*files_folder);
    meta.erase(args.name);
    return files::trash_meta_write(*files_folder, meta);
}

std::optional<std::string> proj_home_find(const ProjHomeFindArgs& args) {
    auto dir = files::path_argument(args.dir);
    if (!dir) return std::nullopt;
    auto home = home_work_file(*dir);
    if (!home) return std::nullopt;
    return path_text(*home);
}

}  // namespace qn::projects
