/*
 * Walks folder trees depth first to copy them, mirror them as link files, collect their files or
 * count them. Each walk lists one folder at a time with links followed, and keeps an Entered set
 * so that a folder reached twice, or a link loop, is gone through once. Copying, linking and
 * counting stop at the first error, while collecting passes over what it cannot list. A copy can
 * record what it made, and undo_tree_copy takes that record back.
 */
#include "projects/tree/tree_walk.h"

#include <set>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/file_read.h"
#include "files/same_content.h"
#include "projects/link_file.h"
#include "projects/own_changes.h"
#include "projects/tree/names.h"

namespace qn::projects {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;
using file_read::FileInfo;
using file_read::FileKind;

namespace {

// One entry of a folder with what it is when links are followed.
struct Listed {
    std::string name;
    fs::path path;
    FileInfo listed;                  // the entry itself
    std::optional<FileInfo> reached;  // links followed; none for a dangling link
    // A link to a folder counts as a folder and is walked into; a dangling link has nothing
    // reached and is handled as a file.
    bool folder() const { return reached && reached->kind == FileKind::directory; }
};

// The described entries of `folder`, in the system's order. A listing that
// breaks off is a failure: a walk that went on with part of a folder would
// count, copy or remove by half.
base::Result<std::vector<Listed>> list_folder(const fs::path& folder) {
    auto reader = file_io::DirReader::open(folder);
    if (!reader) return std::unexpected(base::os_error(reader.error()));
    std::vector<Listed> out;
    while (auto entry = reader->next()) {
        if (!entry->described) continue;
        Listed item{entry->name, folder / entry->name, entry->info, entry->info};
        if (entry->info.kind == FileKind::link) {
            auto reached = reader->follow(entry->name);
            item.reached = reached ? std::optional<FileInfo>(*reached) : std::nullopt;
        }
        out.push_back(std::move(item));
    }
    if (reader->failure() != 0) return std::unexpected(base::os_error(reader->failure()));
    return out;
}

// The folders a walk has entered.
class Entered {
public:
    // True on the first visit alone. Device and inode go together because an inode number is
    // unique just within one file system. If a folder and a link to it are both listed, the
    // contents are taken once, under whichever comes first.
    bool enter(const FileInfo& info) { return seen_.emplace(info.device, info.inode).second; }
    void enter(const fs::path& folder) {
        if (auto info = file_read::path_info(folder)) enter(*info);
    }

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

base::Result<void> make_folders(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return {};
}

// The outermost of `path` and its ancestors that does not exist yet.
std::optional<fs::path> first_missing(const fs::path& path) {
    // Climbs until a name exists: for /p/a/b with only /p there, it holds /p/a/b, then /p/a, and
    // returns /p/a. An existing path gives none. The root is its own parent, so the break keeps
    // the loop from running forever.
    std::optional<fs::path> missing;
    for (fs::path at = path; !at.empty() && !name_taken(at); at = at.parent_path()) {
        missing = at;
        if (at == at.parent_path()) break;
    }
    return missing;
}

class TreeCopy {
public:
    explicit TreeCopy(TreeCopyRecord* record) : record_(record) {}

    base::Result<std::uint64_t> run(const fs::path& src, const fs::path& dest) {
        // The source counts as entered from the start, so a link inside the tree that leads back
        // to it is skipped.
        entered_.enter(src);
        return copy_folder(src, dest, false);
    }

private:
    // Things inside a folder made by this copy are left out, because removing that folder takes
    // them along.
    void remember(const fs::path& made, bool inside_made) {
        if (record_ && !inside_made) record_->made.push_back(made);
    }

    base::Result<std::uint64_t> copy_folder(const fs::path& src, const fs::path& dest, bool inside_made) {
        // Must be asked before the folders are made, as afterwards nothing is missing. With /d
        // there and /d/x/y wanted, the record gets /d/x, and everything below counts as inside it.
        const auto missing = inside_made ? std::nullopt : first_missing(dest);
        note_own_change(dest);
        if (auto made = make_folders(dest); !made) return std::unexpected(made.error());
        if (missing) remember(*missing, false);
        note_own_change(dest);
        entered_.enter(dest);  // a link back into the copy is not followed
        const bool inner = inside_made || missing.has_value();
        auto entries = list_folder(src);
        if (!entries) return std::unexpected(entries.error());
        std::uint64_t count = 0;
        for (const Listed& entry : *entries) {
            if (entry.folder()) {
                if (!entered_.enter(*entry.reached)) continue;
                auto copied = copy_folder(entry.path, dest / entry.name, inner);
                if (!copied) return copied;
                count += *copied;
                continue;
            }
            if (auto copied = copy_file(entry.path, dest / entry.name, inner); !copied) {
                return std::unexpected(copied.error());
            }
            ++count;
        }
        return count;
    }

    base::Result<void> copy_file(const fs::path& from, const fs::path& to, bool inside_made) {
        // Looked up before the copy puts the name there. A file that existed earlier stays out of
        // the record, so that undoing does not delete it.
        const bool existed = !inside_made && name_taken(to);
        note_own_change(to);
        if (auto copied = copy_whole_file(from, to); !copied) return copied;
        if (!existed) remember(to, inside_made);
        note_own_change(to);
        return {};
    }

    TreeCopyRecord* record_;
    Entered entered_;
};

base::Result<std::uint64_t> link_folder(const fs::path& src, const fs::path& dest, Entered& entered) {
    note_own_change(dest);
    if (auto made = make_folders(dest); !made) return std::unexpected(made.error());
    note_own_change(dest);
    auto entries = list_folder(src);
    if (!entries) return std::unexpected(entries.error());
    std::uint64_t count = 0;
    for (const Listed& entry : *entries) {
        if (entry.folder()) {
            if (!entered.enter(*entry.reached)) continue;
            auto linked = link_folder(entry.path, dest / entry.name, entered);
            if (!linked) return linked;
            count += *linked;
            continue;
        }
        // The path is resolved first, so that an entry which is itself a link file passes on its
        // target and no chain of link files arises.
        auto written = write_link_file(dest, resolve_link(entry.path.native()));
        if (!written) return std::unexpected(written.error());
        ++count;
    }
    return count;
}

// A folder that cannot be listed is left out without an error and the walk goes on, so the result
// may be partial. Link files appear as their targets.
void collect_folder(const fs::path& dir, Entered& entered, std::vector<std::string>& out) {
    auto entries = list_folder(dir);
    if (!entries) return;
    for (const Listed& entry : *entries) {
        if (entry.folder()) {
            if (entered.enter(*entry.reached)) collect_folder(entry.path, entered, out);
            continue;
        }
        out.push_back(resolve_link(entry.path.native()));
    }
}

base::Result<void> count_folder(const fs::path& folder, Entered& entered, TreeCount& total) {
    auto entries = list_folder(folder);
    if (!entries) return std::unexpected(entries.error());
    for (const Listed& entry : *entries) {
        if (entry.folder()) {
            if (!entered.enter(*entry.reached)) continue;
            if (auto counted = count_folder(entry.path, entered, total); !counted) return counted;
            continue;
        }
        total.files += 1;
        // Links count with the size of what they reach, dangling ones with their own: a 10-byte
        // file and a link to a 90-byte file make 2 files and 100 bytes. Folders add nothing.
        total.bytes += entry.reached ? entry.reached->size : entry.listed.size;
    }
    return {};
}

}  // namespace

// The bytes go to a part file beside `to`, so the last step can be a rename within one folder. A
// given `finish` replaces that rename: it gets the part file and answers 0 or an error number. On
// either failure the part file is removed.
base::Result<void> copy_whole_file(const fs::path& from, const fs::path& to, const files::CopyFinish& finish) {
    // A file that is replaced there is replaced only by a complete copy.
    const fs::path part(to.native() + std::string(files::kPartSuffix));
    note_own_change(part);
    if (auto copied = file_io::copy_file(from, part); !copied) {
        file_io::remove_file(part);
        return std::unexpected(base::os_error(copied.error()));
    }
    if (int err = finish ? finish(part) : file_io::rename_path(part, to); err != 0) {
        file_io::remove_file(part);
        return std::unexpected(base::os_error(err));
    }
    return {};
}

base::Result<std::uint64_t> copy_tree_files(const fs::path& src, const fs::path& dest, TreeCopyRecord* record) {
    return TreeCopy(record).run(src, dest);
}

// Goes backwards, so what was made last is removed first. Errors are ignored and the remaining
// entries are still tried.
void undo_tree_copy(const TreeCopyRecord& record) {
    for (auto it = record.made.rbegin(); it != record.made.rend(); ++it) {
        std::error_code ec;
        fs::remove_all(*it, ec);
    }
}

base::Result<std::uint64_t> write_link_tree(const fs::path& src, const fs::path& dest) {
    Entered entered;
    entered.enter(src);
    return link_folder(src, dest, entered);
}

std::vector<std::string> collect_tree_files(const fs::path& dir) {
    Entered entered;
    entered.enter(dir);
    std::vector<std::string> out;
    collect_folder(dir, entered, out);
    return out;
}

base::Result<TreeCount> count_tree(const fs::path& folder) {
    Entered entered;
    entered.enter(folder);
    TreeCount total;
    if (auto counted = count_folder(folder, entered, total); !counted) return std::unexpected(counted.error());
    return total;
}

std::optional<fs::path> find_placed_copy(const fs::path& dir, const std::string& name, const fs::path& source,
                                         std::uint64_t size) {
    const fs::path candidate = dir / name;
    // `size` must be the source's own. Comparing it first spares reading both files when they
    // cannot be equal.
    auto info = file_read::path_info(candidate);
    if (!info || info->kind != FileKind::regular || info->size != size) return std::nullopt;
    if (!files::same_content(source, candidate)) return std::nullopt;
    return candidate;
}

base::Result<std::vector<std::string>> make_default_folders(const fs::path& root) {
    if (auto made = make_folders(root); !made) return std::unexpected(made.error());
    std::vector<std::string> made_now;
    for (std::string_view name : kDefaultFolders) {
        const fs::path folder = root / name;
        note_own_change(folder);
        // Names already taken are left alone and not reported. If someone makes the folder between
        // this test and create_directory, the call answers false and the name stays out of the
        // list as well.
        if (!name_taken(folder)) {
            std::error_code ec;
            if (fs::create_directory(folder, ec)) made_now.emplace_back(name);
            // A folder made meanwhile by someone else is there all the same.
            if (ec && ec != std::errc::file_exists) return std::unexpected(base::os_error(ec.value()));
        }
        note_own_change(folder);
    }
    return made_now;
}

}  // namespace qn::projects
