#pragma once
// Looking into and changing project folders: one-level listing, link
// resolution, change stamps, saved project files, new folders, renames in
// place and collecting files into one folder. Paths are taken as the
// interface sends them, unchanged and unchecked against any root; what is
// made or renamed is noted as the program's own change.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"

namespace qn::projects {

// One entry of a listing.
struct ProjfsEntry {
    std::string path;  // the folder as sent joined with the name
    std::string name;  // a link file's name without its ".qnlink" endings
    bool dir = false;  // the entry itself is a folder (a link to one is not)
    bool link = false;
    std::optional<std::string> target;
    std::uint64_t size = 0;  // of the entry itself; 0 for a folder
    bool missing = false;    // a link file whose target cannot be reached
    static constexpr auto fields = std::tuple{
        base::field("path", &ProjfsEntry::path),       base::field("name", &ProjfsEntry::name),
        base::field("dir", &ProjfsEntry::dir),         base::field("link", &ProjfsEntry::link),
        base::field("target", &ProjfsEntry::target),   base::field("size", &ProjfsEntry::size),
        base::field("missing", &ProjfsEntry::missing),
    };
};

struct ProjfsCollectResult {
    std::vector<std::string> copied;   // names of the copies, in copying order
    std::vector<std::string> missing;  // entries of `files` as sent
    std::string dir;
    static constexpr auto fields =
        std::tuple{base::field("copied", &ProjfsCollectResult::copied),
                   base::field("missing", &ProjfsCollectResult::missing), base::field("dir", &ProjfsCollectResult::dir)};
};

struct ProjfsDirArgs {
    std::string dir;
    static constexpr auto fields = std::tuple{base::field("dir", &ProjfsDirArgs::dir)};
};

struct ProjfsPathArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &ProjfsPathArgs::path)};
};

struct ProjfsPathsArgs {
    std::vector<std::string> paths;
    static constexpr auto fields = std::tuple{base::field("paths", &ProjfsPathsArgs::paths)};
};

struct ProjfsRenameArgs {
    std::string path;
    std::string name;
    static constexpr auto fields =
        std::tuple{base::field("path", &ProjfsRenameArgs::path), base::field("name", &ProjfsRenameArgs::name)};
};

struct ProjfsCollectArgs {
    std::vector<std::string> files;
    std::string dest;
    static constexpr auto fields =
        std::tuple{base::field("files", &ProjfsCollectArgs::files), base::field("dest", &ProjfsCollectArgs::dest)};
};

inline constexpr std::string_view kNotProjectFileText = "это не файл проекта";
inline constexpr std::string_view kBadNameText = "недопустимое имя";
inline constexpr std::string_view kNoParentText = "нет родительской папки";
inline constexpr std::string_view kNoFileText = "файла нет";
inline constexpr std::string_view kNameTakenText = "имя занято";

// `projfs_scan` {dir} — task. One level, folders first, then by the full
// lower-case form of the name as bytes; stable.
base::Result<std::vector<ProjfsEntry>> projfs_scan(const ProjfsDirArgs& args);

// `projfs_resolve` {paths} — task. Each link file's target, else the path.
std::vector<std::string> projfs_resolve(const ProjfsPathsArgs& args);

// `projfs_stamp` {path} — task. "{size}-{modified ms}" of the file (a link
// file's target), null when it cannot be read.
std::optional<std::string> projfs_stamp(const ProjfsPathArgs& args);

// `projfs_read_save` {path} — task. The whole text of a ".qnproj" file.
base::Result<std::string> projfs_read_save(const ProjfsPathArgs& args);

// `projfs_mkdir` {path} — task. Makes the folder with its parents.
base::Result<void> projfs_mkdir(const ProjfsPathArgs& args);

// `projfs_rename` {path, name} — task. Renames in place; the new path.
base::Result<std::string> projfs_rename(const ProjfsRenameArgs& args);

// `projfs_collect` {files, dest} — task. Copies the files (link files'
// targets) into `dest` under free names; nothing there is replaced.
base::Result<ProjfsCollectResult> projfs_collect(const ProjfsCollectArgs& args);

}  // namespace qn::projects
