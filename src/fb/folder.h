#pragma once
// The received-files folder: which folder is in force, what the interface is
// told about it, whether a received item's files are still those that were
// downloaded, and the commands that choose the folder and start moving the
// received items into it (the move itself: folder_move.h).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"
#include "fb/store/prefs.h"
#include "fb/store/registry.h"

namespace qn::fb {

inline constexpr std::string_view kFolderMoving = "folder:moving";
inline constexpr std::string_view kFolderBad = "folder:bad";
inline constexpr std::string_view kFolderReadonly = "folder:readonly";
inline constexpr std::string_view kProbePrefix = ".qn-probe-";

// The store folder and the received-files folder in force.
struct StorePaths {
    std::filesystem::path store;
    std::filesystem::path files;
};

// "files" in the store folder.
std::filesystem::path default_files_dir(const std::filesystem::path& store);
// `files_dir` exactly as stored when it holds more than white space, else
// the default folder. Neither makes nor checks the folder.
StorePaths review_files_dir(const std::filesystem::path& store, const Prefs& prefs);
// The same with the preferences loaded (defaults when they cannot be read).
StorePaths review_files_dir(const std::filesystem::path& store);

bool inside_default_files_dir(const std::filesystem::path& path, const std::filesystem::path& store);

// One step over the items in key order: the first key after `after` (from
// the first key when none) whose item is "ok", has a `dir` and whose `dir`
// does not lie inside `folder`; none at the end.
std::optional<std::string> next_item_outside_dir(const std::map<std::string, RegEntry>& items,
                                                 const std::optional<std::string>& after,
                                                 const std::filesystem::path& folder);
// Every such key, in key order.
std::vector<std::string> items_outside_dir(const Registry& registry, const std::filesystem::path& folder);

// Hexadecimal digests equal without regard to letter case.
bool same_sha256_text(std::string_view a, std::string_view b);

// 0: every file is a regular file (links followed) of its recorded size
// and, with `deep`, of its recorded SHA-256 where one is recorded (an item
// without files too); 1: one is not; 2: the item is "gone" (the disk is not
// looked at). Stops at the first file that fails; never fails itself.
std::uint8_t item_files_unchanged(const RegEntry& item, bool deep);

// The answer of fb_folder: {default, default_path, elsewhere, moving, path}.
// Reads without the lock; unreadable files count as empty.
base::json::Value review_folder_info(const std::filesystem::path& store);

// Writes the two bytes "ok" into ".qn-probe-<pid>" in `folder`, created
// exclusively (a link of that name is never written through), and deletes
// it. A probe file of an earlier process of the same id is replaced.
// "folder:bad" when the name is taken by anything but a regular file,
// "folder:readonly" when it cannot be written.
FbResult<void> probe_folder(const std::filesystem::path& folder, std::uint32_t pid);

// fb_folder.
FbResult<base::json::Value> folder_reply(const FbState* state);
// fb_folder_set: null, absent or blank goes back to the default folder; any
// other text, trimmed, must be absolute and become a folder that takes the
// probe. Refused while a move is recorded.
FbResult<base::json::Value> folder_set_reply(const FbState* state, const std::optional<std::string>& path);
// fb_folder_move: records a move of every item outside the folder in force
// and starts the move thread; with a move recorded, starts it again. {items}.
FbResult<base::json::Value> folder_move_reply(FbState* state);

}  // namespace qn::fb
