/*
 * Decides where received files belong and answers the page's folder commands. The preferences hold
 * the chosen folder and any recorded move, and the registry tells which items still lie elsewhere.
 * folder_set_reply probes a folder before saving it; folder_move_reply records the items left
 * outside and starts the thread that moves them. Both load, change and save the preferences under
 * one hold of the store lock, so neither overwrites what the other has just saved.
 */
#include "fb/folder.h"

#include <cerrno>
#include <system_error>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/path_text.h"
#include "base/text.h"
#include "fb/folder_move.h"
#include "fb/path_rules.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "net/sha256.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
using base::json::Value;

fs::path default_files_dir(const fs::path& store) { return store / kStoreFilesName; }

StorePaths review_files_dir(const fs::path& store, const Prefs& prefs) {
    // A stored text of white space alone counts as no choice; otherwise the text is used
    // untrimmed.
    if (prefs.files_dir && !base::text::is_blank(*prefs.files_dir)) return {store, fs::path(*prefs.files_dir)};
    return {store, default_files_dir(store)};
}

StorePaths review_files_dir(const fs::path& store) { return review_files_dir(store, load_prefs(store).value_or(Prefs{})); }

bool inside_default_files_dir(const fs::path& path, const fs::path& store) {
    return path_is_inside(path, default_files_dir(store));
}

namespace {

// The folder's normal form is found once for a whole walk.
std::optional<std::string> next_outside(const std::map<std::string, RegEntry>& items,
                                        const std::optional<std::string>& after, const base::PathParts& folder) {
    // The search starts strictly after the given key, which need not exist any more: with keys "a"
    // and "c", going on from "b" finds "c". A walk can therefore continue after its last item was
    // removed.
    for (auto it = after ? items.upper_bound(*after) : items.begin(); it != items.end(); ++it) {
        const RegEntry& entry = it->second;
        // Items that are not "ok" or have no folder are passed over, as there is nothing of theirs
        // to move.
        if (entry.local != LocalState::ok || entry.dir.empty()) continue;
        if (!base::parts_below(folder, path_key_components(entry.dir))) return it->first;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> next_item_outside_dir(const std::map<std::string, RegEntry>& items,
                                                 const std::optional<std::string>& after, const fs::path& folder) {
    return next_outside(items, after, path_key_components(folder));
}

std::vector<std::string> items_outside_dir(const Registry& registry, const fs::path& folder) {
    // Computed once and reused for each step, where next_item_outside_dir would work it out again
    // on every call.
    const base::PathParts key = path_key_components(folder);
    std::vector<std::string> keys;
    // Each key found is the starting point of the next search, so keys strictly increase and the
    // loop ends.
    for (auto at = next_outside(registry.items, std::nullopt, key); at; at = next_outside(registry.items, at, key)) {
        keys.push_back(*at);
    }
    return keys;
}

bool same_sha256_text(std::string_view a, std::string_view b) {
    // Different lengths settle the answer before either text is copied and lowered.
    return a.size() == b.size() && base::text::lowercase_ascii(a) == base::text::lowercase_ascii(b);
}

std::uint8_t item_files_unchanged(const RegEntry& item, bool deep) {
    if (item.local == LocalState::gone) return 2;
    for (const RegFile& file : item.files) {
        // Kind and size first, so that a file is hashed only once they match.
        if (!files_on_disk({file})) return 1;
        // A shallow check stops at kind and size, so an edit that keeps the size shows up only
        // with `deep`, and only where a hash was recorded.
        if (!deep || file.sha256.empty()) continue;
        auto digest = net::sha256_file(file.path);
        // A file that cannot be read for hashing counts as changed, just like one whose digest
        // differs.
        if (!digest || !same_sha256_text(*digest, file.sha256)) return 1;
    }
    return 0;
}

// The preferences are loaded once and passed on, so the path, the default flag and the move all
// describe the same saved state.
Value review_folder_info(const fs::path& store) {
    const Prefs prefs = load_prefs(store).value_or(Prefs{});
    const StorePaths paths = review_files_dir(store, prefs);
    const Registry registry = load_registry(store).value_or(Registry{});
    Value moving = nullptr;
    // Null tells the page that no move is recorded; four items left and two moved give {left: 4,
    // moved: 2}.
    if (prefs.moving) moving = Value{{"left", prefs.moving->left.size()}, {"moved", prefs.moving->moved}};
    return Value{
        {"default", !prefs.files_dir.has_value()},
        {"default_path", base::path_text(default_files_dir(store))},
        {"elsewhere", items_outside_dir(registry, paths.files).size()},
        {"moving", std::move(moving)},
        {"path", base::path_text(paths.files)},
    };
}

FbResult<void> probe_folder(const fs::path& folder, std::uint32_t pid) {
    namespace io = base::file_io;
    namespace fr = base::file_read;
    // Process 4242 uses ".qn-probe-4242", so two running programs do not collide on the name.
    const fs::path probe = folder / (std::string(kProbePrefix) + std::to_string(pid));
    auto made = io::create_exclusive(probe, 0600);
    if (!made && made.error() == EEXIST) {
        // The name itself is examined rather than what a link points to, so a link planted there
        // gives "folder:bad" and is not deleted.
        auto there = fr::link_info(probe);
        if (!there || there->kind != fr::FileKind::regular) return std::unexpected(fb_error(kFolderBad));
        // Left by an earlier process of the same id: ours to replace.
        if (io::unlink_file(probe) != 0) return std::unexpected(fb_error(kFolderReadonly));
        made = io::create_exclusive(probe, 0600);
    }
    // The name can be taken again between the unlink and the second create; that is reported as a
    // bad folder, and any other error as one that cannot be written.
    if (!made) return std::unexpected(fb_error(made.error() == EEXIST ? kFolderBad : kFolderReadonly));
    const int written = io::write_all(*made, "ok");
    // The file is closed before it is removed, since Windows may refuse to delete an open one. The
    // removal precedes the test of the write, so a failed write does not leave the probe behind.
    made->reset();
    io::remove_file(probe);
    if (written != 0) return std::unexpected(fb_error(kFolderReadonly));
    return {};
}

FbResult<Value> folder_reply(const FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    return review_folder_info(state->folder);
}

namespace {

// The folder a chosen text names, made when missing and probed.
FbResult<fs::path> chosen_folder(std::string_view text) {
    const fs::path folder(text);
    // A relative path would depend on the program's working directory, so it is refused before
    // anything is created.
    if (!folder.is_absolute()) return std::unexpected(fb_error(kFolderBad));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An existing folder is no error for create_directories; the second test asks again what the
    // path really is.
    if (ec || !fs::is_directory(folder, ec)) return std::unexpected(fb_error(kFolderBad));
    if (auto probed = probe_folder(folder, base::file_io::process_id()); !probed) {
        return std::unexpected(std::move(probed.error()));
    }
    return folder;
}

}  // namespace

FbResult<Value> folder_set_reply(const FbState* state, const std::optional<std::string>& path) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    bool custom = false;
    {
        auto guard = lock_review_store();
        auto prefs = load_prefs(state->folder);
        if (!prefs) return std::unexpected(fb_error(kDiskIo));
        // This refuses the return to the default folder too, because a recorded move already names
        // its destination.
        if (prefs->moving) return std::unexpected(fb_error(kFolderMoving));
        const std::string_view wanted = path ? base::text::trim_unicode(*path) : std::string_view();
        if (wanted.empty()) {
            prefs->files_dir.reset();
        } else {
            auto folder = chosen_folder(wanted);
            // Returning here skips the save, so a rejected folder leaves the previous choice in
            // force.
            if (!folder) return std::unexpected(std::move(folder.error()));
            prefs->files_dir = std::string(wanted);
            custom = true;
        }
        if (!save_prefs(state->folder, *prefs)) return std::unexpected(fb_error(kDiskIo));
    }
    // The log line says whether a folder was chosen but leaves its path out.
    support::actionlog_append("review", "cmd", "fb.folder.set", custom ? "custom=true" : "custom=false");
    return review_folder_info(state->folder);
}

FbResult<Value> folder_move_reply(FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    std::size_t items = 0;
    bool recorded_now = false;
    {
        auto guard = lock_review_store();
        auto prefs = load_prefs(state->folder);
        if (!prefs) return std::unexpected(fb_error(kDiskIo));
        if (prefs->moving) {
            // A recorded move keeps its list and progress and is not scanned again: if 5 of 12
            // items are left, this call answers 5.
            items = prefs->moving->left.size();
        } else {
            auto registry = load_registry(state->folder);
            if (!registry) return std::unexpected(fb_error(kDiskIo));
            const StorePaths paths = review_files_dir(state->folder, *prefs);
            std::vector<std::string> left = items_outside_dir(*registry, paths.files);
            // With nothing outside the folder, no move is recorded and no thread is started.
            if (left.empty()) return Value{{"items", 0}};
            // Counted before the list is moved into the record, which would leave it empty.
            items = left.size();
            // The destination is written into the record as text, together with the full list and
            // a moved count of zero.
            prefs->moving = MoveState{base::path_text(paths.files), std::move(left), 0, store_now_secs()};
            if (!save_prefs(state->folder, *prefs)) return std::unexpected(fb_error(kDiskIo));
            recorded_now = true;
        }
    }
    // Logged for a newly recorded move only, so starting an existing one again adds no second
    // line.
    if (recorded_now) support::actionlog_append("review", "cmd", "fb.folder.move", "items=" + std::to_string(items));
    // Also for a record whose list is empty: the thread clears it.
    spawn_folder_move(state);
    return Value{{"items", items}};
}

}  // namespace qn::fb
