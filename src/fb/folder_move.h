#pragma once
// The folder-move thread: moves the received items named by the move record
// of prefs.json into its target folder one at a time (copy beside the
// target, size and SHA-256 check, rename, registry, clean-up of the default
// folder), writes its progress into the record after every item and reports
// "move", "move-done" and "move-fail" as review events. The record survives
// the program, so a move cut short is resumed at the next start.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "fb/engine/download_job.h"
#include "fb/frame.h"

namespace qn::fb {

// Failed saves of prefs.json in a row after which the move stops.
inline constexpr std::uint32_t kMoveSaveTries = 3;

// The points after which the move's work on disk is settled: a file renamed
// into its new place, an item's new paths saved in the registry.
enum class MoveStep { file_placed, item_recorded };

struct MoveEnv {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes = volume_free_bytes;
    // Told of each settled point (the kill tests end the process there).
    std::function<void(MoveStep step, std::string_view key)> reached;
};

// The name a file is copied under before it is checked: "clip.mp4" as
// "clip.mp4.part", "notes" as "notes..part".
std::filesystem::path move_part_path(const std::filesystem::path& target);

// "move" {moved, left}; a failure to emit is ignored.
void emit_move_progress(const Emitter& emit, std::uint32_t moved, std::size_t left);

// The thread's body: rounds until the record is worked off, dropped for
// lack of space, unsaved three times, or a stop is asked (then the record
// is left as it stands for the next start). Never throws.
void move_files_dir(const std::filesystem::path& store, const Emitter& emit, const MoveEnv& env = {});

// Starts the body on a thread of its own, with the state's folder and
// events, unless there is no state, a move thread exists, or moves were
// stopped. Whether it started. Never blocks.
bool spawn_folder_move(FbState* state, MoveEnv env = {});
bool folder_move_running();

// Shut-down: no move starts any more, and a running one ends at its next
// item or file (a copy or check under way is cancelled; that item is taken
// again at the next start). Never blocks.
void request_folder_move_stop();
// The same, then waits up to `bound` for the thread; whether none runs.
bool stop_folder_move(std::chrono::milliseconds bound);
// Lets moves start again after a stop (tests).
void resume_folder_moves();

}  // namespace qn::fb
