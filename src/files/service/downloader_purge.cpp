/*
 * Deletes leftover download files, first in the tools folder and then the one log, and counts
 * those it really removed. After each step the folder itself goes if nothing is left in it. A file
 * that cannot be removed is simply not counted, and it keeps its folder in place.
 */
#include "files/service/downloader_purge.h"

#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/file_read.h"
#include "files/file_index.h"

namespace qn::files {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;

namespace {

// 1 when `path` was a file and is gone now.
std::uint32_t remove_file_counted(const fs::path& path) {
    if (file_read::path_kind(path) != file_read::FileKind::regular) return 0;
    return file_io::unlink_file(path) == 0 ? 1 : 0;
}

void remove_when_empty(const fs::path& folder) {
    auto reader = file_io::DirReader::open(folder);
    // A listing that fails also yields no entry, so failure() tells it from an empty folder; in
    // doubt the folder stays.
    if (!reader || reader->next() || reader->failure() != 0) return;
    reader->close();
    std::error_code ignored;
    // Removes only an empty directory, so a file created since the check makes this fail
    // harmlessly.
    fs::remove(folder, ignored);
}

}  // namespace

base::Result<std::uint32_t> purge_downloader_leftovers(const storage::StorageEnv& env) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    std::uint32_t count = 0;
    const fs::path tools = *files / kToolsFolder;
    if (file_read::path_kind(tools) == file_read::FileKind::directory) {
        if (auto reader = file_io::DirReader::open(tools)) {
            while (auto entry = reader->next()) count += remove_file_counted(tools / entry->name);
        }
        remove_when_empty(tools);
    }
    const fs::path logs = *files / kLogsFolder;
    count += remove_file_counted(logs / kDownloadsLog);
    if (file_read::path_kind(logs) == file_read::FileKind::directory) remove_when_empty(logs);
    return count;
}

}  // namespace qn::files
