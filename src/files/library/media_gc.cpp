/*
 * Moves files that the live lists do not name into the trash, first from the media folder, then
 * from the proxy folder. media_gc builds a set from each list, reads the clock once and hands each
 * folder to media_gc_trash, which walks its top level and gives every candidate to move_to_trash.
 * Both passes add to the same MediaGcCounts. An error ends the run and is answered instead of the
 * counts, while files moved before it stay in the trash.
 */
#include "files/library/media_gc.h"

#include <system_error>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/file_index.h"
#include "files/media_library.h"
#include "files/trash.h"

namespace qn::files {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;

namespace {

// An entry of any kind counts, a subfolder too. A folder that cannot be opened counts as empty.
bool has_any_entry(const fs::path& folder) {
    auto reader = file_io::DirReader::open(folder);
    return reader && reader->next().has_value();
}

// A file modified exactly 86,400 seconds ago is old enough. A modification time in the future
// gives a negative age, so that file stays.
bool old_enough(const file_read::FileInfo& info, std::chrono::system_clock::time_point now) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(info.mtime_ns)));
    return now - modified >= kMediaGcAge;
}

// Moves one file into the trash (deletes it when the trash has the name)
// and records the moment, under the metadata's lock.
base::Result<void> move_to_trash(const fs::path& files, const fs::path& file, const std::string& name,
                                 std::chrono::system_clock::time_point now) {
    const fs::path trash = trash_dir(files);
    std::error_code ec;
    fs::create_directories(trash, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    // Held over the name check, the move and the record, so that no other holder of the lock can
    // take the name in between.
    TrashMetaLock lock(files);
    const bool taken = file_read::link_info(trash / name).has_value();
    if (int err = taken ? file_io::unlink_file(file) : file_io::rename_path(file, trash / name); err != 0) {
        return std::unexpected(base::os_error(err));
    }
    return trash_meta_record(files, name, now);
}

}  // namespace

base::Result<void> media_gc_trash(const fs::path& files, const fs::path& folder,
                                  const std::set<std::string, std::less<>>& live,
                                  std::chrono::system_clock::time_point now, std::uint32_t& count,
                                  MediaGcCounts& totals) {
    // A folder not made yet has nothing to collect; without this test, opening it would fail the
    // whole run.
    if (!file_read::path_info(folder)) return {};
    auto reader = file_io::DirReader::open(folder);
    if (!reader) return std::unexpected(base::os_error(reader.error()));
    while (auto entry = reader->next()) {
        const fs::path file = folder / entry->name;
        auto info = file_read::path_info(file);
        if (!info || info->kind == file_read::FileKind::directory) continue;
        if (!base::text::is_valid_utf8(entry->name) || live.contains(entry->name)) continue;
        // Read again right before the move, so that the age and the counted size are fresh. A file
        // that vanished since the first look lands in too_new.
        auto again = file_read::path_info(file);
        if (!again || !old_enough(*again, now)) {
            ++totals.too_new;
            continue;
        }
        if (auto moved = move_to_trash(files, file, entry->name, now); !moved) return moved;
        totals.bytes += again->size;
        ++count;
    }
    return {};
}

base::Result<MediaGcCounts> media_gc(const storage::StorageEnv& env, const MediaGcArgs& args) {
    auto files = files_path(env);
    if (!files) return std::unexpected(std::move(files.error()));
    const fs::path media = *files / kMediaFolder;
    // An unset `force` works like false. With an empty list every old file of the folder would
    // count as unreferenced.
    if (args.force != true && args.live_media.empty() && has_any_entry(media)) {
        return base::fail(std::string(kMediaGcGuardText));
    }
    const std::set<std::string, std::less<>> live_media(args.live_media.begin(), args.live_media.end());
    const std::set<std::string, std::less<>> live_proxies(args.live_proxies.begin(), args.live_proxies.end());
    const auto now = env.now();
    MediaGcCounts counts;
    if (auto done = media_gc_trash(*files, media, live_media, now, counts.media, counts); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // This pass has its own counter but shares the rest: one media file of 500 bytes and one proxy
    // of 200 give media 1, proxies 1, bytes 700.
    if (auto done = media_gc_trash(*files, *files / kProxiesFolder, live_proxies, now, counts.proxies, counts);
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    return counts;
}

}  // namespace qn::files
