#pragma once
// The trash of the files area: `_trash` holds files the program no longer
// needs (attachment blobs without references, unused media) under their own
// names, and `_meta.json` records when each was moved there. The sweep
// deletes what has lain there long enough.
//
// Movers and the sweep serialise on the metadata's PathLock (trash_meta_lock):
// a mover holds it from its rename into `_trash` until its entry is written.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "files/path_lock.h"
#include "files/string_map_file.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kTrashFolder = "_trash";
inline constexpr std::string_view kTrashMetaFile = "_meta.json";

// File name in `_trash` -> RFC 3339 moment of the move.
using TrashMeta = StringMap;

std::filesystem::path trash_dir(const std::filesystem::path& files);
std::filesystem::path trash_meta_path(const std::filesystem::path& files);

TrashMeta trash_meta_read(const std::filesystem::path& files);
// Creates `_trash` when missing; the error is atomic_write's text.
base::Result<void> trash_meta_write(const std::filesystem::path& files, const TrashMeta& meta);

// The lock every read-modify-write of `_meta.json` holds.
class TrashMetaLock {
public:
    explicit TrashMetaLock(const std::filesystem::path& files) : lock_(trash_meta_path(files)) {}

private:
    PathLock lock_;
};

// Sets the entry of `name` to `moment` in UTC ("…+00:00"). The caller holds
// the TrashMetaLock and has just moved the file into `_trash`.
base::Result<void> trash_meta_record(const std::filesystem::path& files, const std::string& name,
                                     std::chrono::system_clock::time_point moment);

// The whole days from `moment` to `now`, truncated toward zero (negative for
// a moment more than a day ahead).
std::int64_t age_in_days(std::chrono::system_clock::time_point moment, std::chrono::system_clock::time_point now);

struct SweepTrashArgs {
    std::int64_t retention_days = 0;
    static constexpr auto fields = std::tuple{base::field("retentionDays", &SweepTrashArgs::retention_days)};
};

// `sweep_attachment_trash` — task. Deletes the files whose entries are at
// least `retentionDays` whole days old (entries that are no RFC 3339 moment
// stay for ever) and answers how many expired entries named a plain file
// name. Without `_trash` it answers 0 and writes nothing.
base::Result<std::uint64_t> sweep_attachment_trash(const storage::StorageEnv& env, const SweepTrashArgs& args);

}  // namespace qn::files
