#pragma once
// The object folder commands: create an object's folder (in the files area or
// inside its parent object's folder), ask for its path, rename it, move it
// under another object and bind an object to any folder the user chose. Each
// leaves the folder's marker and the index consistent with its answer.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "files/file_index.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kParentMissingText =
    "родительская папка не найдена — сначала создайте/восстановите её";

// The byte budget of a folder name under a root whose path text has
// `root_bytes` bytes: 220 − R up to R = 199, 20 beyond.
std::size_t folder_name_budget(std::size_t root_bytes);

// "-" and six lower-case hexadecimal digits from the id: "abc" gives "-5a251d".
std::string folder_tag(std::string_view object_id);

// The sanitised name, or, over the budget, its longest prefix of whole
// characters within budget − 7 bytes, trailing white space removed, and the tag.
std::string object_folder_name(std::string_view root, std::string_view name, std::string_view object_id);

// The files area itself without a parent id, else the parent's object folder
// (kParentMissingText when it has none).
base::Result<fs::path> resolve_parent_folder(const fs::path& files, const std::optional<std::string>& parent_id);

struct EnsureFolderArgs {
    std::string object_id;
    std::string name;
    std::optional<std::string> parent_id;
    static constexpr auto fields = std::tuple{base::field("objectId", &EnsureFolderArgs::object_id),
                                              base::field("name", &EnsureFolderArgs::name),
                                              base::field("parentId", &EnsureFolderArgs::parent_id)};
};

struct ObjectIdArgs {
    std::string object_id;
    static constexpr auto fields = std::tuple{base::field("objectId", &ObjectIdArgs::object_id)};
};

struct RenameFolderArgs {
    std::string object_id;
    std::string new_name;
    static constexpr auto fields = std::tuple{base::field("objectId", &RenameFolderArgs::object_id),
                                              base::field("newName", &RenameFolderArgs::new_name)};
};

struct ReparentFolderArgs {
    std::string object_id;
    std::optional<std::string> new_parent_id;
    static constexpr auto fields = std::tuple{base::field("objectId", &ReparentFolderArgs::object_id),
                                              base::field("newParentId", &ReparentFolderArgs::new_parent_id)};
};

struct PointFolderToArgs {
    std::string object_id;
    std::string chosen_path;
    static constexpr auto fields = std::tuple{base::field("objectId", &PointFolderToArgs::object_id),
                                              base::field("chosenPath", &PointFolderToArgs::chosen_path)};
};

// `ensure_folder` — task. The object's folder, made when it has none yet (an
// existing one is answered as it is, whatever name and parent are given).
base::Result<std::string> ensure_object_folder(const storage::StorageEnv& env, const EnsureFolderArgs& args);

// `get_folder_path` — task. Null on every failure.
std::optional<std::string> get_folder_path(const storage::StorageEnv& env, const ObjectIdArgs& args);

// `rename_folder` — task. The path after the rename (the current one when the
// name comes out the same).
base::Result<std::string> rename_folder(const storage::StorageEnv& env, const RenameFolderArgs& args);

// `reparent_folder` — task. The path after the move; a move to the parent the
// folder already has changes nothing.
base::Result<std::string> reparent_folder(const storage::StorageEnv& env, const ReparentFolderArgs& args);

// `point_folder_to` — task. Binds the object to the chosen folder and answers
// its path; the earlier folder keeps its files and loses only a marker that
// named this object, so that a rebuild cannot map the object back to it.
base::Result<std::string> point_folder_to(const storage::StorageEnv& env, const PointFolderToArgs& args);

}  // namespace qn::files
