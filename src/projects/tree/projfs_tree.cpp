/*
 * Writes, copies, moves and links files and whole trees in project folders, and finds moved files
 * again by name. The commands check their path arguments first, then resolve links where a single
 * source file is given, and only then change the disk. New files get free names, and since a free
 * name can be lost to another operation, creating or renaming refuses to replace and asks for the
 * next one. Moves try a rename first and fall back to copying, where the source is removed only
 * after the copy has been synced. Paths about to change are noted as the program's own changes
 * along the way.
 */
#include "projects/tree/projfs_tree.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/path_args.h"
#include "files/sanitize.h"
#include "projects/folder_steps.h"
#include "projects/link_file.h"
#include "projects/own_changes.h"
#include "projects/tree/names.h"
#include "projects/tree/tree_walk.h"
#include "storage/fingerprint.h"

namespace qn::projects {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;
using file_read::FileKind;

namespace {

// Tries of one free name after another, should other operations keep taking
// them first.
constexpr int kNameAttempts = 64;
constexpr std::string_view kFreshExtension = "png";

base::Error system_error(int err) { return base::os_error(err); }

base::Error missing_file(const std::string& source) {
    return base::Error(base::text::to_valid_utf8(source) + std::string(kMissingFileSuffix));
}

// The source's file name as text, "file" when it has none.
std::string file_name_text(const std::string& source) {
    // The name is mended to valid UTF-8, so a copy named by it can differ in bytes from its
    // source.
    const std::string_view name = base::file_name::name_of(source);
    return name.empty() ? std::string("file") : base::text::to_valid_utf8(name);
}

// Looks at the direct parent only: "/p/a.png" lies in "/p/", but "/p/sub/a.png" does not.
bool lies_in(const std::string& source, const std::string& dir) {
    return same_path(fs::path(source).parent_path().native(), dir);
}

// Gives `from` the name `target` by renames that never replace; when another
// operation took that name meanwhile, the next free one for `name` in `dir`.
// 0 (and `target` is the name taken) or the errno.
int rename_to_free_name(const fs::path& from, fs::path& target, const fs::path& dir, const std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Noted anew in each round, because the target may have changed since the last one.
        note_own_change(target);
        const int err = file_io::rename_no_replace(from, target);
        // Success and errors other than a taken name both end the search here, leaving `target` at
        // the name that was tried.
        if (err != EEXIST) return err;
        target = free_file_name(dir, name);
    }
    return EEXIST;
}

// The returned step holds references, so it may run only while the caller's target, folder and
// name still live. Through the reference it also changes the caller's `target`, which afterwards
// holds the name the file really got.
files::CopyFinish finish_under_free_name(fs::path& target, const fs::path& dir, const std::string& name) {
    return [&target, &dir, &name](const fs::path& part) { return rename_to_free_name(part, target, dir, name); };
}

// Writes `bytes` into a new file under the free name for `name`, created
// exclusively; a file that cannot be written whole is removed again.
base::Result<fs::path> create_free_file(const fs::path& dir, const std::string& name, std::string_view bytes) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path path = free_file_name(dir, name);
        auto file = file_io::create_exclusive(path);
        // The name was free when looked up but has been taken since; the next round looks again.
        if (!file && file.error() == EEXIST) continue;
        if (!file) return std::unexpected(system_error(file.error()));
        int err = file_io::write_all(*file, bytes);
        // Success is reported only after the bytes have been synced, so a failure at this point
        // also removes the file.
        if (err == 0) err = file_io::sync(*file);
        if (err != 0) {
            file_io::remove_file(path);
            return std::unexpected(system_error(err));
        }
        return path;
    }
    return std::unexpected(system_error(EEXIST));
}

// The file of that name when it holds exactly `bytes`.
bool holds_bytes(const fs::path& path, std::string_view bytes) {
    auto info = file_read::path_info(path);
    // The size is compared first, which spares reading a file that cannot match.
    if (!info || info->kind != FileKind::regular || info->size != bytes.size()) return false;
    auto content = file_io::read_all(path);
    return content && *content == bytes;
}

// A path that does not exist is no error, as remove_all then simply removes nothing.
base::Result<void> remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(system_error(ec.value()));
    return {};
}

// A file whose rename failed (another file system) is copied and then removed.
base::Result<std::uint64_t> move_file_by_copy(const fs::path& src, const fs::path& dest) {
    // Copy, sync, remove, in that order: if a step fails, the source is still there. After a
    // failed sync both files remain.
    if (auto copied = copy_whole_file(src, dest); !copied) return std::unexpected(copied.error());
    if (int err = file_io::sync_file_system(dest); err != 0) return std::unexpected(system_error(err));
    if (int err = file_io::unlink_file(src); err != 0) return std::unexpected(system_error(err));
    return 1;
}

// Until the copy is complete and synced the source is untouched, so a failed copy can be taken
// back by its record. Later failures keep the copy, because a removal that broke off may already
// have deleted part of the source.
base::Result<std::uint64_t> move_folder_by_copy(const fs::path& src, const fs::path& dest) {
    TreeCopyRecord record;
    auto copied = copy_tree_files(src, dest, &record);
    if (!copied) {
        undo_tree_copy(record);
        return copied;
    }
    // The copies must be on disk before their source goes.
    if (int err = file_io::sync_file_system(dest); err != 0) return std::unexpected(system_error(err));
    if (auto removed = remove_tree(src); !removed) return std::unexpected(removed.error());
    return copied;
}

}  // namespace

// Builds prefix, local time, the first six characters of the content hash and extension.
// "Merge-old.JPG" gives "merge-…-….jpg" and "cat" gives "gen-…-….png". The hash part tells apart
// different contents stamped with the same time.
std::string fresh_file_name(std::string_view name, std::string_view bytes, base::timefmt::TimePoint now) {
    const std::string prefix = base::text::lowercase_full(name).starts_with("merge") ? "merge" : "gen";
    std::string extension(kFreshExtension);
    // The extension is taken from the last path component, so a dot in a folder's name does not
    // count.
    if (auto given = base::file_name::extension_of(base::file_name::name_of(name)); given && !given->empty()) {
        extension = base::text::lowercase_full(*given);
    }
    return fmt::format("{}-{}-{}.{}", prefix, base::timefmt::stamp_compact_local(now),
                       storage::content_hash_hex(bytes).substr(0, 6), extension);
}

base::Result<PathCreated> projfs_put(const ProjfsPutArgs& args, base::timefmt::TimePoint now) {
    // Decoded before any folder is made, so bad data leaves nothing on disk.
    auto bytes = base::base64::decode(args.base64_data);
    if (!bytes) return std::unexpected(bytes.error());
    auto dir = files::path_argument(args.dir);
    if (!dir) return std::unexpected(dir.error());
    if (auto made = make_noted_folders(*dir); !made) return std::unexpected(made.error());
    const std::string name =
        args.fresh.value_or(false) ? fresh_file_name(args.name, *bytes, now) : files::sanitize_file_name(args.name);
    // Sending the same bytes under the same name again writes nothing and answers false for
    // "created". Only this exact name is compared: if "a.png" holds other bytes and "a (2).png"
    // holds these, "a (3).png" is still written.
    if (const fs::path same = *dir / name; holds_bytes(same, *bytes)) return PathCreated{path_to_string(same), false};
    auto path = create_free_file(*dir, name, *bytes);
    if (!path) return std::unexpected(path.error());
    note_own_change(*path);
    return PathCreated{path_to_string(*path), true};
}

// Puts a file into a folder, either as a link file or as a copy, and returns the path to use from
// then on. That can be the source itself or an earlier copy, so the caller must not assume that a
// new file was made.
base::Result<std::string> projfs_place(const ProjfsPlaceArgs& args, const files::Emitter& emit) {
    auto dir = files::path_argument(args.dir);
    if (!dir) return std::unexpected(dir.error());
    // Checked before the path is resolved, since the system would read a path only up to the NUL.
    if (files::holds_nul(args.src)) return std::unexpected(system_error(EINVAL));
    const std::string source = resolve_link(args.src);
    auto info = file_read::path_info(source);
    if (!info) return std::unexpected(missing_file(source));
    if (auto made = make_noted_folders(*dir); !made) return std::unexpected(made.error());
    // Decided before the checks for an existing copy, so a link file is written even for a source
    // that already lies in the folder.
    if (args.link) {
        auto link = write_link_file(*dir, source);
        if (!link) return std::unexpected(link.error());
        return path_to_string(*link);
    }
    const std::string name = file_name_text(source);
    if (lies_in(source, args.dir)) return base::text::to_valid_utf8(source);
    if (auto placed = find_placed_copy(*dir, name, source, info->size)) return path_to_string(*placed);
    // Only a first choice: the finishing step may put another name into `target`, which is why the
    // lines after the copy read it again.
    fs::path target = free_file_name(*dir, name);
    // The bytes arrive under the part name first, so that name is noted before copying starts; the
    // final name is noted by the finishing step.
    note_own_change(target.native() + std::string(files::kPartSuffix));
    auto copied = files::copy_file_job(source, target, args.job, emit, finish_under_free_name(target, *dir, name));
    if (!copied) return std::unexpected(copied.error());
    note_own_change(target);
    return path_to_string(target);
}

// Moves one regular file, the one a link file points to if a link was sent. The link file itself
// is not touched.
base::Result<std::string> projfs_move_file(const ProjfsMoveFileArgs& args) {
    auto dir = files::path_argument(args.dir);
    if (!dir) return std::unexpected(dir.error());
    if (files::holds_nul(args.src)) return std::unexpected(system_error(EINVAL));
    const std::string source = resolve_link(args.src);
    auto info = file_read::path_info(source);
    if (!info || info->kind != FileKind::regular) return std::unexpected(missing_file(source));
    if (auto made = make_noted_folders(*dir); !made) return std::unexpected(made.error());
    // Must precede the choice of a free name: the file would find its own name taken and be
    // renamed to something like "a (2).png".
    if (lies_in(source, args.dir)) return base::text::to_valid_utf8(source);
    const std::string name = file_name_text(source);
    // The same bytes are there already: the source is left alone.
    if (auto placed = find_placed_copy(*dir, name, source, info->size)) return path_to_string(*placed);
    fs::path target = free_file_name(*dir, name);
    note_own_change(source);
    // Whatever the reason for the failed rename, a copy is tried next. It goes on from the
    // `target` the rename left and may move to yet another free name.
    if (rename_to_free_name(source, target, *dir, name) != 0) {
        if (auto copied = copy_whole_file(source, target, finish_under_free_name(target, *dir, name)); !copied) {
            return std::unexpected(copied.error());
        }
        // The source goes only once its copy is on disk.
        if (file_io::sync_file_system(target) == 0) file_io::remove_file(source);
    }
    note_own_change(target);
    return path_to_string(target);
}

// The number returned depends on the way taken: 0 when the source does not exist, 1 when a rename
// moved it, however many files a folder holds, and otherwise the count from the copy. It is no
// reliable count of files moved.
base::Result<std::uint64_t> projfs_move_tree(const ProjfsTreeArgs& args) {
    auto src = files::path_argument(args.src);
    auto dest = files::path_argument(args.dest);
    if (!src) return std::unexpected(src.error());
    if (!dest) return std::unexpected(dest.error());
    auto info = file_read::path_info(*src);
    if (!info) return 0;
    // The rename needs the parent to exist. A relative path of one part has none, and asking to
    // create an empty path would fail.
    if (const fs::path parent = dest->parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return std::unexpected(system_error(ec.value()));
    }
    note_own_change(*src);
    note_own_change(*dest);
    const bool folder = info->kind == FileKind::directory;
    // A folder is never renamed over an existing one (even an empty one): it merges into it.
    const int renamed = folder ? file_io::rename_no_replace(*src, *dest) : file_io::rename_path(*src, *dest);
    if (renamed == 0) return 1;
    // Reached after any failed rename. For a folder this includes a destination that exists
    // already, which is how merging comes about.
    return folder ? move_folder_by_copy(*src, *dest) : move_file_by_copy(*src, *dest);
}

base::Result<std::uint64_t> projfs_link_tree(const ProjfsTreeArgs& args) {
    auto src = files::path_argument(args.src);
    auto dest = files::path_argument(args.dest);
    if (!src) return std::unexpected(src.error());
    if (!dest) return std::unexpected(dest.error());
    return write_link_tree(*src, *dest);
}

// Indexes the files under the new folder by lower-cased name, then looks up each old path by its
// last component alone. "/old/Cat.PNG" is matched by "/new/sub/cat.png"; the contents are not
// compared.
std::vector<RelinkMatch> projfs_relink_folder(const ProjfsRelinkArgs& args) {
    std::unordered_map<std::string, std::string> by_name;
    // A folder path with a NUL leaves the index empty, so all old paths come back unmatched and no
    // error is raised.
    if (!files::holds_nul(args.new_dir)) {
        for (std::string& file : collect_tree_files(args.new_dir)) {
            const std::string_view name = base::file_name::name_of(file);
            if (name.empty() || !base::text::is_valid_utf8(name)) continue;
            // Among files of the same name the first one collected wins. `name` points into
            // `file`, but the key is a string of its own, made before the path is moved.
            by_name.try_emplace(base::text::lowercase_full(name), std::move(file));
        }
    }
    std::vector<RelinkMatch> out;
    out.reserve(args.old_paths.size());
    for (const std::string& old : args.old_paths) {
        // Old paths without a match are returned too, so the answer keeps the order and length of
        // the request.
        RelinkMatch match{old, std::nullopt};
        const std::string_view name = base::file_name::name_of(old);
        if (auto it = by_name.find(base::text::lowercase_full(name)); !name.empty() && it != by_name.end()) {
            // Copied out and not moved, because several old paths may share one name and so one
            // file.
            match.found = base::text::to_valid_utf8(it->second);
        }
        out.push_back(std::move(match));
    }
    return out;
}

base::Result<std::vector<std::string>> projfs_default_folders(const ProjfsRootArgs& args) {
    auto root = files::path_argument(args.root);
    if (!root) return std::unexpected(root.error());
    return make_default_folders(*root);
}

}  // namespace qn::projects
