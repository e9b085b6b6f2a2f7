#pragma once
// Mirror folders: a second folder (typically one a synchronising service
// carries to another computer) laid out like the storage root: kestrix.json,
// the parts in doc/ when the document is split, and a save stamp. The caller
// decides whether to push or pull; these commands only copy.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"
#include "storage/sync.h"

namespace qn::storage {

// Copies into <to>/doc the parts that `index` names and <to>/doc lacks. Not
// a split index: nothing to do, no folder made. Errors: the folder's own
// text, "часть {name} не читается: {error}", or atomic_write's text.
base::Result<void> copy_split_parts(std::string_view index, const std::filesystem::path& from,
                                    const std::filesystem::path& to);

struct MirrorFolderArgs {
    std::string folder;
    static constexpr auto fields = std::tuple{field("folder", &MirrorFolderArgs::folder)};
};

// A folder holding a NUL is refused (base::nul_in_path_text) before anything
// else; get_mirror_saved_at answers null for it.
// `get_mirror_saved_at` {folder} — task. The mirror's stamp or null; never fails.
std::optional<std::string> get_mirror_saved_at(const MirrorFolderArgs& args);

// `push_mirror` {folder} — task. Parts first, then kestrix.json, then the
// storage root's stamp, so the mirror never names parts it lacks.
base::Result<void> push_mirror(const StorageEnv& env, const MirrorFolderArgs& args);

// `pull_mirror` {folder} — task. Parts first, then a conflict copy of a local
// kestrix.json that differs from the mirror's, then kestrix.json (whose
// fingerprint becomes the known one), then the mirror's stamp.
base::Result<void> pull_mirror(const StorageEnv& env, SyncState& state, const MirrorFolderArgs& args);

}  // namespace qn::storage
