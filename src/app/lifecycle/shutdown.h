#pragma once
// The end of the program: shut-down once, on the exit path or at the end of
// the session. Every step is best effort, so the next always runs. The
// subsystems it reaches (storage root and its device lock, the local model
// server, encoder jobs, image-engine processes) come in as hooks.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace qn::media {
class FfmpegState;
}

namespace qn::app {

struct DeviceLockOwner {
    std::string device;
    std::int64_t pid = 0;
};

struct ShutdownHooks {
    // Waits, bounded, for the document saves already asked for: they write
    // the device lock too, so they end before it is given back.
    std::function<void()> finish_saves;
    std::function<std::optional<std::filesystem::path>()> storage_root;
    // The lock of a root, none when there is none; an error counts as none.
    std::function<base::Result<std::optional<DeviceLockOwner>>(const std::filesystem::path& root)> read_device_lock;
    std::function<std::string()> device_name;
    std::function<void(const std::filesystem::path& root)> remove_device_lock;
    std::function<std::int64_t()> own_pid;
    // Ends the telemetry thread's wait for its next pass.
    std::function<void()> stop_telemetry;
    // Stops the server and waits for it.
    std::function<void()> stop_model_server;
    // Ends the review's background threads (video preparations with their
    // renders cancelled, the folder move at its next item) and waits for
    // them within one bound; late results of preparations are dropped.
    std::function<void()> stop_review_threads;
    // Sets every running job's cancel flag; answers how many were running.
    std::function<std::size_t()> cancel_encoder_jobs;
    std::function<bool()> encoder_jobs_left;
    // Ends each listed process through its process group.
    std::function<void()> end_image_engines;
    // Drops the project folder watcher and waits (bounded) for its threads.
    std::function<void()> stop_folder_watcher;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The clock of the encoder wait's bound; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    std::chrono::milliseconds encoder_wait{3000};
    std::chrono::milliseconds encoder_poll{100};
};

// The hooks of this process: the device-lock file in the root, this process's
// id, a real sleep, the image engines' list, the folder watcher; the rest
// empty until their subsystems exist.
ShutdownHooks default_shutdown_hooks();

// The encoder steps on the job registry of `state`: every job's flag is set,
// and the wait ends once the registry is empty.
void use_encoder_registry(ShutdownHooks& hooks, std::shared_ptr<media::FfmpegState> state);

// Runs the steps in order: app_exiting, telemetry, saves, device lock, model server,
// review threads, encoder jobs (bounded wait), image engines, folder watcher.
void shutdown_app(const ShutdownHooks& hooks);

// What the process runs; set by the start-up before the event loop.
void set_shutdown_hooks(ShutdownHooks hooks);
const ShutdownHooks& shutdown_hooks();

enum class RunEvent { exit_requested, exit };

// Sets the stage, runs shut-down on the first of the two events; never vetoes.
// `run` defaults to shutdown_app with the process's hooks.
void run_event_handler(RunEvent event, const std::function<void()>& run = {});

// True once shut-down started through the exit events.
bool shutdown_has_started();

// The command: asks the event loop to end with code 0; shut-down follows.
base::Result<void> quit_app();

// The exit request and the exit event, once the event loop has ended (not
// after the end of the session, which has run its own shut-down).
void after_event_loop();

// The end of the session: "session-ending" to the page, a wait of at most
// `save_wait` for the page to finish saving, then shut-down and exit code 0.
// Main thread.
inline constexpr std::chrono::milliseconds session_save_wait{3000};
void session_end();

}  // namespace qn::app
