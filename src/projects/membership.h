#pragma once
// Where things belong: whether a path lies inside a project folder, which
// object of the main document owns a task's folder, which work file is a
// folder's home, and moving a project's file to the desktop's trash without
// ever touching anything outside the project. Paths compare exactly, as the
// file system names them (POSIX, case-sensitive), with links resolved
// wherever the path exists.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::projects {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotInProjectText = "файл лежит не в папке проекта — его не трогаем";

// The components of a path as written, without empty and "." ones.
std::vector<std::string> path_components(const fs::path& path);
// `path` has more components than `root` and begins with all of them.
bool holds_below(const fs::path& root, const fs::path& path);
// The key under which two folder paths are the same: the text without
// trailing "/".
std::string path_key(std::string_view path);

struct QnprojectInsideArgs {
    std::string root;
    std::string path;
    static constexpr auto fields = std::tuple{base::field("root", &QnprojectInsideArgs::root),
                                              base::field("path", &QnprojectInsideArgs::path)};
};

struct QnprojectOwnerOfArgs {
    std::string root;
    static constexpr auto fields = std::tuple{base::field("root", &QnprojectOwnerOfArgs::root)};
};

struct OsTrashInProjectArgs {
    std::string root;
    std::string path;
    static constexpr auto fields = std::tuple{base::field("root", &OsTrashInProjectArgs::root),
                                              base::field("path", &OsTrashInProjectArgs::path)};
};

struct TrashedFileArgs {
    std::string root;
    std::string name;
    std::string path;
    static constexpr auto fields = std::tuple{base::field("root", &TrashedFileArgs::root),
                                              base::field("name", &TrashedFileArgs::name),
                                              base::field("path", &TrashedFileArgs::path)};
};

struct ProjHomeFindArgs {
    std::string dir;
    static constexpr auto fields = std::tuple{base::field("dir", &ProjHomeFindArgs::dir)};
};

// `qnproject_inside` {root, path} — task. Each side with its existing part
// in canonical form and the rest as sent (with "." and ".." worked out); a
// path equal to the root is not inside.
bool qnproject_inside(const QnprojectInsideArgs& args);

// `qnproject_owner_of` {root} — task. The id in ".folder-id" of the folder
// that holds `root`, else the id the files index maps that folder to; null
// without a storage root or a match.
std::optional<std::string> qnproject_owner_of(const storage::StorageEnv& env, const QnprojectOwnerOfArgs& args);

// `os_trash_in_project` {root, path} — task. Null, also when `path` is
// already gone. kNotInProjectText when `root` is no project folder of the
// document (is_document_folder), and for anything but a regular file
// strictly inside it (the file itself, its target and the folder it lies
// in); "не удалось положить в корзину (код {})" when the trash refuses it,
// and the file stays.
base::Result<void> os_trash_in_project(const storage::StorageEnv& env, const OsTrashInProjectArgs& args);

// `project_file_to_trash` {root, path} — task. Moves a project's file into
// the files area's trash (a free name there, its moment in `_meta.json`) and
// answers that name, so the file can come back; null when `path` is already
// gone. The same refusals as os_trash_in_project; the system error text when
// the move fails, and the file stays.
base::Result<std::optional<std::string>> project_file_to_trash(const storage::StorageEnv& env,
                                                               const OsTrashInProjectArgs& args);

// `project_file_from_trash` {root, name, path} — task. Moves the trash's file
// `name` back to `path` inside the project folder `root` and drops its entry.
// kNotInProjectText for a path outside the folder, kTrashMissingText when the
// trash has no such file, kPlaceTakenText when something lies at `path`.
inline constexpr std::string_view kTrashMissingText = "в корзине файлов его уже нет";
inline constexpr std::string_view kPlaceTakenText = "на его месте уже лежит другой файл";
base::Result<void> project_file_from_trash(const storage::StorageEnv& env, const TrashedFileArgs& args);

// `proj_home_find` {dir} — task. The folder's work file (home_work_file).
std::optional<std::string> proj_home_find(const ProjHomeFindArgs& args);

}  // namespace qn::projects
