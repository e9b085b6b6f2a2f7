/*
 * Lists, reads, writes and deletes files around an export root, and handles exports written to a
 * path given in full. Operations that take a root and a relative path go through checked_target
 * before they touch the file, so a refused path changes nothing on disk. Operations given a full
 * path go through path_argument instead and are not tied to a root. Deleting temporary entries
 * works on the export folder derived from the storage root. No state is kept between calls.
 */
#include "files/exports/export_folder.h"

#include <algorithm>
#include <system_error>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/path_parts.h"
#include "base/text.h"
#include "files/file_index.h"
#include "files/path_args.h"
#include "files/pictures/export_images.h"
#include "files/sanitize.h"
#include "storage/atomic.h"

namespace qn::files {

namespace {

namespace file_io = base::file_io;
namespace file_read = base::file_read;
using file_read::FileKind;

std::unexpected<base::Error> system_error(const std::error_code& ec) {
    return std::unexpected(base::os_error(ec.value()));
}

// Both "/" and "\" separate the components of a `rel`.
fs::path export_target(const std::string& root, std::string rel) {
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // An absolute `rel` replaces `root` in this join; checked_target refuses the result unless it
    // still lies below the root.
    return fs::path(root) / rel;
}

// The lexical rule first; then the deepest existing folder of the target,
// links resolved, must still lie in the resolved root, so that a link inside
// the root cannot carry a write or a delete out of it.
base::Result<fs::path> checked_target(const std::string& root, const std::string& rel) {
    if (holds_nul(root) || holds_nul(rel)) return base::fail(std::string(kOutsideExportText));
    // With root "/out", the rel "a\..\b" becomes "/out/b" and passes, while "a/../../x" becomes
    // "/x" and is refused. A rel that is empty or "." names the root itself and is refused too,
    // since the target must lie strictly below it.
    const fs::path target = normalize_lexically(export_target(root, rel));
    if (!inside_root(root, target)) return base::fail(std::string(kOutsideExportText));
    std::error_code ec;
    // weakly_canonical resolves the part that exists and keeps the rest as written, so the
    // target's folders need not exist yet.
    const fs::path real_root = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) return system_error(ec);
    // The parent is resolved rather than the target, so a last component that is a link is not
    // followed in this check. For a file directly in the root, the parent is the root itself,
    // hence the test for "within" below.
    const fs::path real_parent = fs::weakly_canonical(fs::absolute(target, ec).parent_path(), ec);
    if (ec) return system_error(ec);
    if (!base::parts_within(base::lexical_parts(real_root), base::lexical_parts(real_parent))) {
        return base::fail(std::string(kOutsideExportText));
    }
    return target;
}

}  // namespace

std::optional<std::uint64_t> disk_free_bytes(std::string_view path) {
    if (holds_nul(path)) return std::nullopt;
    fs::path current(path);
    for (;;) {
        // Climbs until a folder exists, so a destination not yet created can be asked about: for
        // "/out/new/x" with only "/out" present, the answer is that of "/out". If the query fails
        // there, no higher folder is tried.
        if (file_read::path_kind(current) == FileKind::directory) {
            auto free = file_io::available_bytes(current);
            if (!free) return std::nullopt;
            return *free;
        }
        fs::path parent = current.parent_path();
        // The filesystem root is its own parent and a single relative name has an empty one;
        // without both tests the loop would not end for such paths.
        if (parent.empty() || parent == current) return std::nullopt;
        current = std::move(parent);
    }
}

fs::path normalize_lexically(const fs::path& path) {
    std::vector<fs::path> kept;
    const fs::path root = path.root_path();
    for (const auto& part : path.relative_path()) {
        // A trailing separator yields an empty last part; dropping it makes "a/b/" and "a/b"
        // equal.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With nothing left to take back, ".." is dropped: "/../a" becomes "/a", and the
            // relative "../a" becomes "a".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    fs::path out = root;
    for (const auto& part : kept) out /= part;
    return out;
}

bool inside_root(const fs::path& root, const fs::path& target) {
    // Comparing components rather than characters keeps "/output/x" from counting as below "/out".
    return base::parts_below(base::lexical_parts(normalize_lexically(root)),
                             base::lexical_parts(normalize_lexically(target)));
}

// `listed` stays the same through the recursion, so names come out relative to the folder first
// asked for, while `folder` moves down. A folder that cannot be opened adds nothing and does not
// stop the walk.
void export_list_walk(const fs::path& listed, const fs::path& folder, std::vector<std::string>& out) {
    auto reader = file_io::DirReader::open(folder);
    if (!reader) return;
    std::vector<fs::path> folders;
    while (auto entry = reader->next()) {
        if (!entry->described || entry->info.kind == FileKind::link) continue;
        const fs::path path = folder / entry->name;
        if (entry->info.kind == FileKind::directory) {
            folders.push_back(path);
            continue;
        }
        out.push_back(base::text::to_valid_utf8(path.lexically_relative(listed).generic_string()));
    }
    reader->close();
    // Subfolders are walked only after the reader is closed, so open directory handles do not pile
    // up with the depth of the tree.
    for (const auto& sub : folders) export_list_walk(listed, sub, out);
}

std::vector<std::string> export_list(const ExportListArgs& args) {
    std::vector<std::string> out;
    if (holds_nul(args.dir) || file_read::path_kind(args.dir) != FileKind::directory) return out;
    export_list_walk(args.dir, args.dir, out);
    std::sort(out.begin(), out.end());
    return out;
}

base::Result<void> export_write(const ExportWriteArgs& args) {
    auto target = checked_target(args.root, args.rel);
    if (!target) return std::unexpected(target.error());
    std::error_code ec;
    // Runs only after the check has passed, so a refused `rel` leaves no new folders behind.
    fs::create_directories(target->parent_path(), ec);
    if (ec) return system_error(ec);
    return storage::atomic_write(*target, args.text);
}

base::Result<void> export_unlink(const ExportUnlinkArgs& args) {
    auto target = checked_target(args.root, args.rel);
    if (!target) return std::unexpected(target.error());
    const int err = file_io::unlink_file(*target);
    if (err != 0 && err != ENOENT) return std::unexpected(base::os_error(err));
    return {};
}

base::Result<std::optional<std::string>> export_read(const ExportReadArgs& args) {
    auto target = checked_target(args.root, args.rel);
    if (!target) return std::unexpected(target.error());
    // A missing file or a folder is answered with an empty optional, not an error; errors are kept
    // for refused paths, failed reads and text that is not UTF-8.
    if (file_read::path_kind(*target) != FileKind::regular) return std::optional<std::string>{};
    auto bytes = file_io::read_all(*target);
    if (!bytes) return std::unexpected(base::os_error(bytes.error()));
    if (!base::text::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
    return std::optional<std::string>{std::move(*bytes)};
}

std::optional<std::uint64_t> dir_mtime(const ExportPathArgs& args) {
    if (holds_nul(args.path)) return std::nullopt;
    auto info = file_read::path_info(args.path);
    // A time before 1970 would turn into a huge number in the unsigned cast, so it answers none.
    // The division drops the fraction: 1,999,999,999 ns gives 1.
    if (!info || info->mtime_ns < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info->mtime_ns / 1'000'000'000);
}

std::optional<std::uint64_t> disk_free(const ExportPathArgs& args) { return disk_free_bytes(args.path); }

base::Result<void> write_export_file(const WriteExportFileArgs& args) {
    auto path = path_argument(args.path);
    if (!path) return std::unexpected(path.error());
    return storage::atomic_write(*path, args.content);
}

base::Result<void> write_export_bytes(const WriteExportBytesArgs& args) {
    // Decoded first, so malformed data fails before anything is written.
    auto bytes = base::base64::decode(args.base64_data);
    if (!bytes) return std::unexpected(bytes.error());
    auto path = path_argument(args.path);
    if (!path) return std::unexpected(path.error());
    return storage::atomic_write(*path, *bytes);
}

base::Result<std::string> copy_export_to(const CopyExportToArgs& args) {
    auto src = path_argument(args.src);
    if (!src) return std::unexpected(src.error());
    auto dir = path_argument(args.dir);
    if (!dir) return std::unexpected(dir.error());
    const fs::path target = *dir / sanitize_file_name(args.name);
    auto copied = file_io::copy_file(*src, target);
    if (!copied) return std::unexpected(base::os_error(copied.error()));
    // The answer carries the sanitized name, which can differ from the one asked for, so callers
    // should use this path.
    return target.string();
}

base::Result<std::uint64_t> delete_export_temp(const storage::StorageEnv& env, const DeleteExportTempArgs& args) {
    // files_path only composes the path, whereas files_dir would create the folder just to delete
    // from it.
    auto files = files_path(env);
    if (!files) return std::unexpected(files.error());
    const fs::path folder = export_dir(*files);
    std::uint64_t removed = 0;
    for (const auto& name : args.names) {
        const fs::path entry = folder / sanitize_file_name(name);
        if (file_read::path_kind(entry) == FileKind::directory) {
            // A link to a folder goes as a link; what it points to stays.
            std::error_code ec;
            // On failure remove_all returns the largest value of its type, which is above 0, so
            // `ec` must be checked as well. A whole tree counts as one entry.
            if (fs::remove_all(entry, ec) > 0 && !ec) ++removed;
        } else if (file_io::unlink_file(entry) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace qn::files
