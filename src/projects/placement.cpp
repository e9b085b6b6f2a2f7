/*
 * Decides whether a folder may receive files. placement_folder resolves the given text and tries
 * three grounds in turn: a folder chosen in a dialog, the storage root, and the project folders
 * made in this run or named on disk. The last come from the main document's JSON, cached between
 * calls, and from the files index, read each time. Comparisons work on resolved paths, component
 * by component, so a path must pass through resolved_absolute before it reaches at_or_below. The
 * process-wide folder lists each have their own lock and drop their oldest entries.
 */
#include "projects/placement.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "files/asset_scope.h"
#include "files/file_index.h"
#include "files/path_args.h"
#include "platform/known_folders.h"
#include "storage/split.h"
#include "storage/storage.h"
#include "storage/sync.h"

namespace qn::projects {

namespace {

// Looks exactly one level down: arrays directly in the area, objects directly in those arrays.
// "root" counts only under "units", "originalPath" in any array, so
// {"units":[{"root":"/a","originalPath":"/b"}]} yields /a and /b. Members of another shape are
// skipped, not reported.
void collect_folders(const base::json::Value& area, std::vector<std::string>& out) {
    if (!area.is_object()) return;
    for (const auto& [key, member] : area.items()) {
        if (!member.is_array()) continue;
        for (const auto& record : member) {
            if (!record.is_object()) continue;
            if (key == "units") {
                if (auto root = record.find("root"); root != record.end() && root->is_string()) {
                    out.push_back(root->get<std::string>());
                }
            }
            if (auto original = record.find("originalPath"); original != record.end() && original->is_string()) {
                out.push_back(original->get<std::string>());
            }
        }
    }
}

void collect_text(std::string_view text, std::vector<std::string>& out) {
    auto value = base::json::parse(text);
    // Text that does not parse adds no folders, so a damaged document permits less, not more.
    if (value) collect_folders(*value, out);
}

// The folder texts of the document: the whole text, or the split index's
// area parts (long page texts hold no folders).
std::vector<std::string> folder_texts(const fs::path& root, std::string_view document) {
    std::vector<std::string> out;
    auto parts = storage::split_part_names(document);
    if (!parts) {
        collect_text(document, out);
        return out;
    }
    for (const std::string& name : *parts) {
        // The name comes from the document and is about to be joined to a path, so it must pass
        // is_part_name first. A part that cannot be read is skipped and the others still count.
        if (!storage::is_part_name(name) || !name.starts_with("a-")) continue;
        if (auto text = base::file_io::read_all(root / storage::kPartsFolderName / name)) collect_text(*text, out);
    }
    return out;
}

// The document's own folders, kept while its file is the same file of the
// same size and time: a save renames a new file into place.
struct DocumentCache {
    std::mutex mutex;
    std::string root;
    base::file_read::FileInfo info;
    std::vector<std::string> folders;
    // False until the first successful read, so the default fields are never taken for a match.
    bool filled = false;
};

std::vector<std::string> cached_folder_texts(const fs::path& root) {
    static DocumentCache* cache = new DocumentCache;  // read from tasks that may end during exit
    const fs::path path = root / storage::kMainDocumentName;
    // Taken before the text is read. If a save replaces the file in between, the newer folders are
    // stored under the older info, the next call sees a mismatch and reads again; the other order
    // could keep old folders under new info.
    auto info = base::file_read::path_info(path);
    if (!info) return {};
    {
        std::lock_guard lock(cache->mutex);
        if (cache->filled && cache->root == root.native() && cache->info.same_file(*info) &&
            cache->info.size == info->size && cache->info.mtime_ns == info->mtime_ns) {
            return cache->folders;
        }
    }
    // Read and parsed without the lock, so a slow disk does not block other callers. Two tasks may
    // both do this work; the last to finish fills the cache.
    auto text = base::file_io::read_all(path);
    if (!text) return {};
    std::vector<std::string> folders = folder_texts(root, *text);
    std::lock_guard lock(cache->mutex);
    cache->root = root.native();
    cache->info = *info;
    cache->folders = folders;
    cache->filled = true;
    return folders;
}

std::optional<fs::path> resolved_absolute(std::string_view text) {
    if (text.empty() || files::holds_nul(text)) return std::nullopt;
    const fs::path path(text);
    if (!path.is_absolute()) return std::nullopt;
    return files::scope_path(path);
}

// "/", the home folder and the folders above it hold every user file: no
// document makes one of them a project folder.
bool holds_home(const fs::path& resolved) {
    if (resolved.relative_path().empty()) return true;
    const auto home = platform::known_folders().home;
    // With the home folder unknown, only "/" is excluded.
    if (!home) return false;
    auto real_home = files::scope_path(*home);
    // The arguments are turned round on purpose: this asks whether home lies at or below
    // `resolved`. With home /home/u, both /home and /home/u are true, /home/u/work is false.
    return real_home && at_or_below(resolved, *real_home);
}

bool below_any(const std::vector<fs::path>& folders, const fs::path& resolved) {
    for (const fs::path& folder : folders) {
        if (at_or_below(folder, resolved)) return true;
    }
    return false;
}

}  // namespace

void RunFolders::remember(const fs::path& folder) {
    auto resolved = resolved_absolute(folder.native());
    if (!resolved) return;
    std::lock_guard lock(mutex_);
    // Erasing first moves a repeated folder to the newest end instead of storing it twice. With a
    // limit of 3, a b c plus a gives b c a, and adding d then drops b.
    std::erase(folders_, *resolved);
    folders_.push_back(std::move(*resolved));
    while (folders_.size() > limit_) folders_.pop_front();
}

bool RunFolders::contains(const fs::path& resolved) const {
    std::lock_guard lock(mutex_);
    return std::find(folders_.begin(), folders_.end(), resolved) != folders_.end();
}

// Returns a copy, so chosen_place can walk the disk and query the other list without holding this
// lock.
std::vector<fs::path> RunFolders::folders() const {
    std::lock_guard lock(mutex_);
    return {folders_.begin(), folders_.end()};
}

bool RunFolders::holds(const fs::path& resolved) const {
    std::lock_guard lock(mutex_);
    for (const fs::path& folder : folders_) {
        if (at_or_below(folder, resolved)) return true;
    }
    return false;
}

RunFolders& chosen_folders() {
    static RunFolders* folders = new RunFolders;  // dialogs may answer during exit
    return *folders;
}

RunFolders& made_project_folders() {
    static RunFolders* folders = new RunFolders;
    return *folders;
}

RunFolders& placed_folders() {
    // An import makes a few folders per kind of file in each folder it fills.
    static RunFolders* folders = new RunFolders(512);
    return *folders;
}

// Compares whole components, not characters: /a/b holds /a/b/c but not /a/bc. Nothing is resolved
// here, so a link or ".." in either path would mislead it.
bool at_or_below(const fs::path& folder, const fs::path& resolved) {
    auto outer = folder.begin();
    auto inner = resolved.begin();
    for (; outer != folder.end(); ++outer, ++inner) {
        if (outer->empty()) continue;  // a trailing "/"
        if (inner == resolved.end() || *outer != *inner) return false;
    }
    return true;
}

std::vector<fs::path> document_folders(const storage::StorageEnv& env) {
    auto root = storage::read_storage_root(env);
    if (!root) return {};
    std::vector<std::string> texts = cached_folder_texts(fs::path(*root));
    for (auto& [id, folder] : files::read_file_index(fs::path(*root) / files::kFilesFolder)) texts.push_back(folder);
    std::vector<fs::path> out;
    for (const std::string& text : texts) {
        // Only the raw texts are cached; resolving them and the home check run anew on each call.
        if (auto resolved = resolved_absolute(text); resolved && !holds_home(*resolved)) out.push_back(std::move(*resolved));
    }
    return out;
}

bool is_document_folder(const storage::StorageEnv& env, const fs::path& root) {
    auto resolved = resolved_absolute(root.native());
    // The made folders are asked first, which spares reading the document when one of them
    // matches.
    return resolved && (made_project_folders().holds(*resolved) || below_any(document_folders(env), *resolved));
}

bool chosen_place(const RunFolders& chosen, const RunFolders& placed, const fs::path& resolved) {
    // Chosen folders may nest, so a failed walk from one does not rule out the next. With /d and
    // /d/x chosen and x existing but not placed, a missing /d/x/y fails from /d and passes from
    // /d/x.
    for (const fs::path& folder : chosen.folders()) {
        if (!at_or_below(folder, resolved)) continue;
        // Down from the chosen folder: existing folders only where a
        // placement made them, then only missing ones, none of them hidden.
        fs::path at = folder;
        bool missing = false;
        bool fits = true;
        // For the chosen folder itself the relative path is ".", so it passes without any check.
        for (const fs::path& part : resolved.lexically_relative(folder)) {
            if (part.empty() || part == ".") continue;
            at /= part;
            if (!missing && !base::file_read::path_info(at)) missing = true;
            // With /d chosen and /d/a placed, a missing /d/a/new passes, a missing /d/a/.new does
            // not, and neither does an existing /d/b that no placement made.
            if (missing ? part.native().starts_with('.') : !placed.contains(at)) {
                fits = false;
                break;
            }
        }
        if (fits) return true;
    }
    return false;
}

base::Result<fs::path> placement_folder(const storage::StorageEnv& env, const RunFolders& chosen,
                                        const RunFolders& placed, std::string_view dir) {
    const auto refused = [&] { return base::fail(std::string(kPlaceRefusedText) + base::text::to_valid_utf8(dir)); };
    auto resolved = resolved_absolute(dir);
    if (!resolved) return refused();
    if (chosen_place(chosen, placed, *resolved)) return *resolved;
    if (auto root = storage::read_storage_root(env)) {
        auto storage_root = resolved_absolute(*root);
        // A storage root that is the home folder or above it grants nothing here, or every user
        // file would lie below it.
        if (storage_root && !holds_home(*storage_root) && at_or_below(*storage_root, *resolved)) {
            return *resolved;
        }
    }
    if (is_document_folder(env, *resolved)) return *resolved;
    return refused();
}

}  // namespace qn::projects
