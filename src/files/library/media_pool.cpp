/*
 * Brings named media files into the library from a folder tree and hands them out into a folder.
 * Both commands resolve the outside folder and the library first, and an error there fails the
 * whole command; after that a name that cannot be handled only lands in `missing` and the loop
 * goes on. Both place files through link_or_copy_file, which leaves the source where it was.
 */
#include "files/library/media_pool.h"

#include <system_error>

#include "base/file_io.h"
#include "base/file_read.h"
#include "files/copyjob.h"
#include "files/media_library.h"
#include "files/path_args.h"
#include "storage/fingerprint.h"

namespace qn::files {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;

namespace {

// The 16 lower-case hexadecimal digits before the first dot, when the name
// has that form.
std::optional<std::string_view> content_stem(std::string_view name) {
    // Without a dot, find gives npos and substr takes the whole name. "0123456789abcdef.png"
    // yields its first 16 characters; "photo.png" yields nothing, its stem having only 5.
    const std::string_view stem = name.substr(0, name.find('.'));
    if (stem.size() != 16) return std::nullopt;
    for (char c : stem) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return stem;
}

// A name of another form promises nothing about the bytes and passes unchecked. A file that cannot
// be hashed does not fit.
bool content_fits_name(const fs::path& file, std::string_view name) {
    const auto stem = content_stem(name);
    if (!stem) return true;
    auto hash = storage::file_content_hash_hex(file);
    return hash && *hash == *stem;
}

}  // namespace

std::optional<fs::path> find_file_in_tree(const fs::path& folder, const std::string& name, int depth) {
    const fs::path candidate = folder / name;
    if (file_read::names_non_folder(candidate)) return candidate;
    // `depth` is what remains: at 0 the folder's own candidate has been tried above, but its
    // subfolders are not entered. This bounds the recursion.
    if (depth <= 0) return std::nullopt;
    auto reader = file_io::DirReader::open(folder);
    // An unreadable folder counts as one without a hit, so the search goes on in its siblings.
    if (!reader) return std::nullopt;
    while (auto entry = reader->next()) {
        const fs::path sub = folder / entry->name;
        if (file_read::path_kind(sub) != file_read::FileKind::directory) continue;
        if (auto found = find_file_in_tree(sub, name, depth - 1)) return found;
    }
    return std::nullopt;
}

base::Result<void> link_or_copy_file(const fs::path& src, const fs::path& dst) {
    if (dst.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dst.parent_path(), ec);
        if (ec) return std::unexpected(base::os_error(ec.value()));
    }
    // Any failure of the link leads to the copy, not only a file system boundary.
    if (file_io::hard_link(src, dst) == 0) return {};
    auto copied = copy_file_job(src, dst);
    if (!copied) return std::unexpected(std::move(copied.error()));
    return {};
}

base::Result<DoneMissing> pool_adopt(const storage::StorageEnv& env, const PoolAdoptArgs& args) {
    auto root = path_argument(args.root);
    if (!root) return std::unexpected(std::move(root.error()));
    auto media = media_dir(env);
    if (!media) return std::unexpected(std::move(media.error()));
    DoneMissing out;
    for (const std::string& name : args.names) {
        if (!valid_media_name(name)) {
            out.missing.push_back(name);
            continue;
        }
        const fs::path target = *media / name;
        if (file_read::names_non_folder(target)) continue;
        auto found = find_file_in_tree(*root, name, kPoolSearchDepth);
        // The chain stops at the first step that fails, so nothing is placed before the bytes are
        // checked. A placing error is reduced to false here, and the name goes to `missing`.
        const bool adopted = found && content_fits_name(*found, name) && link_or_copy_file(*found, target);
        (adopted ? out.done : out.missing).push_back(name);
    }
    return out;
}

base::Result<DoneMissing> pool_export(const storage::StorageEnv& env, const PoolExportArgs& args) {
    auto dir = path_argument(args.dir);
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto media = media_dir(env);
    if (!media) return std::unexpected(std::move(media.error()));
    DoneMissing out;
    for (const std::string& name : args.names) {
        // The name is checked before it is joined to a path.
        if (!valid_media_name(name) || !file_read::names_non_folder(*media / name)) {
            out.missing.push_back(name);
            continue;
        }
        const fs::path target = *dir / name;
        const bool placed = file_read::names_non_folder(target) || link_or_copy_file(*media / name, target);
        (placed ? out.done : out.missing).push_back(name);
    }
    return out;
}

}  // namespace qn::files
