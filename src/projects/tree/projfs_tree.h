#pragma once
// Putting files into project folders and moving, linking and finding whole
// trees: a file sent as Base64, a file placed by copy or by link, a produced
// file moved into a folder, a tree moved or mirrored as link files, moved
// files found again by name, and a project's default folders. Paths are taken
// as the interface sends them, unchecked against any root; whatever is made
// is noted as the program's own change. A name chosen as free is taken
// without replacing anything: one taken meanwhile moves on to the next.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/timefmt.h"
#include "files/copyjob.h"

namespace qn::projects {

struct ProjfsPutArgs {
    std::string dir;
    std::string name;
    std::string base64_data;
    std::optional<bool> fresh;
    static constexpr auto fields =
        std::tuple{base::field("dir", &ProjfsPutArgs::dir), base::field("name", &ProjfsPutArgs::name),
                   base::field("base64Data", &ProjfsPutArgs::base64_data), base::field("fresh", &ProjfsPutArgs::fresh)};
};

struct PathCreated {
    std::string path;
    bool created = false;
    static constexpr auto fields =
        std::tuple{base::field("path", &PathCreated::path), base::field("created", &PathCreated::created)};
};

struct ProjfsPlaceArgs {
    std::string dir;
    std::string src;
    bool link = false;
    std::optional<std::string> job;
    static constexpr auto fields =
        std::tuple{base::field("dir", &ProjfsPlaceArgs::dir), base::field("src", &ProjfsPlaceArgs::src),
                   base::field("link", &ProjfsPlaceArgs::link), base::field("job", &ProjfsPlaceArgs::job)};
};

struct ProjfsMoveFileArgs {
    std::string src;
    std::string dir;
    static constexpr auto fields =
        std::tuple{base::field("src", &ProjfsMoveFileArgs::src), base::field("dir", &ProjfsMoveFileArgs::dir)};
};

struct ProjfsTreeArgs {
    std::string src;
    std::string dest;
    static constexpr auto fields =
        std::tuple{base::field("src", &ProjfsTreeArgs::src), base::field("dest", &ProjfsTreeArgs::dest)};
};

struct ProjfsRelinkArgs {
    std::vector<std::string> old_paths;
    std::string new_dir;
    static constexpr auto fields = std::tuple{base::field("oldPaths", &ProjfsRelinkArgs::old_paths),
                                              base::field("newDir", &ProjfsRelinkArgs::new_dir)};
};

struct RelinkMatch {
    std::string old;
    std::optional<std::string> found;  // sent as "new"
    static constexpr auto fields =
        std::tuple{base::field("old", &RelinkMatch::old), base::field("new", &RelinkMatch::found)};
};

struct ProjfsRootArgs {
    std::string root;
    static constexpr auto fields = std::tuple{base::field("root", &ProjfsRootArgs::root)};
};

inline constexpr std::string_view kMissingFileSuffix = " — файла нет";

// The generated name of a fresh put: "{merge|gen}-{%Y%m%d-%H%M%S}-{six hex
// digits of the content fingerprint}.{extension, lower case, "png" when none}".
std::string fresh_file_name(std::string_view name, std::string_view bytes, base::timefmt::TimePoint now);

// `projfs_put` {dir, name, base64Data, fresh} — task. A file of that name
// with exactly these bytes is answered as it is (created false); otherwise a
// new file is created under a free name.
base::Result<PathCreated> projfs_put(const ProjfsPutArgs& args,
                                     base::timefmt::TimePoint now = base::timefmt::Clock::now());

// `projfs_place` {dir, src, link, job} — task. Places a file (a link file's
// target) into `dir` as a link file or as a copy; the copy sends "file-copy"
// through `emit` when a job id is given and stops on `copy_cancel`.
base::Result<std::string> projfs_place(const ProjfsPlaceArgs& args, const files::Emitter& emit = {});

// `projfs_move_file` {src, dir} — task. Moves a file (a link file's target;
// the link file stays) into `dir`, by a rename or else a copy and removal.
// A file in `dir` of that name and the same content is answered instead, and
// then the source stays where it is.
base::Result<std::string> projfs_move_file(const ProjfsMoveFileArgs& args);

// `projfs_move_tree` {src, dest} — task. 1 after a move in one step, the
// number of files after a copy (merging into an existing folder), 0 when
// nothing is at `src`. A failed copy takes back what it made and leaves
// `src` whole.
base::Result<std::uint64_t> projfs_move_tree(const ProjfsTreeArgs& args);

// `projfs_link_tree` {src, dest} — task. The number of link files written.
base::Result<std::uint64_t> projfs_link_tree(const ProjfsTreeArgs& args);

// `projfs_relink_folder` {oldPaths, newDir} — task. For each old path the
// first file under `newDir` (depth first) with its name in any letter case.
std::vector<RelinkMatch> projfs_relink_folder(const ProjfsRelinkArgs& args);

// `projfs_default_folders` {root} — task. The default folders made now.
base::Result<std::vector<std::string>> projfs_default_folders(const ProjfsRootArgs& args);

}  // namespace qn::projects
