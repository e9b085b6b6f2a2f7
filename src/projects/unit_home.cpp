/*
 * Reads and writes the work file of a task's home folder and decides which of several possible
 * files counts. A read looks the file up, loads it in pieces with progress reports and parses the
 * bytes into entries; in bind mode the manifest stamps of two files are compared to choose between
 * them. A write runs under the folder's lock in a fixed order: back up the older files, write the
 * target, then rewrite the older files from what was written. The backup folder on disk is the
 * only memory of whether that first write has happened, so the backup must be complete before it
 * gets its final name.
 */
#include "projects/unit_home.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "files/path_args.h"
#include "files/path_lock.h"
#include "projects/folder_steps.h"
#include "projects/work_zip.h"
#include "storage/atomic.h"

namespace qn::projects {

namespace {

namespace file_io = base::file_io;
namespace file_read = base::file_read;

// The plain file the lookup picks in place of `file`; none when the lookup finds nothing or lands
// on `file` itself, so a result means two different paths are in play.
std::optional<fs::path> other_unit_home(const fs::path& root, const fs::path& file) {
    auto found = unit_file_for_read(root, file);
    if (!found || !is_plain_file(*found) || *found == file) return std::nullopt;
    return found;
}

// The paths are compared as text, not by what they point to on disk.
bool legacy_beside(const fs::path& file, const fs::path& other) { return is_legacy_ext(file) && file != other; }

std::optional<ManifestStamp> stamp_of(const Entries& entries) {
    auto manifest = entries.find(std::string(kManifestEntry));
    if (manifest == entries.end()) return std::nullopt;
    return manifest_stamp(manifest->second);
}

// The stamp of a JSON-form file; a file in the ZIP form gives none.
std::optional<ManifestStamp> json_file_stamp(const fs::path& path) {
    auto bytes = file_io::read_all(path);
    if (!bytes) return std::nullopt;
    auto entries = parse_json_work_file(*bytes);
    if (!entries) return std::nullopt;
    return stamp_of(*entries);
}

// Reads until a read returns 0 bytes instead of trusting the reported size, so a file that grows
// or shrinks meanwhile is still read to its real end. With full reads, a file of 2,500,000 bytes
// arrives as 1,048,576, 1,048,576 and 402,848 bytes, then 0, with reports at 0, 1,048,576,
// 2,097,152 and 2,500,000.
base::Result<std::string> read_in_pieces(const fs::path& path, const ReadProgress& progress) {
    auto fd = file_read::open_read(path);
    if (!fd) return base::fail("файл задачи не читается: " + base::os_error(fd.error()).message);
    auto info = file_read::info(*fd);
    // The size only serves the reservation and the progress reports, so failing to get it is no
    // error: the total is then reported as 0.
    const std::uint64_t total = info ? info->size : 0;
    file_read::advise_sequential(*fd);
    std::string bytes;
    // Room for the last read, which finds the end, so the text never moves.
    bytes.reserve(static_cast<std::size_t>(total) + kUnitReadChunk);
    progress(0, total);
    std::size_t done = 0;
    for (;;) {
        std::expected<std::size_t, int> n = 0;
        // Grown without zero-filling: the read fills the piece.
        bytes.resize_and_overwrite(done + kUnitReadChunk, [&](char* data, std::size_t) {
            n = file_read::read_some(*fd, std::span(reinterpret_cast<std::uint8_t*>(data + done), kUnitReadChunk));
            // The returned length becomes the string's size, so a short read leaves no unread tail
            // and the last read of 0 bytes trims the text to exactly `done`. A failed read counts
            // as 0 here and is reported just below.
            return done + n.value_or(0);
        });
        if (!n) return base::fail("файл задачи не читается: " + base::os_error(n.error()).message);
        if (*n == 0) break;
        done += *n;
        progress(done, total);
    }
    return bytes;
}

// The regular files of `root` the first write keeps a copy of: the older
// default file and the ".qnproject" files, by path, then the target.
std::vector<fs::path> backup_candidates(const fs::path& root, const fs::path& target) {
    std::vector<fs::path> out;
    // A folder that cannot be listed adds no candidates and is no failure; the target may still be
    // added below.
    if (auto listing = file_io::DirReader::open(root)) {
        while (auto entry = listing->next()) {
            if (!entry->described) continue;
            const fs::path name(entry->name);
            const bool older = base::text::lowercase_ascii(entry->name) == kProjectWorkFile || is_legacy_ext(name);
            if (!older) continue;
            // The kind is taken from what the name leads to, so a link to a regular file is backed
            // up too, while a folder with a matching name is not.
            auto followed = listing->follow(entry->name);
            if (followed && followed->kind == file_read::FileKind::regular) out.push_back(root / name);
        }
    }
    std::sort(out.begin(), out.end());
    // The target may already be in the list under its older name, and a second entry would copy
    // the same file twice.
    if (is_plain_file(target) && std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
    return out;
}

// The copy must be on disk before the originals are rewritten.
int sync_copy(const fs::path& path) {
    auto fd = file_read::open_read(path);
    if (!fd) return fd.error();
    return file_io::sync(*fd);
}

base::Result<void> copy_into_staging(const std::vector<fs::path>& candidates, const fs::path& staging,
                                     const CopyFile& copy) {
    for (const fs::path& candidate : candidates) {
        const std::string name = candidate.filename().native();
        // A path ending in a separator has no file name, and `staging / name` would then be the
        // staging folder itself.
        if (name.empty()) continue;
        auto info = file_read::path_info(candidate);
        if (!info) return std::unexpected(base::os_error(info.error()));
        // Only for messages: the copy keeps the raw name, which need not be valid UTF-8.
        const std::string shown = base::text::to_valid_utf8(name);
        auto copied = copy(candidate, staging / name);
        int err = copied ? sync_copy(staging / name) : copied.error();
        if (err != 0) return base::fail(fmt::format("копия «{}» не сделалась: {}", shown, base::os_error(err).message));
        // The size was taken before the copy, so this catches a short copy as well as a file whose
        // size changed in between.
        if (*copied != info->size) {
            return base::fail(fmt::format("копия «{}» неполная: {} из {} байт", shown, *copied, info->size));
        }
    }
    return {};
}

// The one-time copy of the folder's older files into ".qn/backup", staged
// beside it so that a half-made copy never counts as made.
base::Result<void> make_safety_copy(const fs::path& root, const fs::path& target, const CopyFile& copy) {
    const std::vector<fs::path> candidates = backup_candidates(root, target);
    const fs::path service = root / kServiceFolder;
    std::error_code ec;
    // A leading dot hides the folder on this system: nothing else to mark.
    fs::create_directories(service, ec);
    if (ec) return base::fail("служебная папка не заводится: " + base::os_error(ec.value()).message);
    const fs::path staging = service / kBackupStaging;
    // An interrupted earlier run can leave a staging folder behind; its files must not end up in
    // this backup.
    remove_tree_quietly(staging);
    fs::create_directory(staging, ec);
    if (ec) return base::fail("папка копий не заводится: " + base::os_error(ec.value()).message);
    if (auto copied = copy_into_staging(candidates, staging, copy); !copied) {
        remove_tree_quietly(staging);
        return copied;
    }
    // The rename comes last because the final name marks the backup as made. It refuses to replace
    // an existing entry, so an earlier backup is not overwritten.
    if (const int err = file_io::rename_no_replace(staging, service / kBackupFolder); err != 0) {
        remove_tree_quietly(staging);
        return base::fail("папка копий не встала на место: " + base::os_error(err).message);
    }
    file_io::sync_folder(service);
    return {};
}

// An empty backup folder counts as well, so a home that had no older files is not treated as new
// on its next write.
bool backup_made(const fs::path& root) {
    auto info = file_read::link_info(root / kServiceFolder / kBackupFolder);
    return info && info->kind == file_read::FileKind::directory;
}

// The first write brings the older files up to date with what was written.
base::Result<void> refresh_older_files(const fs::path& root, const fs::path& file, const fs::path& target,
                                       const Entries& written) {
    const fs::path project = root / kProjectWorkFile;
    // When the project file is the target it has just been written, so it is skipped. A missing
    // older file is not created.
    if (is_plain_file(project) && project != target) {
        if (auto stored = storage::atomic_write(project, json_work_file_text(written)); !stored) return stored;
    }
    if (is_legacy_ext(file) && is_plain_file(file)) return write_work_file(file, written);
    return {};
}

// In bind mode a ".qnproject" of another task than the work file beside it
// is written alone. None: go on with the plain write.
std::optional<base::Result<std::string>> bound_write(const fs::path& root, const fs::path& file,
                                                     const Entries& entries) {
    auto other = other_unit_home(root, file);
    if (!other || !legacy_beside(file, *other) || !is_plain_file(file)) return std::nullopt;
    auto mine = json_file_stamp(*other);
    auto theirs = container_stamp(file);
    // Without both stamps there is no proof of two tasks, and equal ids mean the same one; either
    // way the plain write goes on. With ids "a" and "b" only `file` is written and the work file
    // beside it keeps its content.
    if (!mine || !theirs || mine->id == theirs->id) return std::nullopt;
    if (auto written = write_work_file(file, entries); !written) return std::unexpected(std::move(written.error()));
    return path_text(file);
}

std::expected<std::uint64_t, int> system_copy(const fs::path& from, const fs::path& to) {
    return file_io::copy_file(from, to);
}

}  // namespace

std::optional<ManifestStamp> manifest_stamp(std::string_view manifest_text) {
    auto value = base::json::parse(manifest_text);
    if (!value || !value->is_object()) return std::nullopt;
    auto id = value->find("id");
    if (id == value->end() || !id->is_string()) return std::nullopt;
    ManifestStamp out{id->get<std::string>(), {}};
    // A missing or non-string time does not spoil the stamp: {"id": "a", "savedAt": 5} gives id
    // "a" and an empty time, which sorts before any other.
    if (auto saved = value->find("savedAt"); saved != value->end() && saved->is_string()) {
        out.saved_at = saved->get<std::string>();
    }
    return out;
}

std::optional<ManifestStamp> container_stamp(const fs::path& path) {
    auto bytes = file_io::read_all(path);
    if (!bytes) return std::nullopt;
    auto text = zip_entry_text(std::move(*bytes), kManifestEntry);
    if (!text) return std::nullopt;
    return manifest_stamp(*text);
}

bool is_legacy_ext(const fs::path& path) {
    auto extension = file_extension(path);
    return extension && base::text::lowercase_ascii(*extension) == "qnproject";
}

base::Result<Entries> read_unit_home(const fs::path& root, const fs::path& file, const ReadProgress& progress) {
    auto path = unit_file_for_read(root, file);
    // The message names the file asked for, since the lookup gave no path to name.
    if (!path) return base::fail("файла задачи нет: " + path_text(file));
    auto bytes = read_in_pieces(*path, progress);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return work_file_entries(std::move(*bytes), false, *path);
}

base::Result<Entries> read_bound_unit_home(const fs::path& root, const fs::path& file, const ReadProgress& progress) {
    auto other = other_unit_home(root, file);
    if (!other || !legacy_beside(file, *other) || !is_plain_file(file)) return read_unit_home(root, file, progress);
    auto found = read_unit_home(root, file, progress);
    if (!found) return found;
    auto mine = stamp_of(*found);
    if (!mine) return found;
    auto theirs = container_stamp(file);
    if (!theirs) return found;
    // Times are compared as text, so the order is right only while both are written in one format.
    // Equal times keep the work file already read; for the same id, "2024-05-02" in `file` beats
    // "2024-05-01" in the work file.
    if (mine->id == theirs->id && theirs->saved_at <= mine->saved_at) return found;
    return read_work_file(file);
}

base::Result<std::string> write_unit_home(const fs::path& root, const fs::path& file, Entries entries, bool bind,
                                          const CopyFile& copy) {
    files::PathLock lock(root);
    if (bind) {
        // A bound write ends the call, failed or not: no safety copy is made and no older file is
        // refreshed.
        if (auto bound = bound_write(root, file, entries)) return std::move(*bound);
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return base::fail("папка задачи не заводится: " + base::os_error(ec.value()).message);
    const fs::path target = unit_file_for_write(root, file);
    // Asked before the safety copy, which makes the backup folder, and kept because the refresh
    // after the write needs the same answer.
    const bool first = !backup_made(root);
    if (first) {
        if (auto copied = make_safety_copy(root, target, copy); !copied) return std::unexpected(std::move(copied.error()));
    }
    std::optional<fs::path> carry;
    // The project file is passed along only while the target does not exist yet; once there is a
    // target, nothing is carried over.
    if (const fs::path project = root / kProjectWorkFile; !is_plain_file(target) && is_plain_file(project)) {
        carry = project;
    }
    auto written = write_json_work_file(target, std::move(entries), carry);
    if (!written) return std::unexpected(std::move(written.error()));
    // The refresh follows the successful write and uses the entries it returned, so a failed write
    // leaves the older files as they were.
    if (first) {
        if (auto refreshed = refresh_older_files(root, file, target, *written); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    return path_text(unit_file_for_write(root, file));
}

base::Result<Entries> unit_home_read(const UnitHomeReadArgs& args, const files::Emitter& emit) {
    auto root = files::path_argument(args.root);
    auto file = files::path_argument(args.file);
    if (!root || !file) return base::fail("файла задачи нет: " + base::text::to_valid_utf8(args.file));
    // The callback holds references to `emit` and `args`, which is enough because the reads below
    // use it only during this call.
    ReadProgress progress = [&](std::uint64_t done, std::uint64_t total) {
        files::emit_job_progress(emit, kUnitReadEvent, args.job, done, total);
    };
    if (args.bind.value_or(false)) return read_bound_unit_home(*root, *file, progress);
    return read_unit_home(*root, *file, progress);
}

base::Result<std::string> unit_home_write(const UnitHomeWriteArgs& args) {
    auto root = files::path_argument(args.root);
    if (!root) return base::fail("папка задачи не заводится: " + root.error().message);
    auto file = files::path_argument(args.file);
    if (!file) return std::unexpected(std::move(file.error()));
    return write_unit_home(*root, *file, args.entries, args.bind.value_or(false), system_copy);
}

}  // namespace qn::projects
