#pragma once
// Walks over folder trees that follow links to folders, as the project tree
// operations need them: copying a tree, mirroring it as link files, listing
// its files and counting them. Each walk enters a folder only once (by device
// and inode), so links that form a cycle end, and a copy never walks into
// the folders it is making.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/copyjob.h"

namespace qn::projects {

// What a tree copy made that was not there before, outermost first, so that
// a failed copy can take back exactly its own work.
struct TreeCopyRecord {
    std::vector<std::filesystem::path> made;
};

// Copies every file under `src` into `dest` (made with its parents), folders
// as folders, files by the system's whole-file copy; a file of the same name
// is replaced only once its copy is complete. Each folder and copied file is
// noted as the program's own change. The number of files copied, or the
// system error text of the first failure (what was made stays; `record`
// names it).
base::Result<std::uint64_t> copy_tree_files(const std::filesystem::path& src, const std::filesystem::path& dest,
                                            TreeCopyRecord* record = nullptr);

// The system's whole-file copy (content, mode, modification time) into a
// partial file beside `to`, then put in place by `finish` (a rename that
// replaces a file of that name when none is given). On a failure the partial
// file is gone and `to` is as it was.
base::Result<void> copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const files::CopyFinish& finish = {});

// Removes what a copy made, newest first; failures are ignored. Links are
// removed, never followed.
void undo_tree_copy(const TreeCopyRecord& record);

// A link file in `dest` for every file under `src` (a link file's own
// target, so no link points at another link file), folders as folders. The
// number of link files written, or the first failure's text.
base::Result<std::uint64_t> write_link_tree(const std::filesystem::path& src, const std::filesystem::path& dest);

// Every file under `dir`, depth first in listing order, link files given by
// their targets; what cannot be listed adds nothing.
std::vector<std::string> collect_tree_files(const std::filesystem::path& dir);

struct TreeCount {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const TreeCount&) const = default;
};

// Files and bytes under `folder`; a file reached through a link counts with
// its target's size. The system error text when a folder cannot be listed.
base::Result<TreeCount> count_tree(const std::filesystem::path& folder);

// `dir`/`name` when it is a regular file (links followed) of `size` bytes
// whose content equals that of `source`; none otherwise.
std::optional<std::filesystem::path> find_placed_copy(const std::filesystem::path& dir, const std::string& name,
                                                      const std::filesystem::path& source, std::uint64_t size);

inline constexpr std::string_view kDefaultFolders[] = {"Звук", "Исходники", "Рендер", "Сохранения"};

// Makes `root` with its parents and each default folder that has no entry
// of its name yet (a file of that name counts as one); each of the four is
// noted as the program's own change. The names made now, in order.
base::Result<std::vector<std::string>> make_default_folders(const std::filesystem::path& root);

}  // namespace qn::projects
