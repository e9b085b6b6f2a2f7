#pragma once
// The files area, <storage root>/files, and its object-folder index.
//
// Objects of the main document own folders there (nested or not, or any
// folder the user pointed at). Each object folder carries a `.folder-id`
// marker with the object's id; `_index.json` maps ids to folder paths and is
// a cache of the markers that `rebuild_file_index_walk` can always recover.
// Nothing here keeps state between calls; updates of the index take the
// index's PathLock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fields.h"
#include "base/file_io.h"
#include "files/string_map_file.h"
#include "storage/env.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kFilesFolder = "files";
inline constexpr std::string_view kIndexFile = "_index.json";
inline constexpr std::string_view kMarkerFile = ".folder-id";
// Markers are read down to this many levels below the files area.
inline constexpr int kMarkerDepth = 13;
inline constexpr std::string_view kFolderMissingText = "папка объекта не найдена";

// Object id -> folder path text (invalid UTF-8 in a path repaired to U+FFFD).
using FileIndex = StringMap;

// The storage root as recorded and the files area below it.
struct FilesArea {
    std::string root;
    fs::path files;
};

// Reads the root ("storage root not set" when none) and creates the files
// area with its missing parents (the system's text when that fails).
base::Result<FilesArea> files_area(const storage::StorageEnv& env);
base::Result<fs::path> files_dir(const storage::StorageEnv& env);
// The recorded storage root, and the files area's path below it:
// "storage root not set" when none; nothing is created.
base::Result<fs::path> storage_root_path(const storage::StorageEnv& env);
base::Result<fs::path> files_path(const storage::StorageEnv& env);

FileIndex read_file_index(const fs::path& files);
base::Result<void> write_file_index(const fs::path& files, const FileIndex& index);
// The index file, for PathLock.
fs::path file_index_path(const fs::path& files);

// The recorded folder of the id when something exists there and is a folder
// (links followed); none otherwise.
std::optional<fs::path> find_object_folder(const fs::path& files, std::string_view object_id);

// `name` when nothing exists under it in `folder` (links followed: a dangling
// link counts as free), else "name (2)", "name (3)" … after the whole name.
std::string free_name_in_dir(const fs::path& folder, std::string_view name);

// The marker's id: its whole content trimmed of Unicode white space; none
// when it cannot be read or is not UTF-8.
std::optional<std::string> read_folder_marker(const fs::path& folder);

// The marker walk: every folder below `folder` (links followed) down to
// kMarkerDepth levels; a marker's id maps to its folder, the last found wins.
void scan_folder_ids(const fs::path& folder, int depth, FileIndex& found);

// Rebuilds the index from the markers, keeps old entries whose ids were not
// found while something still exists at their paths, writes and answers it.
base::Result<FileIndex> rebuild_file_index_walk(const fs::path& files);

// A ".bin" file of a listing, for trimming caches by age.
struct BinFile {
    fs::path path;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point time;  // the later of last write and last access
};

// Advances `listing` to its next regular file whose extension is exactly
// "bin" (a.tar.bin counts, a.BIN and .bin do not); folders and links are
// skipped, and size and times are the listing's own. None at the end or on
// a failure, and from then on.
std::optional<BinFile> next_dir_entry(base::file_io::DirReader& listing);

// `rebuild_file_index` — task. The new index as an object {id: path}.
base::Result<FileIndex> rebuild_file_index(const storage::StorageEnv& env);

}  // namespace qn::files
