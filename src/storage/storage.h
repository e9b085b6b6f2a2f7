#pragma once
// The storage root: the folder the user chose for all stored data, recorded
// in config.json of the settings folder. There is no cached copy: every
// operation reads the file again, so a newly recorded root is in force for
// the very next command.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kNoRootText = "storage root not set";
// Followed by the refused path.
inline constexpr std::string_view kRelativeRootText = "папка хранилища должна быть задана полным путём: ";

// config.json in the settings folder, which is created when missing.
// "unknown path" when the settings folder is unknown.
base::Result<std::filesystem::path> app_config_path(const StorageEnv& env);

// The root recorded in config.json text: an object whose `storage_root` is a
// string or null (other members skipped), or an array of exactly that one
// value. Anything else, also a repeated member, reads as none.
std::optional<std::string> parse_app_config(std::string_view text);
// {"storage_root": root} with two blanks of indentation, no final newline.
std::string app_config_text(std::string_view root);

// Never fails: every problem reads as none.
std::optional<std::string> read_storage_root(const StorageEnv& env);
std::optional<std::string> read_storage_root();
// Replaces config.json whole, so that a torn write cannot look like a fresh install.
base::Result<void> save_storage_root(const StorageEnv& env, std::string_view root);

// Refuses a root that is not an absolute path (kRelativeRootText), or that
// holds a NUL (base::nul_in_path_text).
base::Result<void> refuse_storage_root(const std::filesystem::path& root);

// Refuses what refuse_storage_root refuses, before anything is created; then
// creates backups/ and files/_media/ (and the root itself), checks that a
// file can be written there, creates files/_index.json as "{}" when it is
// missing, and sweeps stale temporary files. Errors of the folders and the
// probe go through storage_io_error ("storage:denied" for a lack of rights);
// that of the index is atomic_write's own.
base::Result<void> prepare_storage_root(const std::filesystem::path& root);

// Removes the temporary files that killed earlier runs left in the root and
// in the folders its documents are saved to (base/temp_files.h), once per
// run. The start does it for the recorded root, off the main thread.
void sweep_stale_temps(const std::filesystem::path& root);
void sweep_stale_temps(const StorageEnv& env);

// Opens the recorded root to the asset protocol; "storage root not set" when
// none is recorded. A refusal of the protocol is dropped.
base::Result<void> allow_storage_root_scope(const StorageEnv& env);
base::Result<void> allow_storage_root_scope();

// ---- Commands ----------------------------------------------------------

// `init_storage_root` {path} — task. Prepares the folder on the blocking
// pool, logs "storage.pick" with result=ok/denied/fail, records the path and
// opens it to the asset protocol. `done` is called exactly once, from the
// blocking pool (or at once when the pool refuses the work).
struct InitStorageRootArgs {
    std::string path;
    static constexpr auto fields = std::tuple{field("path", &InitStorageRootArgs::path)};
};
void init_storage_root(const StorageEnv& env, InitStorageRootArgs args,
                       std::function<void(base::Result<void>)> done);
void init_storage_root(InitStorageRootArgs args, std::function<void(base::Result<void>)> done);

// `get_storage_root` (no arguments) — task. The recorded root or null.
std::optional<std::string> get_storage_root(const StorageEnv& env);
std::optional<std::string> get_storage_root();

}  // namespace qn::storage
