#pragma once
// Timestamped copies of the main document in a folder the user chose,
// usually on another disk, cleaned up by calendar age.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

inline constexpr std::string_view kExternalBackupsFolder = "QNZoverira-backups";
// Written by an older version; only listed.
inline constexpr std::string_view kOlderExternalBackupsFolder = "QNManager-backups";

// The day number of a stamp "Y-M-D[_...]": the first three "-" pieces before
// the first "_" as decimal integers, month 1..12 and day 1..31 (not checked
// against the month, so February 31 is early March). None otherwise.
std::optional<std::int64_t> parse_backup_stamp(std::string_view stamp);

// `write_external_backup` {path, json, keepDays}: writes
// <path>/QNZoverira-backups/kestrix-STAMP.json (local "%Y-%m-%d_%H%M") and
// deletes the backups there dated more than max(keepDays, 1) calendar days
// before today. Answers the file name. A path holding a NUL is refused
// (base::nul_in_path_text) before anything else; the listing answers [] for it.
struct WriteExternalBackupArgs {
    std::string path;
    std::string json;
    std::int64_t keep_days = 0;
    static constexpr auto fields = std::tuple{field("path", &WriteExternalBackupArgs::path),
                                              field("json", &WriteExternalBackupArgs::json),
                                              field("keepDays", &WriteExternalBackupArgs::keep_days)};
};
base::Result<std::string> write_external_backup(const StorageEnv& env, const WriteExternalBackupArgs& args);
base::Result<std::string> write_external_backup(const WriteExternalBackupArgs& args);

// `list_external_backups` {path}: the kestrix-*.json names of both backup
// folders, each once, newest (greatest) first. Never fails.
struct ListExternalBackupsArgs {
    std::string path;
    static constexpr auto fields = std::tuple{field("path", &ListExternalBackupsArgs::path)};
};
std::vector<std::string> list_external_backups(const ListExternalBackupsArgs& args);

}  // namespace qn::storage
