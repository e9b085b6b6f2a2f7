#include "app/lifecycle/window_events.h"

#include "app/lifecycle/records.h"
#include "app/lifecycle/window_state.h"
#include "base/serial_lane.h"
#include "platform/window.h"

namespace qn::app {

namespace {

std::optional<std::filesystem::path> state_file;

base::SerialLane& state_lane() {
    static auto* lane = new base::SerialLane("qn-window-state");  // outlives a write past the end
    return *lane;
}

// The last size is kept whichever way the program ends (a kill, a crash, the
// session's end), so it is saved whenever it settles, on the lane, where the
// last state asked for is the one that stays. A failure to save is not the
// user's problem.
void save_state() {
    if (!state_file) return;
    auto geometry = platform::window_geometry();
    if (!geometry) return;
    auto write = [file = *state_file, geometry = *geometry] { (void)save_window_state(file, "main", geometry); };
    if (!state_lane().post(write)) write();  // the end: nothing waits on this thread any more
}

}  // namespace

void finish_window_state_saves(std::chrono::milliseconds bound) { (void)state_lane().close(bound); }

void set_window_state_path(std::optional<std::filesystem::path> file) { state_file = std::move(file); }

void window_event_hook(platform::WindowEvent event) {
    switch (event) {
        case platform::WindowEvent::focused: window_focused.store(true); break;
        case platform::WindowEvent::unfocused: window_focused.store(false); break;
        case platform::WindowEvent::geometry_changed:
        case platform::WindowEvent::close_requested:
        case platform::WindowEvent::destroyed: save_state(); break;
    }
}

}  // namespace qn::app
