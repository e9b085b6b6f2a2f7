/*
 * Carries the request for a restart across the shut-down. restart_after_update stores the new
 * executable and, once ask_page calls back, ends the event loop; run_pending_restart then replaces
 * the process. The stored path is itself the sign that a restart was asked for.
 */
#include "app/lifecycle/restart.h"

#include <cstdio>
#include <mutex>

#include "app/lifecycle/shutdown.h"
#include "platform/host.h"
#include "platform/process_info.h"

namespace qn::app {
namespace {

struct RestartState {
    std::mutex mutex;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> executable;
};

RestartState& restart_state() {
    static RestartState state;
    return state;
}

}  // namespace

void set_restart_args(std::vector<std::string> args) {
    auto& state = restart_state();
    std::lock_guard lock(state.mutex);
    state.args = std::move(args);
}

void restart_after_update(std::filesystem::path executable) {
    {
        auto& state = restart_state();
        std::lock_guard lock(state.mutex);
        // Stored before the page is asked, because the callback ends the loop and
        // run_pending_restart must find the path.
        state.executable = std::move(executable);
    }
    platform::ask_page(
        "const q = window.__QN__; if (q && typeof q.settle === 'function') await q.settle('update-restart'); "
        "return null;",
        static_cast<unsigned>(session_save_wait.count()), [](std::optional<std::string>) { platform::exit_host(0); });
}

void run_pending_restart() {
    std::filesystem::path executable;
    std::vector<std::string> args;
    {
        auto& state = restart_state();
        std::lock_guard lock(state.mutex);
        if (!state.executable) return;
        // Copied out so that the lock is released before the process is replaced.
        executable = *state.executable;
        args = state.args;
    }
    // The first argument is by convention the program's name, so the list must not be empty.
    if (args.empty()) args.push_back(executable.string());
    const base::Error error = platform::replace_process(executable, args);
    std::fprintf(stderr, "restart after the update failed: %s\n", error.message.c_str());
}

}  // namespace qn::app
