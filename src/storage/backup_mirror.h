#pragma once
// A copy of one file or folder of the storage in a backup folder of the
// user's choice, under the same path relative to the storage root; paths
// outside the root go under "Вне хранилища" with their whole path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

inline constexpr std::string_view kOutsideStorageFolder = "Вне хранилища";
inline constexpr std::string_view kNoBackupFolderText = "резервная папка не задана";
inline constexpr std::string_view kNothingToMirrorText = "у этого пути нечего зеркалить";

// Where `src` goes inside a backup folder: its path below `root` (names
// compared ignoring case), else "Вне хранилища" followed by its names. A
// ".." step anywhere, or no name at all, is refused: a copy must never land
// outside the backup folder.
base::Result<std::filesystem::path> backup_relative_path(std::string_view root, std::string_view src);

// `backup_mirror` {destRoot, src}: the copy's full path, or null when the
// copy could not be made (missing source, unwritable destination). Either
// path holding a NUL is refused (base::nul_in_path_text) before anything else.
struct BackupMirrorArgs {
    std::string dest_root;
    std::string src;
    static constexpr auto fields = std::tuple{field("destRoot", &BackupMirrorArgs::dest_root),
                                              field("src", &BackupMirrorArgs::src)};
};
base::Result<std::optional<std::string>> backup_mirror(const StorageEnv& env, const BackupMirrorArgs& args);
base::Result<std::optional<std::string>> backup_mirror(const BackupMirrorArgs& args);

}  // namespace qn::storage
