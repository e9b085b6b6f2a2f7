#include "fb/folder_move.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/big_stack.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/runtime.h"
#include "fb/folder.h"
#include "fb/path_rules.h"
#include "fb/store/prefs.h"
#include "fb/store/registry.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "files/copyjob.h"
#include "net/sha256.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::size_t kMoveStackBytes = std::size_t{1} << 20;

// The running mark, the stop mark and the copy under way share one lock;
// the condition tells the shut-down wait that the thread ended. The mark
// names the thread that holds it, so that only that thread clears it.
struct MoveControl {
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t owner = 0;  // 0: no move thread
    std::uint64_t last = 0;
    bool stopping = false;
    std::optional<std::string> copy_job;
};

MoveControl& move_control() {
    static auto* made = new MoveControl();  // a thread may still end during exit
    return *made;
}

bool move_stop_asked() {
    std::lock_guard lock(move_control().mutex);
    return move_control().stopping;
}

constexpr std::string_view kMoveCancelled = files::kCancelledText;

bool was_cancelled(const base::Error& error) { return error.message == kMoveCancelled; }

// A copy that a stop cancels: registered under a job id of its own while it runs.
base::Result<std::uint64_t> stoppable_copy(const fs::path& from, const fs::path& to) {
    const std::string job = "fb-move-" + new_uuid();
    {
        std::lock_guard lock(move_control().mutex);
        if (move_control().stopping) return base::fail(std::string(kMoveCancelled));
        move_control().copy_job = job;
    }
    auto copied = files::copy_file_job(from, to, job);
    std::lock_guard lock(move_control().mutex);
    move_control().copy_job.reset();
    return copied;
}

enum class MoveOutcome { moved, skipped, no_space, stopped, unreadable };

struct MoveItemResult {
    MoveOutcome outcome = MoveOutcome::skipped;
    std::uint64_t need = 0;
    std::uint64_t free = 0;
};

// What one file of an item becomes.
struct FilePlacement {
    fs::path target;
    bool in_place = false;  // already at its target: taken a second time
};

std::vector<FilePlacement> file_placements(const RegEntry& entry, const fs::path& dir) {
    std::vector<FilePlacement> out;
    for (const RegFile& file : entry.files) {
        fs::path target = dir / fs::path(file.path).filename();
        const bool same = path_key_components(file.path) == path_key_components(target);
        out.push_back({std::move(target), same});
    }
    return out;
}

// All targets lie in one folder: two files on one name, or a file on the
// temporary name of another, would lose a file.
bool targets_collide(const std::vector<FilePlacement>& places) {
    std::set<std::string> names;
    for (const FilePlacement& place : places) {
        if (!names.insert(place.target.filename().string()).second) return true;
    }
    for (const FilePlacement& place : places) {
        const std::string part = move_part_path(place.target).filename().string();
        if (names.contains(part) || names.contains(part + std::string(files::kPartSuffix))) return true;
    }
    return false;
}

// Copy, check and rename of one file; stopped or skipped on failure, the
// temporary copy removed either way.
MoveOutcome place_file(const RegFile& file, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return MoveOutcome::skipped;
    const fs::path part = move_part_path(target);
    const auto drop = [&part](MoveOutcome outcome) {
        base::file_io::remove_file(part);
        return outcome;
    };
    auto copied = stoppable_copy(file.path, part);
    if (!copied) return drop(was_cancelled(copied.error()) ? MoveOutcome::stopped : MoveOutcome::skipped);
    auto landed = base::file_read::path_info(part);
    if (!landed || landed->size != file.size) return drop(MoveOutcome::skipped);
    if (!file.sha256.empty()) {
        auto digest = net::sha256_file(part, move_stop_asked);
        if (!digest) return drop(was_cancelled(digest.error()) ? MoveOutcome::stopped : MoveOutcome::skipped);
        if (!same_sha256_text(*digest, file.sha256)) return drop(MoveOutcome::skipped);
    }
    if (base::file_io::rename_path(part, target) != 0) return drop(MoveOutcome::skipped);
    return MoveOutcome::moved;
}

// The new paths into the registry entry, when it is still there; whether
// the registry could be read and saved.
bool record_moved_item(const fs::path& store, const std::string& key, const fs::path& dir, std::vector<RegFile> files) {
    auto guard = lock_review_store();
    auto registry = load_registry(store);
    if (!registry) return false;
    auto it = registry->items.find(key);
    if (it == registry->items.end()) return true;
    it->second.files = std::move(files);
    it->second.dir = dir.string();
    return save_registry(store, *registry).has_value();
}

// Removes `folder` while it is empty, then its parents, while they lie
// inside the default folder (never the default folder itself).
void remove_emptied_folders(fs::path folder, const fs::path& store) {
    while (inside_default_files_dir(folder, store)) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(folder, ec)) || !fs::remove(folder, ec) || ec) return;
        folder = folder.parent_path();
    }
}

// The old copies go only from the default folder, and never a file that is
// also where the item now lies.
void clean_old_place(const fs::path& store, const RegEntry& old, const std::vector<FilePlacement>& places,
                     const fs::path& dir) {
    std::set<base::PathParts> now_there;
    for (const FilePlacement& place : places) now_there.insert(path_key_components(place.target));
    for (const RegFile& file : old.files) {
        if (now_there.contains(path_key_components(file.path))) continue;
        if (inside_default_files_dir(file.path, store)) base::file_io::remove_file(file.path);
    }
    if (path_key_components(old.dir) != path_key_components(dir) && inside_default_files_dir(old.dir, store)) {
        remove_emptied_folders(old.dir, store);
    }
}

MoveItemResult move_one_item(const fs::path& store, const std::string& key, const fs::path& to, const MoveEnv& env) {
    auto registry = load_registry(store);
    if (!registry) return {MoveOutcome::unreadable};
    const auto found = registry->items.find(key);
    if (found == registry->items.end() || found->second.local != LocalState::ok) return {MoveOutcome::skipped};
    const RegEntry entry = found->second;
    if (item_files_unchanged(entry, false) != 0) return {MoveOutcome::skipped};
    const fs::path dir = received_item_dir(to, entry.kind, entry.thread_id, entry.n, entry.id);
    const std::vector<FilePlacement> places = file_placements(entry, dir);
    if (targets_collide(places)) return {MoveOutcome::skipped};

    std::uint64_t need = 0;
    for (std::size_t k = 0; k < places.size(); ++k) {
        if (!places[k].in_place) need += entry.files[k].size;
    }
    if (need > 0 && env.free_bytes) {
        if (auto free = env.free_bytes(to); free && *free < need) return {MoveOutcome::no_space, need, *free};
    }

    std::vector<RegFile> files = entry.files;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (places[k].in_place) continue;
        if (move_stop_asked()) return {MoveOutcome::stopped};
        if (const MoveOutcome placed = place_file(files[k], places[k].target); placed != MoveOutcome::moved) return {placed};
        files[k].path = places[k].target.string();
        if (env.reached) env.reached(MoveStep::file_placed, key);
    }
    if (!record_moved_item(store, key, dir, std::move(files))) return {MoveOutcome::skipped};
    if (env.reached) env.reached(MoveStep::item_recorded, key);
    clean_old_place(store, entry, places, dir);
    return {MoveOutcome::moved};
}

std::uint64_t mib_down(std::uint64_t bytes) { return bytes / 1'048'576; }

void emit_move_fail(const Emitter& emit, FbError error) {
    if (emit) emit("move-fail", Value{{"err", error_to_json(error)}});
}

// Called once the thread has decided to end, under the store lock: a
// command that then finds the record gone (or finished) and starts a thread
// is not turned away by this one's mark.
using Release = std::function<void()>;

void release_under_lock(const Release& release) {
    auto guard = lock_review_store();
    release();
}

// The record is given up (a failed save is ignored).
void drop_move_record(const fs::path& store, const Release& release) {
    auto guard = lock_review_store();
    if (auto prefs = load_prefs(store)) {
        prefs->moving.reset();
        (void)save_prefs(store, *prefs);
    }
    release();
}

void end_for_space(const fs::path& store, const Emitter& emit, const MoveItemResult& result, const Release& release) {
    drop_move_record(store, release);
    support::actionlog_append(
        "review", "warn", "fb.disk.low",
        "need_mb=" + std::to_string(mib_down(result.need)) + " free_mb=" + std::to_string(mib_down(result.free)), false);
    FbError error = fb_error("disk:low");
    error.data = Value{{"need_bytes", result.need}, {"free_bytes", result.free}};
    emit_move_fail(emit, std::move(error));
}

void end_as_done(const fs::path& store, const Emitter& emit, std::uint32_t moved, const Release& release) {
    drop_move_record(store, release);
    support::actionlog_append("review", "cmd", "fb.folder.moved", "items=" + std::to_string(moved));
    emit_move_progress(emit, moved, 0);
    if (emit) emit("move-done", Value{{"moved", moved}});
}

void end_for_disk(const Emitter& emit, const Release& release) {
    release_under_lock(release);
    emit_move_fail(emit, fb_error(kDiskIo));
}

// The item's key out of the record, counted when moved. Whether prefs.json
// was read and saved.
bool advance_record(const fs::path& store, const Emitter& emit, const std::string& key, bool moved) {
    std::uint32_t count = 0;
    std::size_t left = 0;
    {
        auto guard = lock_review_store();
        auto prefs = load_prefs(store);
        if (!prefs) return false;
        if (!prefs->moving) return true;
        std::erase(prefs->moving->left, key);
        if (moved) prefs->moving->moved += 1;
        count = prefs->moving->moved;
        left = prefs->moving->left.size();
        if (!save_prefs(store, *prefs)) return false;
    }
    emit_move_progress(emit, count, left);
    return true;
}

// The record as it stands; with none (or none readable) the thread ends
// here, so the mark goes under the same lock.
base::Result<Prefs> round_start(const fs::path& store, const Release& release) {
    auto guard = lock_review_store();
    auto prefs = load_prefs(store);
    if (!prefs || !prefs->moving) release();
    return prefs;
}

void move_rounds(const fs::path& store, const Emitter& emit, const MoveEnv& env, const Release& release) {
    std::uint32_t failed_saves = 0;
    for (;;) {
        if (move_stop_asked()) return release();
        auto prefs = round_start(store, release);
        if (!prefs) return emit_move_fail(emit, fb_error(kDiskIo));
        if (!prefs->moving) {
            if (emit) emit("move-done", Value{{"moved", 0}});
            return;
        }
        const MoveState& move = *prefs->moving;
        if (move.left.empty()) return end_as_done(store, emit, move.moved, release);
        const std::string key = move.left.front();
        const MoveItemResult result = move_one_item(store, key, fs::path(move.to), env);
        switch (result.outcome) {
            case MoveOutcome::stopped:
                return release();
            case MoveOutcome::unreadable:
                return end_for_disk(emit, release);
            case MoveOutcome::no_space:
                return end_for_space(store, emit, result, release);
            case MoveOutcome::moved:
            case MoveOutcome::skipped:
                break;
        }
        // An unsaved record takes the same item again, which finds it in
        // place; saves that keep failing end the move instead of looping.
        if (advance_record(store, emit, key, result.outcome == MoveOutcome::moved)) {
            failed_saves = 0;
        } else if (++failed_saves >= kMoveSaveTries) {
            return end_for_disk(emit, release);
        }
    }
}

void release_mark(std::uint64_t thread) {
    std::lock_guard lock(move_control().mutex);
    if (move_control().owner != thread) return;
    move_control().owner = 0;
    move_control().ended.notify_all();
}

}  // namespace

fs::path move_part_path(const fs::path& target) {
    const std::string extension = target.extension().string();
    const std::string bare = extension.empty() ? std::string() : extension.substr(1);
    fs::path part = target;
    part.replace_filename(target.stem().string() + "." + bare + ".part");
    return part;
}

void emit_move_progress(const Emitter& emit, std::uint32_t moved, std::size_t left) {
    if (emit) emit("move", Value{{"moved", moved}, {"left", left}});
}

void move_files_dir(const fs::path& store, const Emitter& emit, const MoveEnv& env) {
    (void)base::run_guarded([&] { move_rounds(store, emit, env, [] {}); });
}

bool spawn_folder_move(FbState* state, MoveEnv env) {
    if (state == nullptr) return false;
    std::uint64_t thread = 0;
    {
        std::lock_guard lock(move_control().mutex);
        if (move_control().owner != 0 || move_control().stopping) return false;
        thread = move_control().owner = ++move_control().last;
    }
    Emitter emit = [sink = state->sink](std::string_view kind, Value payload) {
        emit_fb_event(sink, kind, std::move(payload));
    };
    auto started = base::spawn_with_stack(kMoveStackBytes, [store = state->folder, emit = std::move(emit),
                                                            env = std::move(env), thread] {
        base::file_io::set_thread_name("qn-fb-move");
        (void)base::run_guarded([&] { move_rounds(store, emit, env, [thread] { release_mark(thread); }); });
        release_mark(thread);  // after a failure that skipped the release
    });
    if (!started) release_mark(thread);
    return started.has_value();
}

bool folder_move_running() {
    std::lock_guard lock(move_control().mutex);
    return move_control().owner != 0;
}

void request_folder_move_stop() {
    std::lock_guard lock(move_control().mutex);
    move_control().stopping = true;
    if (move_control().copy_job) files::copy_job_cancel_flag(*move_control().copy_job)->store(true);
}

bool stop_folder_move(std::chrono::milliseconds bound) {
    request_folder_move_stop();
    std::unique_lock lock(move_control().mutex);
    return move_control().ended.wait_for(lock, bound, [] { return move_control().owner == 0; });
}

void resume_folder_moves() {
    std::lock_guard lock(move_control().mutex);
    move_control().stopping = false;
}

}  // namespace qn::fb
