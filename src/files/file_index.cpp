/*
 * Keeps the index that maps object ids to folders under the storage root, and rebuilds it from the
 * marker files in those folders. Lookups read the index file afresh and check that the folder
 * still exists. A rebuild scans the tree, merges in old entries that still hold, and writes the
 * result back under a path lock. Smaller helpers compose the paths, pick unused names and step
 * through ".bin" files.
 */
#include "files/file_index.h"

#include <cerrno>
#include <system_error>

#include "base/file_name.h"
#include "base/file_read.h"
#include "base/path_text.h"
#include "base/text.h"
#include "files/path_lock.h"
#include "storage/storage.h"

namespace qn::files {

namespace {

namespace file_read = base::file_read;

// A link whose target is gone counts as not existing.
bool exists_following(const fs::path& path) { return file_read::path_info(path).has_value(); }

bool is_folder_following(const fs::path& path) {
    auto info = file_read::path_info(path);
    return info && info->kind == file_read::FileKind::directory;
}

using base::path_text;

}  // namespace

base::Result<fs::path> storage_root_path(const storage::StorageEnv& env) {
    auto root = storage::read_storage_root(env);
    if (!root) return base::fail(std::string(storage::kNoRootText));
    return fs::path(*root);
}

// Only composes the path; files_area and files_dir also create the folder.
base::Result<fs::path> files_path(const storage::StorageEnv& env) {
    auto root = storage_root_path(env);
    if (!root) return root;
    return *root / kFilesFolder;
}

base::Result<FilesArea> files_area(const storage::StorageEnv& env) {
    auto root = storage::read_storage_root(env);
    if (!root) return base::fail(std::string(storage::kNoRootText));
    // Both paths come from a single read of the root, so they belong together even if the setting
    // changes meanwhile.
    fs::path files = fs::path(*root) / kFilesFolder;
    std::error_code ec;
    fs::create_directories(files, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return FilesArea{std::move(*root), std::move(files)};
}

base::Result<fs::path> files_dir(const storage::StorageEnv& env) {
    auto area = files_area(env);
    if (!area) return std::unexpected(std::move(area.error()));
    return std::move(area->files);
}

fs::path file_index_path(const fs::path& files) { return files / kIndexFile; }

FileIndex read_file_index(const fs::path& files) { return read_string_map(file_index_path(files)); }

base::Result<void> write_file_index(const fs::path& files, const FileIndex& index) {
    return write_string_map(file_index_path(files), index);
}

std::optional<fs::path> find_object_folder(const fs::path& files, std::string_view object_id) {
    const FileIndex index = read_file_index(files);
    auto it = index.find(std::string(object_id));
    if (it == index.end()) return std::nullopt;
    fs::path folder(it->second);
    // An entry can outlive its folder; such an id is answered as not found, and the index is left
    // as it is.
    if (!is_folder_following(folder)) return std::nullopt;
    return folder;
}

std::string free_name_in_dir(const fs::path& folder, std::string_view name) {
    std::string candidate(name);
    // The number is put after the original name each time, giving "Plan", "Plan (2)", "Plan (3)"
    // rather than stacked suffixes. Nothing is created here, so the name stays free only until
    // something else takes it.
    for (std::uint64_t n = 2; exists_following(folder / candidate); ++n) {
        candidate = std::string(name) + " (" + std::to_string(n) + ")";
    }
    return candidate;
}

std::optional<std::string> read_folder_marker(const fs::path& folder) {
    auto bytes = base::file_io::read_all(folder / kMarkerFile);
    if (!bytes || !base::text::is_valid_utf8(*bytes)) return std::nullopt;
    // Trimmed so that a line break at the end of the marker does not become part of the id.
    return std::string(base::text::trim_unicode(*bytes));
}

void scan_folder_ids(const fs::path& folder, int depth, FileIndex& found) {
    // Markers are read from one to kMarkerDepth levels below the starting folder, whose own marker
    // is not read. Links to folders are followed here, so this limit is also what ends a cycle of
    // links.
    if (depth >= kMarkerDepth) return;
    auto listing = base::file_io::DirReader::open(folder);
    if (!listing) return;
    while (auto entry = listing->next()) {
        if (!entry->described) continue;
        bool folder_entry = entry->info.kind == file_read::FileKind::directory;
        if (entry->info.kind == file_read::FileKind::link) {
            auto target = listing->follow(entry->name);
            folder_entry = target && target->kind == file_read::FileKind::directory;
        }
        if (!folder_entry) continue;
        const fs::path child = folder / entry->name;
        // Assignment overwrites, so when two folders carry the same id the one scanned later wins;
        // a nested folder therefore replaces its ancestor.
        if (auto id = read_folder_marker(child)) found[std::move(*id)] = path_text(child);
        scan_folder_ids(child, depth + 1, found);
    }
}

base::Result<FileIndex> rebuild_file_index_walk(const fs::path& files) {
    // Held from reading the old index to writing the new one, so that an update made under the
    // same lock in between is not lost.
    PathLock lock(file_index_path(files));
    const FileIndex old = read_file_index(files);
    FileIndex rebuilt;
    scan_folder_ids(files, 0, rebuilt);
    for (const auto& [id, path] : old) {
        // The scan takes precedence over the old index. An old entry survives only if its id was
        // not found and its path still exists, which keeps folders lying deeper than the scan
        // reaches or outside `files`.
        if (!rebuilt.contains(id) && exists_following(fs::path(path))) rebuilt.emplace(id, path);
    }
    if (auto written = write_file_index(files, rebuilt); !written) return std::unexpected(std::move(written.error()));
    return rebuilt;
}

// Hands out one file per call and leaves the listing where it stopped, so calling again continues;
// an empty result means the end.
std::optional<BinFile> next_dir_entry(base::file_io::DirReader& listing) {
    while (auto entry = listing.next()) {
        if (!entry->described || entry->info.kind == file_read::FileKind::directory ||
            entry->info.kind == file_read::FileKind::link) {
            continue;
        }
        if (base::file_name::extension_of(entry->name) != "bin") continue;
        // The later of write and access time: a file written at 100 and read at 250 counts as used
        // at 250.
        const std::int64_t latest = std::max(entry->info.mtime_ns, entry->info.atime_ns);
        return BinFile{listing.folder() / entry->name, entry->info.size,
                       std::chrono::system_clock::time_point(std::chrono::nanoseconds(latest))};
    }
    return std::nullopt;
}

base::Result<FileIndex> rebuild_file_index(const storage::StorageEnv& env) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    return rebuild_file_index_walk(*files);
}

}  // namespace qn::files
