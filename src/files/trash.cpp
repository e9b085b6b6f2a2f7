/*
 * Keeps the trash's metadata and deletes files that have outlived their retention. The metadata is
 * handled whole: a change reads the map, alters it and writes it back, so two overlapping changes
 * would lose one of them. The recording function leaves the lock to its caller, while the sweep
 * takes it itself. The sweep parts the entries into kept and expired and writes back just the kept
 * ones.
 */
#include "files/trash.h"

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/timefmt.h"
#include "files/file_index.h"

namespace qn::files {

namespace {

namespace fs = std::filesystem;

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path trash_dir(const fs::path& files) { return files / kTrashFolder; }

fs::path trash_meta_path(const fs::path& files) { return trash_dir(files) / kTrashMetaFile; }

TrashMeta trash_meta_read(const fs::path& files) { return read_string_map(trash_meta_path(files)); }

base::Result<void> trash_meta_write(const fs::path& files, const TrashMeta& meta) {
    return write_string_map(trash_meta_path(files), meta);
}

base::Result<void> trash_meta_record(const fs::path& files, const std::string& name,
                                     std::chrono::system_clock::time_point moment) {
    TrashMeta meta = trash_meta_read(files);
    // A name moved again overwrites its older moment, so its age counts from the latest move.
    meta[name] = base::timefmt::rfc3339_utc(moment);
    return trash_meta_write(files, meta);
}

std::int64_t age_in_days(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now) {
    // Both ends may lie centuries apart: the difference needs more than 64 bits of nanoseconds.
    __extension__ using Wide = __int128;
    const Wide difference = static_cast<Wide>(std::chrono::nanoseconds(now.time_since_epoch()).count()) -
                            static_cast<Wide>(std::chrono::nanoseconds(moment.time_since_epoch()).count());
    constexpr Wide kDay = static_cast<Wide>(86'400) * 1'000'000'000;
    return static_cast<std::int64_t>(difference / kDay);
}

base::Result<std::uint64_t> sweep_attachment_trash(const storage::StorageEnv& env, const SweepTrashArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    const fs::path trash = trash_dir(*files);
    // Tested before the write below, which would create the folder.
    if (!base::file_read::link_info(trash)) return std::uint64_t{0};
    // Taken before the read and held to the end; otherwise an entry recorded in between would be
    // lost by the write.
    TrashMetaLock lock(*files);
    const auto now = env.now();
    TrashMeta kept;
    std::uint64_t count = 0;
    for (const auto& [name, moment] : trash_meta_read(*files)) {
        auto when = base::timefmt::parse_rfc3339(moment);
        // A retention of 30 days keeps an entry 29 days and 23 hours old, whose age truncates to
        // 29.
        if (!when || age_in_days(*when, now) < args.retention_days) {
            kept.emplace(name, moment);
            continue;
        }
        // The name comes from a file on disk, and a separator or ".." in it could lead out of the
        // trash folder. Such an entry is dropped without a deletion or a count.
        if (is_plain_file_name(name)) {
            base::file_io::remove_file(trash / name);
            ++count;
        }
    }
    if (auto written = trash_meta_write(*files, kept); !written) return std::unexpected(std::move(written.error()));
    return count;
}

}  // namespace qn::files
