#pragma once
// Where the program may put or trash a user's files on the page's word: the
// storage root and the project folders the main document names, with what
// lies below them, and the very folders the user chose in a folder dialog
// during this run. A page can be made to send any path, so a path is checked
// here against what the user set up, never taken as given.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/env.h"

namespace qn::projects {

namespace fs = std::filesystem;

// Followed by the refused folder.
inline constexpr std::string_view kPlaceRefusedText =
    "в эту папку файлы не кладём: она не в хранилище, не в проекте и не выбрана в диалоге: ";

// Folders of this run, resolved; the newest `limit` only.
class RunFolders {
public:
    static constexpr std::size_t kLimit = 32;
    explicit RunFolders(std::size_t limit = kLimit) : limit_(limit) {}
    void remember(const fs::path& folder);
    // `resolved` is one of them or lies below one.
    bool holds(const fs::path& resolved) const;
    // `resolved` is one of them.
    bool contains(const fs::path& resolved) const;
    std::vector<fs::path> folders() const;

private:
    std::size_t limit_;
    mutable std::mutex mutex_;
    std::deque<fs::path> folders_;
};

// Folders the user chose in a folder dialog.
RunFolders& chosen_folders();
// Project folders this run made or moved, which the document names once its
// next save lands.
RunFolders& made_project_folders();
// Folders that placing a file made because they were missing.
RunFolders& placed_folders();

// The project folders the main document on disk names: each work item's
// `root`, each record's `originalPath`, and the object folders of the files
// index; resolved, those that do not resolve left out, and so are "/", the
// home folder and the folders above it. The split form is read through its
// area parts.
std::vector<fs::path> document_folders(const storage::StorageEnv& env);

// `path` resolved equals `folder` resolved or lies below it.
bool at_or_below(const fs::path& folder, const fs::path& resolved);

// `root` is one of the document's project folders or of the made ones, or
// lies below one.
bool is_document_folder(const storage::StorageEnv& env, const fs::path& root);

// `resolved` is a chosen folder itself, or lies below one only through
// folders in `placed` and folders still missing, which the placement makes;
// a missing folder's name never begins with "." (settings folders such as
// ~/.config are where a planted file runs).
bool chosen_place(const RunFolders& chosen, const RunFolders& placed, const fs::path& resolved);

// `dir` resolved, when it is absolute and lies at or below the storage
// root or a project folder (is_document_folder), or is a chosen_place;
// kPlaceRefusedText otherwise.
base::Result<fs::path> placement_folder(const storage::StorageEnv& env, const RunFolders& chosen,
                                        const RunFolders& placed, std::string_view dir);

}  // namespace qn::projects
