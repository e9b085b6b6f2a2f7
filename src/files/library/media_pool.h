#pragma once
// The media pool: media files moved by name between the library and folders
// outside it (a project folder tree), as hard links where the file system
// allows and as copies otherwise.
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::files {

// The names handled and the names not handled, each in the order asked.
struct DoneMissing {
    std::vector<std::string> done;
    std::vector<std::string> missing;
    static constexpr auto fields =
        std::tuple{base::field("done", &DoneMissing::done), base::field("missing", &DoneMissing::missing)};
};

// Folders are searched down to this many levels below the root.
inline constexpr int kPoolSearchDepth = 6;

// A file (links followed, no folder) called `name` in `folder` or in its
// subfolders down to `depth` levels: each folder's own candidate before its
// subfolders, subfolders in listing order, the first hit wins.
std::optional<std::filesystem::path> find_file_in_tree(const std::filesystem::path& folder, const std::string& name,
                                                       int depth);

// Places the file `src` at `dst` (its parent made first): a hard link, else
// a copy through "<dst>.qnpart" that replaces a file at `dst`.
base::Result<void> link_or_copy_file(const std::filesystem::path& src, const std::filesystem::path& dst);

struct PoolAdoptArgs {
    std::string root;
    std::vector<std::string> names;
    static constexpr auto fields =
        std::tuple{base::field("root", &PoolAdoptArgs::root), base::field("names", &PoolAdoptArgs::names)};
};

// `pool_adopt` — task. Names the library has already are in neither list. A
// found file whose name is a content name but whose bytes give another one
// is not adopted: every user of that name would get the wrong bytes.
base::Result<DoneMissing> pool_adopt(const storage::StorageEnv& env, const PoolAdoptArgs& args);

struct PoolExportArgs {
    std::vector<std::string> names;
    std::string dir;
    static constexpr auto fields =
        std::tuple{base::field("names", &PoolExportArgs::names), base::field("dir", &PoolExportArgs::dir)};
};

// `pool_export` — task. A file already at `dir`/name counts as done and is
// left as it is, whatever it holds.
base::Result<DoneMissing> pool_export(const storage::StorageEnv& env, const PoolExportArgs& args);

}  // namespace qn::files
