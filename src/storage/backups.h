#pragma once
// The backups/ folder of the storage root: one snapshot of the main document
// per local day, plus the conflict and unreadable copies the document guards
// leave there. Files are told apart and pruned by their names alone, never by
// file times.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

inline constexpr std::string_view kBackupsFolderName = "backups";
inline constexpr std::size_t kKeepDailySnapshots = 7;
inline constexpr std::size_t kKeepConflictCopies = 20;
inline constexpr std::size_t kKeepUnreadableCopies = 10;

// Name tests, exact byte comparisons on the name as text.
bool is_daily_snapshot_name(std::string_view name);  // DDDD-DD-DD.json, digits not checked as a date
bool is_conflict_copy_name(std::string_view name);   // conflict-*.json
bool is_unreadable_copy_name(std::string_view name); // unreadable-*.json
// The name with every trailing ".json" removed.
std::string backup_date_of(std::string_view name);

// Tasks in a backup text: the length of the top-level `tasks` array (also in
// the one-element array form); 0 for anything that is not such a record.
std::uint64_t count_backup_tasks(std::string_view text);

// Deletes the oldest by name of the entries that pass `test`, keeping `keep`.
// Unlistable folders and failed deletes are passed over.
void prune_backups_by_name(const std::filesystem::path& folder, bool (*test)(std::string_view), std::size_t keep);

struct BackupItem {
    std::string filename;
    std::string date;
    std::uint64_t tasks = 0;
    static constexpr auto fields = std::tuple{field("filename", &BackupItem::filename),
                                              field("date", &BackupItem::date), field("tasks", &BackupItem::tasks)};
    bool operator==(const BackupItem&) const = default;
};

// One item per readable "*.json" entry of `folder`, sorted by date (stable).
// Task counts of unchanged files (same size and time) come from a
// process-wide cache.
base::Result<std::vector<BackupItem>> scan_backups(const std::filesystem::path& folder);

// ---- Commands (all task commands) ---------------------------------------

// `write_daily_snapshot` {json}: true when today's (local date) snapshot was
// written now, false when a file of that name was there already. Only a
// written snapshot prunes the folder.
struct WriteDailySnapshotArgs {
    std::string json;
    static constexpr auto fields = std::tuple{field("json", &WriteDailySnapshotArgs::json)};
};
base::Result<bool> write_daily_snapshot(const StorageEnv& env, const WriteDailySnapshotArgs& args);
base::Result<bool> write_daily_snapshot(const WriteDailySnapshotArgs& args);

// `list_backups`: every JSON file of backups/ with its task count; [] when
// the folder is missing.
base::Result<std::vector<BackupItem>> list_backups(const StorageEnv& env);
base::Result<std::vector<BackupItem>> list_backups();

// `read_backup` {filename}: the file's text. A name holding "/", "\", "..",
// ":" or a NUL is refused before anything else.
struct ReadBackupArgs {
    std::string filename;
    static constexpr auto fields = std::tuple{field("filename", &ReadBackupArgs::filename)};
};
inline constexpr std::string_view kBadSnapshotNameText = "имя снимка недопустимо";
base::Result<std::string> read_backup(const StorageEnv& env, const ReadBackupArgs& args);
base::Result<std::string> read_backup(const ReadBackupArgs& args);

}  // namespace qn::storage
