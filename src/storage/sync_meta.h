#pragma once
// The save stamp: .sync-meta.json in a folder (the storage root or a mirror)
// tells when the main document there was last saved. The text is copied and
// compared as it is, never parsed: stamps of the form the saves write sort
// in time order as plain text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"

namespace qn::storage {

inline constexpr std::string_view kSyncMetaFileName = ".sync-meta.json";

// {"lastSavedAt":"…"} or {"lastSavedAt":null}, through atomic_write.
base::Result<void> write_sync_meta(const std::filesystem::path& folder, std::optional<std::string_view> stamp);
// The `lastSavedAt` text; none for a missing, unreadable, non-UTF-8 or
// invalid file, a missing or null member, or a member that is not a string.
std::optional<std::string> read_sync_meta(const std::filesystem::path& folder);

// `get_local_saved_at` (no arguments) — task. The storage root's stamp, or
// null without a root or a stamp. Never fails.
std::optional<std::string> get_local_saved_at(const StorageEnv& env);
std::optional<std::string> get_local_saved_at();

}  // namespace qn::storage
