/*
 * Winds the process down by running a fixed series of hook calls, each shielded from the failures
 * of the others. Two paths lead there: the exit events that follow the event loop, and the end of
 * the session, which first gives the page time to save. Both use the one installed set of hooks,
 * and two atomic flags keep the paths from repeating each other's work. Hooks have to be installed
 * before either path begins, since replacing them takes no lock.
 */
#include "app/lifecycle/shutdown.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "ai/engine_pids.h"
#include "app/lifecycle/records.h"
#include "app/lifecycle/watchdog.h"
#include "media/encoder/ffmpeg_state.h"
#include "platform/host.h"
#include "platform/main_thread.h"
#include "platform/process_info.h"
#include "platform/session_end.h"
#include "projects/watcher.h"
#include "support/crash.h"
#include "support/telemetry_loop.h"

namespace qn::app {

namespace {

std::atomic<bool> shutdown_started{false};
std::atomic<bool> session_ending{false};

// Built on first use, so the defaults apply until set_shutdown_hooks replaces them.
ShutdownHooks& installed() {
    static ShutdownHooks hooks = default_shutdown_hooks();
    return hooks;
}

// The device lock goes only when this very process on this computer holds it.
void give_back_device_lock(const ShutdownHooks& hooks) {
    if (!hooks.storage_root || !hooks.read_device_lock || !hooks.device_name || !hooks.remove_device_lock) return;
    auto root = hooks.storage_root();
    if (!root) return;
    auto lock = hooks.read_device_lock(*root);
    // The first test covers a failed read, the second a root without a lock; either way nothing is
    // removed.
    if (!lock || !*lock) return;
    const std::int64_t pid = hooks.own_pid ? hooks.own_pid() : 0;
    // Both parts must match: a lock of this device with pid 42 stays when this process is 43,
    // since another instance holds it.
    if ((*lock)->device != hooks.device_name() || (*lock)->pid != pid) return;
    hooks.remove_device_lock(*root);
}

void wait_for_encoder_jobs(const ShutdownHooks& hooks) {
    if (!hooks.cancel_encoder_jobs) return;
    // With no job cancelled there is nothing to wait for, so the exit isn't delayed.
    if (hooks.cancel_encoder_jobs() == 0 || !hooks.encoder_jobs_left) return;
    const auto now = [&] { return hooks.now ? hooks.now() : std::chrono::steady_clock::now(); };
    const auto deadline = now() + hooks.encoder_wait;
    // With the default 3000 ms bound and 100 ms poll, this makes about 30 checks at most; jobs
    // still left then no longer hold up the exit.
    while (now() < deadline) {
        if (!hooks.encoder_jobs_left()) return;
        hooks.sleep(hooks.encoder_poll);
    }
}

template <class F>
void best_effort(F&& step) {
    try {
        step();
    } catch (...) {
        // The next step runs whatever this one did.
    }
}

}  // namespace

ShutdownHooks default_shutdown_hooks() {
    ShutdownHooks hooks;
    hooks.remove_device_lock = [](const std::filesystem::path& root) {
        std::error_code ec;
        // The error_code overload keeps a missing or undeletable file from throwing.
        std::filesystem::remove(root / ".device-lock.json", ec);
    };
    hooks.own_pid = [] { return platform::current_process_id(); };
    hooks.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    hooks.stop_folder_watcher = [] { projects::projfs_shutdown(); };
    hooks.end_image_engines = [] { ai::end_image_engines(); };
    hooks.stop_telemetry = [] { support::stop_telemetry_thread(); };
    return hooks;
}

void use_encoder_registry(ShutdownHooks& hooks, std::shared_ptr<media::FfmpegState> state) {
    // Each lambda holds its own shared_ptr, so the registry lives as long as the hooks do.
    hooks.cancel_encoder_jobs = [state] { return state->cancel_all_jobs(); };
    hooks.encoder_jobs_left = [state] { return state->has_jobs(); };
}

void shutdown_app(const ShutdownHooks& hooks) {
    // Set ahead of every step, so code that reads the flag sees the exit before anything is
    // stopped.
    app_exiting.store(true);
    best_effort([&] {
        if (hooks.stop_telemetry) hooks.stop_telemetry();
    });
    best_effort([&] {
        if (hooks.finish_saves) hooks.finish_saves();
    });
    best_effort([&] { give_back_device_lock(hooks); });
    best_effort([&] {
        if (hooks.stop_model_server) hooks.stop_model_server();
    });
    best_effort([&] {
        if (hooks.stop_review_threads) hooks.stop_review_threads();
    });
    best_effort([&] { wait_for_encoder_jobs(hooks); });
    best_effort([&] {
        if (hooks.end_image_engines) hooks.end_image_engines();
    });
    best_effort([&] {
        if (hooks.stop_folder_watcher) hooks.stop_folder_watcher();
    });
}

void set_shutdown_hooks(ShutdownHooks hooks) { installed() = std::move(hooks); }
const ShutdownHooks& shutdown_hooks() { return installed(); }

void run_event_handler(RunEvent /*event*/, const std::function<void()>& run) {
    support::set_crash_stage(support::stage_exiting);
    // exit_requested passes and sets the flag; the exit event that follows finds it set and
    // returns.
    if (shutdown_started.exchange(true)) return;
    if (run) {
        run();
    } else {
        shutdown_app(shutdown_hooks());
    }
}

bool shutdown_has_started() { return shutdown_started.load(); }

// The loop ends after this dispatch, so the reply still goes out; the exit
// events then follow on the main thread (see after_event_loop).
base::Result<void> quit_app() {
    platform::exit_host(0);
    return {};
}

void after_event_loop() {
    // The session path runs shut-down itself, from the page's reply.
    if (session_ending.load()) return;
    run_event_handler(RunEvent::exit_requested);
    run_event_handler(RunEvent::exit);
}

namespace {

void finish_session() {
    support::set_crash_stage(support::stage_session_end);
    // Marked by hand because this path bypasses run_event_handler; a later exit event then won't
    // run the steps again.
    shutdown_started.store(true);
    shutdown_app(shutdown_hooks());
    // Released only after the steps, so the delay covers all of them.
    platform::release_session_delay();
    platform::exit_host(0);
}

}  // namespace

void session_end() {
    // A repeated call returns here, so the page is asked once and finish_session is queued once.
    if (session_ending.exchange(true)) return;
    platform::emit_to_page("session-ending", "null");
    // The page saves on "session-ending"; its __QN__.settle, when it has
    // one, resolves once that save is written.
    platform::ask_page(
        "const q = window.__QN__; if (q && typeof q.settle === 'function') await q.settle('session-ending'); "
        "return null;",
        static_cast<unsigned>(session_save_wait.count()), [](std::optional<std::string>) { finish_session(); });
}

}  // namespace qn::app
