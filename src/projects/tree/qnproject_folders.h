#pragma once
// Project folders: making one with its area folders and naming its work
// file, free names for new ones, which of them still exist, renaming the
// work file, moving a project folder elsewhere (across file systems by a
// checked copy) and adding an area's folder later.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"

namespace qn::projects {

struct ProjectArea {
    std::string_view key;
    std::string_view folder;
};

// In this order.
inline constexpr ProjectArea kProjectAreas[] = {
    {"notes", "Заметки"}, {"canvas", "Холст"}, {"edit", "Монтаж"}, {"three", "3D"}, {"review", "Фидбек"},
};

inline constexpr std::string_view kWorkFileExtension = "qnd";
inline constexpr std::string_view kOlderWorkFileExtension = "qnproject";

inline constexpr std::string_view kNoParentFolderText = "папки размещения нет на диске";
inline constexpr std::string_view kBadFileNameText = "негодное имя файла";
inline constexpr std::string_view kNoProjectFileText = "файла проекта нет на месте";
inline constexpr std::string_view kFileNameTakenText = "файл с таким именем уже есть";
inline constexpr std::string_view kNoTaskFolderText = "папки задачи нет на месте";
inline constexpr std::string_view kIntoItselfText = "нельзя перенести папку внутрь себя самой";
inline constexpr std::string_view kNoTaskFolderOnDiskText = "папки задачи нет на диске";

// The program's own folder inside the documents folder, where new projects go unless the user chose another.
inline constexpr std::string_view kProjectsHomeFolder = "QN Veduzade";

struct QnprojectHomeArgs {
    std::optional<bool> make;
    static constexpr auto fields = std::tuple{base::field("make", &QnprojectHomeArgs::make)};
};

// The default place for new projects: the program's folder in `documents`.
// With `make`, the documents folder (when missing) and the program's folder
// are made; the error then names the folder and why it could not be made.
base::Result<std::string> projects_home_in(const std::filesystem::path& documents, bool make);
// The same in the user's documents folder.
base::Result<std::string> qnproject_home(const QnprojectHomeArgs& args);

// Makes the folder `path` with its parents (an existing one is no error);
// for the key "edit" also the default folders inside it.
base::Result<void> make_area_folder(const std::string& path, std::string_view area);

struct QnprojectCreateArgs {
    std::string parent;
    std::string folder;
    std::string file_stem;
    std::vector<std::string> areas;
    std::optional<bool> flat;
    static constexpr auto fields = std::tuple{
        base::field("parent", &QnprojectCreateArgs::parent), base::field("folder", &QnprojectCreateArgs::folder),
        base::field("fileStem", &QnprojectCreateArgs::file_stem), base::field("areas", &QnprojectCreateArgs::areas),
        base::field("flat", &QnprojectCreateArgs::flat)};
};

struct ProjectLayout {
    std::string root;
    std::string file;
    std::vector<std::string> folders;
    static constexpr auto fields = std::tuple{base::field("root", &ProjectLayout::root),
                                              base::field("file", &ProjectLayout::file),
                                              base::field("folders", &ProjectLayout::folders)};
};

struct QnprojectFreeNameArgs {
    std::string parent;
    std::string name;
    static constexpr auto fields = std::tuple{base::field("parent", &QnprojectFreeNameArgs::parent),
                                              base::field("name", &QnprojectFreeNameArgs::name)};
};

struct QnprojectRootsArgs {
    std::vector<std::string> roots;
    static constexpr auto fields = std::tuple{base::field("roots", &QnprojectRootsArgs::roots)};
};

struct QnprojectRenameFileArgs {
    std::string file;
    std::string stem;
    static constexpr auto fields = std::tuple{base::field("file", &QnprojectRenameFileArgs::file),
                                              base::field("stem", &QnprojectRenameFileArgs::stem)};
};

struct QnprojectMoveArgs {
    std::string from;
    std::string to_parent;
    std::string name;
    static constexpr auto fields =
        std::tuple{base::field("from", &QnprojectMoveArgs::from), base::field("toParent", &QnprojectMoveArgs::to_parent),
                   base::field("name", &QnprojectMoveArgs::name)};
};

struct QnprojectAddAreaArgs {
    std::string root;
    std::string area;
    static constexpr auto fields =
        std::tuple{base::field("root", &QnprojectAddAreaArgs::root), base::field("area", &QnprojectAddAreaArgs::area)};
};

// `qnproject_create` {parent, folder, fileStem, areas, flat} — task. The
// work file itself is not written here.
base::Result<ProjectLayout> qnproject_create(const QnprojectCreateArgs& args);

// `qnproject_free_name` {parent, name} — task. The free folder name alone.
std::string qnproject_free_name(const QnprojectFreeNameArgs& args);

// `qnproject_roots_exist` {roots} — task. Whether each is a folder.
std::vector<bool> qnproject_roots_exist(const QnprojectRootsArgs& args);

// `qnproject_rename_file` {file, stem} — task. The work file's new path.
base::Result<std::string> qnproject_rename_file(const QnprojectRenameFileArgs& args);

// `qnproject_move` {from, toParent, name} — task. The project folder's new
// path. A rename where it can; else a copy into a folder made for it,
// counted before and after, and only a complete copy lets the old folder go.
// The copy never goes into `from` itself (decided on paths with links
// resolved) and never into a folder that was there before.
base::Result<std::string> qnproject_move(const QnprojectMoveArgs& args);

// `qnproject_add_area` {root, area} — task. The area folder's path.
base::Result<std::string> qnproject_add_area(const QnprojectAddAreaArgs& args);

}  // namespace qn::projects
