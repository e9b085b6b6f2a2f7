/*
 * Makes, names, renames and moves project folders, answering with paths or with a text that says
 * why it failed. Text paths from the interface are checked before they reach the disk. A move
 * tries a rename first and otherwise goes through a copy that is counted, synced and followed by
 * removal of the source; MoveTarget picks the destination for both ways. No state is kept between
 * calls, so what exists is asked of the disk.
 */
#include "projects/tree/qnproject_folders.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/path_args.h"
#include "platform/known_folders.h"
#include "projects/folder_steps.h"
#include "projects/own_changes.h"
#include "projects/tree/names.h"
#include "projects/tree/tree_walk.h"

namespace qn::projects {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;
using file_read::FileKind;

namespace {

// Tries of one free folder name after another, should others take them first.
constexpr int kFolderNameAttempts = 64;

bool is_folder(const fs::path& path) {
    auto info = file_read::path_info(path);
    return info && info->kind == FileKind::directory;
}

// Keys are compared exactly. The pointer leads into the constant table and stays valid for the
// whole run; null means an unknown key.
const ProjectArea* find_area(std::string_view key) {
    for (const ProjectArea& area : kProjectAreas) {
        if (area.key == key) return &area;
    }
    return nullptr;
}

// Expects a trimmed stem. Separators and the colon are refused because the stem becomes one name
// beside the old file: "a/b" would aim into another folder. The dot names matter when there is no
// extension to follow them.
bool acceptable_stem(std::string_view stem) {
    if (stem.empty() || stem == "." || stem == "..") return false;
    return stem.find_first_of("/\\:") == std::string_view::npos && !files::holds_nul(stem);
}

base::Error copy_broke(const base::Error& cause) { return base::Error("копирование сорвалось: " + cause.message); }

// Where a move may go: free names in the new parent, and never into the
// folder that moves (decided on the real paths, links resolved).
class MoveTarget {
public:
    // Both paths are resolved once, while the source is still in place. canonical needs an
    // existing path; if it fails, the weaker form resolves as much as exists and keeps the rest as
    // text.
    MoveTarget(const fs::path& from, const fs::path& to_parent, std::string name)
        : to_parent_(to_parent), name_(std::move(name)) {
        std::error_code ec;
        real_from_ = fs::canonical(from, ec);
        if (ec) real_from_ = fs::weakly_canonical(fs::absolute(from, ec), ec);
        real_parent_ = fs::canonical(to_parent, ec);
        if (ec) real_parent_ = fs::weakly_canonical(fs::absolute(to_parent, ec), ec);
    }

    // The next free name, or the refusal of a place inside the source.
    base::Result<fs::path> next() const {
        fs::path dest = free_folder_name(to_parent_, name_);
        // Moving /p/a into /p/a/sub would give /p/a/sub/a, which lies inside /p/a and is refused.
        // With the parent in resolved form, a link leading back into the source is caught too.
        if (lies_inside((real_parent_ / dest.filename()).native(), real_from_.native())) {
            return base::fail(std::string(kIntoItselfText));
        }
        return dest;
    }

private:
    fs::path to_parent_;
    std::string name_;
    fs::path real_from_;
    fs::path real_parent_;
};

// A folder made by this call for the copy, so that a failure may remove it.
base::Result<fs::path> claim_folder(const MoveTarget& target) {
    // create_directory answers false without an error when a folder of that name is there, and
    // file_exists when something else holds the name; both go round for the next one. A true
    // answer proves that this call made the folder, which is what lets the caller delete it after
    // a failure.
    for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
        auto dest = target.next();
        if (!dest) return dest;
        note_own_change(*dest);
        std::error_code ec;
        if (fs::create_directory(*dest, ec)) return dest;
        if (ec && ec != std::errc::file_exists) return std::unexpected(base::os_error(ec.value()));
    }
    return std::unexpected(base::os_error(EEXIST));
}

std::string not_all_copied(const TreeCount& before, const TreeCount& after) {
    return fmt::format("скопировано не всё: было {} файлов ({} байт), стало {} ({})", before.files, before.bytes,
                       after.files, after.bytes);
}

// The order matters: the source is counted before anything is made, the copy goes into a folder
// made for it, the counts are compared, the data is synced, and the source goes last. A failure
// before that removal leaves the source as it was.
base::Result<std::string> move_by_copy(const fs::path& from, const MoveTarget& target) {
    auto before = count_tree(from);
    if (!before) return std::unexpected(before.error());
    auto dest = claim_folder(target);
    if (!dest) return std::unexpected(dest.error());
    if (auto copied = copy_tree_files(from, *dest); !copied) {
        remove_tree_quietly(*dest);
        return std::unexpected(copy_broke(copied.error()));
    }
    auto after = count_tree(*dest);
    if (!after) return std::unexpected(after.error());
    // The target started empty, so its count is the copy's alone. With 3 files of 900 bytes before
    // and 2 of 700 after, the copy is dropped.
    if (*after != *before) {
        remove_tree_quietly(*dest);
        return base::fail(not_all_copied(*before, *after));
    }
    // The copy must be on disk before the old folder goes.
    if (int err = file_io::sync_file_system(*dest); err != 0) {
        remove_tree_quietly(*dest);
        return std::unexpected(copy_broke(base::os_error(err)));
    }
    std::error_code ec;
    // From here on the copy stays even after an error, since part of the old folder may already be
    // gone.
    fs::remove_all(from, ec);
    if (ec) return base::fail("копия готова, но старая папка не убралась: " + base::os_error(ec.value()).message);
    return path_to_string(*dest);
}

}  // namespace

base::Result<void> make_area_folder(const std::string& path, std::string_view area) {
    if (auto made = make_noted_folders(path); !made) return made;
    if (area != "edit") return {};
    auto defaults = make_default_folders(path);
    if (!defaults) return std::unexpected(defaults.error());
    return {};
}

base::Result<std::string> projects_home_in(const fs::path& documents, bool make) {
    const fs::path home = documents / std::string(kProjectsHomeFolder);
    if (!make) return path_to_string(home);
    // A documents folder that is a file, a link to nowhere or unwritable stops here with its reason.
    if (auto made = make_noted_folders(home); !made) {
        return base::fail(fmt::format("Не вышло завести папку для новых проектов {}: {}", path_to_string(home),
                                      made.error().message));
    }
    if (!is_folder(home)) {
        return base::fail(fmt::format("Не вышло завести папку для новых проектов {}: на её месте не папка",
                                      path_to_string(home)));
    }
    return path_to_string(home);
}

base::Result<std::string> qnproject_home(const QnprojectHomeArgs& args) {
    const auto folders = platform::known_folders();
    if (!folders.documents) return base::fail("не найдена папка документов: не задана домашняя папка");
    return projects_home_in(*folders.documents, args.make.value_or(false));
}

base::Result<ProjectLayout> qnproject_create(const QnprojectCreateArgs& args) {
    auto parent = files::path_argument(args.parent);
    // The parent must exist already: a vanished disk or a mistyped parent is refused here, where
    // making all missing folders would hide it.
    if (!parent || !is_folder(*parent)) return base::fail(std::string(kNoParentFolderText));
    const fs::path root = *parent / clean_file_name(args.folder);
    if (auto made = make_noted_folders(root); !made) return std::unexpected(made.error());
    ProjectLayout layout;
    layout.root = path_to_string(root);
    const bool flat = args.flat.value_or(false);
    if (!flat) {
        // Going through the table, not the request, gives table order, one folder for a repeated
        // key and none for an unknown one: {"edit", "notes", "edit"} makes Заметки, then Монтаж.
        for (const ProjectArea& area : kProjectAreas) {
            if (std::find(args.areas.begin(), args.areas.end(), area.key) == args.areas.end()) continue;
            const std::string folder = path_to_string(root / area.folder);
            if (auto made = make_area_folder((root / area.folder).native(), area.key); !made) {
                return std::unexpected(made.error());
            }
            layout.folders.push_back(folder);
        }
    }
    const std::string_view extension = flat ? kWorkFileExtension : kOlderWorkFileExtension;
    layout.file = path_to_string(root / fmt::format("{}.{}", clean_file_name(args.file_stem), extension));
    return layout;
}

std::string qnproject_free_name(const QnprojectFreeNameArgs& args) {
    if (files::holds_nul(args.parent)) return clean_file_name(args.name);
    return path_to_string(free_folder_name(args.parent, args.name).filename());
}

// The answers keep the order of the roots, one for each, so they can be matched by position. A
// root holding a NUL byte counts as missing.
std::vector<bool> qnproject_roots_exist(const QnprojectRootsArgs& args) {
    std::vector<bool> out;
    out.reserve(args.roots.size());
    for (const std::string& root : args.roots) out.push_back(!files::holds_nul(root) && is_folder(root));
    return out;
}

base::Result<std::string> qnproject_rename_file(const QnprojectRenameFileArgs& args) {
    const std::string_view stem = base::text::trim_unicode(args.stem);
    if (!acceptable_stem(stem)) return base::fail(std::string(kBadFileNameText));
    auto file = files::path_argument(args.file);
    if (!file) return std::unexpected(file.error());
    auto info = file_read::path_info(*file);
    if (!info || info->kind != FileKind::regular) return base::fail(std::string(kNoProjectFileText));
    const auto extension = base::file_name::extension_of(base::file_name::name_of(args.file));
    const std::string name =
        extension && !extension->empty() ? fmt::format("{}.{}", stem, *extension) : std::string(stem);
    const fs::path target = fs::path(*file).replace_filename(name);
    // The same path is a success with nothing to do; without this the taken test below could find
    // the file itself and refuse.
    if (same_path(target.native(), args.file)) return path_to_string(*file);
    if (name_taken(target)) return base::fail(std::string(kFileNameTakenText));
    note_own_change(*file);
    note_own_change(target);
    // The name may be taken after the test above, so the rename itself refuses to replace, and its
    // EEXIST gets the same text.
    if (int err = file_io::rename_no_replace(*file, target); err != 0) {
        if (err == EEXIST) return base::fail(std::string(kFileNameTakenText));
        return std::unexpected(base::os_error(err));
    }
    note_own_change(target);
    return path_to_string(target);
}

base::Result<std::string> qnproject_move(const QnprojectMoveArgs& args) {
    auto from = files::path_argument(args.from);
    auto to_parent = files::path_argument(args.to_parent);
    if (!from || !is_folder(*from)) return base::fail(std::string(kNoTaskFolderText));
    if (!to_parent) return std::unexpected(to_parent.error());
    if (auto made = make_noted_folders(*to_parent); !made) return std::unexpected(made.error());
    // The folder already stands where it should go. Without this the free-name search would find
    // its own name taken and move it to another name.
    if (same_path((*to_parent / clean_file_name(args.name)).native(), args.from)) return path_to_string(*from);
    const MoveTarget target(*from, *to_parent, args.name);
    // EEXIST means the name was taken after it was chosen, so the next is asked for. Other errors,
    // or running out of tries, lead to the copy, which looks for a name itself.
    for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
        auto dest = target.next();
        if (!dest) return std::unexpected(dest.error());
        note_own_change(*from);
        note_own_change(*dest);
        const int err = file_io::rename_no_replace(*from, *dest);
        if (err == 0) {
            note_own_change(*dest);
            return path_to_string(*dest);
        }
        // Another file system, or a file held open: the copy takes over.
        if (err != EEXIST) break;
    }
    return move_by_copy(*from, target);
}

// The key is looked up in the table, so the request's text does not become a folder name: "three"
// leads to 3D, and an unlisted key is refused.
base::Result<std::string> qnproject_add_area(const QnprojectAddAreaArgs& args) {
    const ProjectArea* area = find_area(args.area);
    if (!area) return base::fail(fmt::format("нет такой области: {}", args.area));
    auto root = files::path_argument(args.root);
    if (!root || !is_folder(*root)) return base::fail(std::string(kNoTaskFolderOnDiskText));
    const fs::path folder = *root / area->folder;
    if (auto made = make_area_folder(folder.native(), area->key); !made) return std::unexpected(made.error());
    return path_to_string(folder);
}

}  // namespace qn::projects
