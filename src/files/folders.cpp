/*
 * Creates, finds, renames, moves and reassigns the folders of objects, keeping the id marker
 * inside each folder and the id-to-path index in step with the disk. Each operation gets the files
 * area from the environment and looks the object up through the index, and those that change
 * something touch the disk before the index. Creating or reassigning a folder writes its marker
 * and then one index entry, while a rename or move rebuilds the index from the markers. Names are
 * picked as free first and claimed in a second step, so the claiming helpers retry when a name is
 * taken in between.
 */
#include "files/folders.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/path_text.h"
#include "base/text.h"
#include "files/path_args.h"
#include "files/path_lock.h"
#include "files/sanitize.h"
#include "storage/atomic.h"
#include "storage/fingerprint.h"

namespace qn::files {

namespace {

namespace file_read = base::file_read;

constexpr std::string_view kNoParentText = "у папки нет родительского каталога";
constexpr std::string_view kBadFolderNameText = "некорректное имя папки";
constexpr std::string_view kNotAFolderText = "выбранный путь не является папкой";
// Bounds the retry loops: the sixteenth collision in a row is reported as EEXIST.
constexpr int kNameAttempts = 16;

using base::path_text;

// A folder path without trailing separators ("/" stays "/").
fs::path trimmed(const fs::path& path) {
    // Needed before taking a parent: the parent_path of "/x/obj/" is "/x/obj", while that of
    // "/x/obj" is "/x".
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

struct Split {
    fs::path parent;
    std::string name;
};

// The parent and last name of a folder path; none for a path without a name ("/").
std::optional<Split> split_folder(const fs::path& folder) {
    const fs::path path = trimmed(folder);
    const std::string_view name = base::file_name::name_of(path.native());
    if (name.empty()) return std::nullopt;
    fs::path parent = path.parent_path();
    // A bare relative name such as "obj" has an empty parent path; "." names the same place in a
    // form that can be opened.
    if (parent.empty()) parent = ".";
    return Split{parent, std::string(name)};
}

// The marker holds the bare id. It is what lets a rebuild map the folder again when the index is
// lost.
base::Result<void> write_marker(const fs::path& folder, std::string_view object_id) {
    return storage::atomic_write(folder / kMarkerFile, object_id);
}

// Reads and writes under one lock, so that entries added by others in between are not lost.
// ensure_object_folder already holds this lock and therefore writes its entry directly.
base::Result<void> set_index_entry(const fs::path& files, const std::string& id, const std::string& path) {
    PathLock lock(file_index_path(files));
    FileIndex index = read_file_index(files);
    index[id] = path;
    return write_file_index(files, index);
}

// Makes a new folder under the first free name; a name taken meanwhile is skipped.
base::Result<fs::path> make_free_folder(const fs::path& parent, const std::string& name) {
    for (int attempt = 0;; ++attempt) {
        const fs::path folder = parent / free_name_in_dir(parent, name);
        std::error_code ec;
        // create_directory returns false without an error when a folder of that name already
        // exists, so only a true result proves that this call made it. Otherwise two callers could
        // share one folder.
        if (fs::create_directory(folder, ec)) return folder;
        if (ec && ec.value() != EEXIST) return std::unexpected(base::os_error(ec.value()));
        if (attempt + 1 >= kNameAttempts) return std::unexpected(base::os_error(EEXIST));
    }
}

// Renames `folder` into `parent` under the first free form of `name`.
base::Result<fs::path> rename_to_free(const fs::path& folder, const fs::path& parent, const std::string& name,
                                      std::string_view failure) {
    for (int attempt = 0;; ++attempt) {
        const fs::path target = parent / free_name_in_dir(parent, name);
        // The name was free a moment ago but may be taken by now. A plain rename could then
        // replace an empty folder, while this call answers EEXIST and the loop looks for the next
        // free name.
        const int err = base::file_io::rename_no_replace(folder, target);
        if (err == 0) return target;
        if (err != EEXIST || attempt + 1 >= kNameAttempts) {
            // The text comes in as a parameter, so fmt checks it at run time; it needs one "{}"
            // for the system's message.
            return base::fail(fmt::format(fmt::runtime(failure), base::os_error(err).message));
        }
    }
}

// The index rebuilt after a rename or move; the answer is the folder's new path.
base::Result<std::string> rebuilt_with(const fs::path& files, const fs::path& moved) {
    // Folders of other objects nested in the moved one change their paths too, so updating a
    // single entry would not do. The folder has already moved by now: an error here does not mean
    // that the rename failed.
    if (auto index = rebuild_file_index_walk(files); !index) return std::unexpected(std::move(index.error()));
    return path_text(moved);
}

// Equal text is enough; otherwise both must exist and be the same folder on disk, which catches
// different spellings and links.
bool same_folder(const fs::path& a, const fs::path& b) {
    if (trimmed(a) == trimmed(b)) return true;
    auto left = file_read::path_info(a);
    auto right = file_read::path_info(b);
    return left && right && left->same_file(*right);
}

}  // namespace

std::size_t folder_name_budget(std::size_t root_bytes) {
    // Compares before subtracting because the type is unsigned and would wrap. A root of 100 bytes
    // leaves 120; one of 200 leaves 20; one of 230 gives 0, which the next line raises to the
    // minimum of 20.
    const std::size_t room = root_bytes + 40 > 260 ? 0 : 260 - (root_bytes + 40);
    return room >= 21 ? room : 20;
}

std::string folder_tag(std::string_view object_id) {
    storage::SipHasher hasher;
    hasher.update(object_id);
    hasher.update("\xFF");
    // The mask keeps 24 bits, so the tag is 7 bytes long: a dash and six digits, padded with
    // zeros, as in "-00ab3f". It depends on the id alone, so a repeated call gives the same tag.
    return fmt::format("-{:06x}", hasher.finish() & 0xFFFFFFu);
}

std::string object_folder_name(std::string_view root, std::string_view name, std::string_view object_id) {
    std::string clean = sanitize_file_name(name);
    const std::size_t budget = folder_name_budget(root.size());
    if (clean.size() <= budget) return clean;
    const std::string tag = folder_tag(object_id);
    // Sizes are in bytes. With a budget of 20 the tag leaves 13, so a name of 30 Cyrillic letters
    // (60 bytes) keeps 6 letters, 12 bytes. The budget is at least 20, so the subtraction cannot
    // wrap. A suffix such as " (2)" may still be added later and is not counted here.
    const std::string_view cut = base::text::cut_bytes_at_boundary(clean, budget - tag.size());
    return std::string(base::text::trim_end_unicode(cut)) + tag;
}

base::Result<fs::path> resolve_parent_folder(const fs::path& files, const std::optional<std::string>& parent_id) {
    // Without a parent id the folder goes directly into the files area; an id whose folder is not
    // found is an error and does not fall back to it.
    if (!parent_id) return files;
    auto parent = find_object_folder(files, *parent_id);
    if (!parent) return base::fail(std::string(kParentMissingText));
    return std::move(*parent);
}

base::Result<std::string> ensure_object_folder(const storage::StorageEnv& env, const EnsureFolderArgs& args) {
    auto area = files_area(env);
    if (!area) return std::unexpected(std::move(area.error()));
    const fs::path& files = area->files;
    // One ensure at a time, so that two calls for one object make one folder.
    PathLock lock(file_index_path(files));
    // An existing folder is answered as it is, even when the name or parent in the arguments
    // differs.
    if (auto existing = find_object_folder(files, args.object_id)) return path_text(*existing);
    auto parent = resolve_parent_folder(files, args.parent_id);
    if (!parent) return std::unexpected(std::move(parent.error()));
    auto folder = make_free_folder(*parent, object_folder_name(area->root, args.name, args.object_id));
    if (!folder) return std::unexpected(std::move(folder.error()));
    // The marker precedes the index entry: if writing the index fails, the folder already carries
    // its id and a rebuild can find it.
    if (auto marked = write_marker(*folder, args.object_id); !marked) return std::unexpected(std::move(marked.error()));
    FileIndex index = read_file_index(files);
    index[args.object_id] = path_text(*folder);
    if (auto written = write_file_index(files, index); !written) return std::unexpected(std::move(written.error()));
    return path_text(*folder);
}

// Every failure, an unset storage root included, becomes "none". The lookup is not purely a read,
// since files_dir creates the files area when it is absent.
std::optional<std::string> get_folder_path(const storage::StorageEnv& env, const ObjectIdArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::nullopt;
    auto folder = find_object_folder(*files, args.object_id);
    if (!folder) return std::nullopt;
    return path_text(*folder);
}

base::Result<std::string> rename_folder(const storage::StorageEnv& env, const RenameFolderArgs& args) {
    auto area = files_area(env);
    if (!area) return std::unexpected(std::move(area.error()));
    auto current = find_object_folder(area->files, args.object_id);
    if (!current) return base::fail(std::string(kFolderMissingText));
    auto split = split_folder(*current);
    if (!split) return base::fail(std::string(kNoParentText));
    const std::string name = object_folder_name(area->root, args.new_name, args.object_id);
    // Without this test the folder would block its own name: renaming "Docs" to "Docs" would find
    // it taken and produce "Docs (2)".
    if (split->parent / name == trimmed(*current)) return path_text(*current);
    auto renamed = rename_to_free(*current, split->parent, name,
                                  "Не удалось переименовать папку: {}. Возможно, она открыта в другой программе.");
    if (!renamed) return std::unexpected(std::move(renamed.error()));
    return rebuilt_with(area->files, *renamed);
}

base::Result<std::string> reparent_folder(const storage::StorageEnv& env, const ReparentFolderArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    auto current = find_object_folder(*files, args.object_id);
    if (!current) return base::fail(std::string(kFolderMissingText));
    auto split = split_folder(*current);
    if (!split) return base::fail(std::string(kBadFolderNameText));
    auto parent = resolve_parent_folder(*files, args.new_parent_id);
    if (!parent) return std::unexpected(std::move(parent.error()));
    // Moving into the present parent would likewise collide with the folder itself and add " (2)"
    // to its name.
    if (same_folder(*parent, split->parent)) return path_text(*current);
    auto moved = rename_to_free(*current, *parent, split->name,
                                "Не удалось переместить папку: {}. Возможно, она открыта в другой программе.");
    if (!moved) return std::unexpected(std::move(moved.error()));
    return rebuilt_with(*files, *moved);
}

base::Result<std::string> point_folder_to(const storage::StorageEnv& env, const PointFolderToArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    auto chosen = path_argument(args.chosen_path);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    auto info = file_read::path_info(*chosen);
    if (!info || info->kind != file_read::FileKind::directory) return base::fail(std::string(kNotAFolderText));
    // Must be looked up before the index entry is overwritten; afterwards the id leads to the
    // chosen folder.
    const std::optional<fs::path> earlier = find_object_folder(*files, args.object_id);
    if (auto marked = write_marker(*chosen, args.object_id); !marked) return std::unexpected(std::move(marked.error()));
    // The index keeps the path text exactly as the caller gave it, and the same text is the
    // answer.
    if (auto written = set_index_entry(*files, args.object_id, args.chosen_path); !written) {
        return std::unexpected(std::move(written.error()));
    }
    // The earlier folder keeps its files; without its marker no rebuild can
    // map the object back to it.
    if (earlier && !same_folder(*earlier, *chosen) && read_folder_marker(*earlier) == args.object_id) {
        // The conditions guard two markers: the one just written, when both paths are the same
        // folder, and one that by now names another object. Removal comes last, so an earlier
        // failure leaves the old folder marked.
        base::file_io::remove_file(*earlier / kMarkerFile);
    }
    return args.chosen_path;
}

}  // namespace qn::files
