/*
 * Adds up file sizes from metadata, either for single paths or for whole folder trees. Both entry
 * points look up each given path with links followed; folders are then handed to weigh_tree, which
 * adds into the caller's counters as it recurses. Paths that do not fit are recorded in the answer
 * instead of failing the call.
 */
#include "files/exports/weigh.h"

#include "base/file_io.h"
#include "base/file_read.h"
#include "files/path_args.h"

namespace qn::files {

namespace {

namespace file_read = base::file_read;
using file_read::FileKind;

std::optional<file_read::FileInfo> followed(const std::string& path) {
    if (holds_nul(path)) return std::nullopt;
    auto info = file_read::path_info(path);
    if (!info) return std::nullopt;
    return *info;
}

}  // namespace

FilesWeight files_weigh(const FilesWeighArgs& args) {
    FilesWeight out;
    for (const auto& path : args.paths) {
        auto info = followed(path);
        if (info && info->kind != FileKind::directory) {
            out.sizes.emplace_back(info->size);
            out.bytes += info->size;
        } else {
            // Keeps `sizes` parallel to `paths`, so callers can match by index: a 10-byte file, a
            // folder and a 5-byte file give 10, null, 5 and a sum of 15.
            out.sizes.emplace_back(std::nullopt);
        }
    }
    return out;
}

TreeWeight export_weigh(const ExportWeighArgs& args) {
    TreeWeight out;
    for (const auto& dir : args.dirs) {
        auto info = followed(dir);
        if (info && info->kind == FileKind::directory) {
            weigh_tree(dir, out.files, out.bytes);
        } else {
            // A path that names a file lands here too.
            out.missing.push_back(dir);
        }
    }
    return out;
}

// The counters are added to, not reset, so several trees can share them.
void weigh_tree(const std::filesystem::path& folder, std::uint64_t& files, std::uint64_t& bytes) {
    auto reader = base::file_io::DirReader::open(folder);
    if (!reader) return;
    std::vector<std::filesystem::path> folders;
    while (auto entry = reader->next()) {
        if (!entry->described || entry->info.kind == FileKind::link) continue;
        if (entry->info.kind == FileKind::directory) {
            folders.push_back(folder / entry->name);
            continue;
        }
        ++files;
        bytes += entry->info.size;
    }
    reader->close();
    for (const auto& sub : folders) weigh_tree(sub, files, bytes);
}

}  // namespace qn::files
